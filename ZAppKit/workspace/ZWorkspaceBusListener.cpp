/*
 * Subscribes to D-Bus signals of UPower and logind and passes each one to the workspace.
 * ZWorkspace's enable methods call the listen methods with its bus; from then on QtDBus calls the
 * slots, which forward to private methods of the workspace. Slots are named by SLOT() strings, so
 * a renamed slot or changed parameter shows up only at run time, as a failed connect.
 */
#include "ZAppKit/workspace/ZWorkspaceBusListener.h"

#include "ZAppKit/workspace/ZWorkspace.h"

#include <QDBusConnection>

namespace {
const QString upowerService = QStringLiteral("org.freedesktop.UPower");
const QString login1Service = QStringLiteral("org.freedesktop.login1");
} // namespace

bool ZWorkspaceBusListener::listenToPowerSources(QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    // Any property of the daemon or of one of its devices (an empty path
    // matches every object), and devices that come and go.
    const bool properties =
        bus.connect(upowerService, QString(), QStringLiteral("org.freedesktop.DBus.Properties"),
                    QStringLiteral("PropertiesChanged"), this, SLOT(powerSourcesChanged()));
    // Each result has its own variable so that a failed subscription does not keep the next from
    // being tried.
    const bool added = bus.connect(upowerService, QStringLiteral("/org/freedesktop/UPower"),
                                   upowerService, QStringLiteral("DeviceAdded"), this,
                                   SLOT(powerSourcesChanged()));
    const bool removed = bus.connect(upowerService, QStringLiteral("/org/freedesktop/UPower"),
                                     upowerService, QStringLiteral("DeviceRemoved"), this,
                                     SLOT(powerSourcesChanged()));
    return properties && added && removed;
}

bool ZWorkspaceBusListener::listenToSleep(QDBusConnection bus)
{
    return bus.isConnected() &&
           bus.connect(login1Service, QStringLiteral("/org/freedesktop/login1"),
                       QStringLiteral("org.freedesktop.login1.Manager"),
                       QStringLiteral("PrepareForSleep"), this, SLOT(prepareForSleep(bool)));
}

// Takes none of the signals' arguments, which QtDBus allows; one slot can thus serve all three
// signals.
void ZWorkspaceBusListener::powerSourcesChanged()
{
    m_workspace.powerSourcesDidChange();
}

void ZWorkspaceBusListener::prepareForSleep(bool sleeping)
{
    m_workspace.prepareForSleep(sleeping);
}
