// The sleep part of ZWorkspace: logind announces sleep and wake with one
// signal, PrepareForSleep(true) before and PrepareForSleep(false) after.
#include "ZAppKit/workspace/ZWorkspace.h"

#include "Platform/core/ZLog.h"
#include "ZAppKit/workspace/ZWorkspaceBusListener.h"

#include <QDBusConnection>
#include <QDBusError>

bool ZWorkspace::enableSleepNotifications()
{
    if (!m_sleepSubscribed) {
        m_sleepSubscribed = listener().listenToSleep(systemBus());
        if (!m_sleepSubscribed)
            ZLog("Sleep and wake notifications are not available: %@",
                 systemBus().lastError().message());
    }
    return m_sleepSubscribed;
}

void ZWorkspace::prepareForSleep(bool sleeping)
{
    m_center.postNotificationName(
        sleeping ? NSWorkspaceWillSleepNotification : NSWorkspaceDidWakeNotification, sharedSelf());
}
