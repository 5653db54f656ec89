#include "Ostrel/app/ZDesktopNotices.h"

#include "Ostrel/core/ZApplicationIdentity.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QThread>

#include <utility>

namespace {

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");
const QString busService = QStringLiteral("org.freedesktop.DBus");
const QString busPath = QStringLiteral("/org/freedesktop/DBus");
const QString fallbackPath = QStringLiteral("/Notifications");
const QString fallbackSignal = QStringLiteral("GrowlNotification");
constexpr int busTimeoutMs = 5000;

bool growlDebug()
{
    return ZUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("ZGrowlDebug"));
}

QString escapedMarkup(QString text)
{
    text.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    text.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    text.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return text;
}

QByteArray pngData(const QImage &image)
{
    QByteArray bytes;
    if (image.isNull())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QDBusMessage busCall(const QString &method)
{
    return QDBusMessage::createMethodCall(busService, busPath, busService, method);
}

bool isReply(const QDBusMessage &message)
{
    return message.type() == QDBusMessage::ReplyMessage;
}

} // namespace

ZDesktopNotices::ZDesktopNotices(const QDBusConnection &bus) : m_bus(bus)
{
    // Answers arrive through the main loop, whichever thread made this.
    if (QCoreApplication *application = QCoreApplication::instance(); application && thread() != application->thread())
        moveToThread(application->thread());
    if (m_bus.isConnected())
        m_bus.connect(QString(), notificationsPath, notificationsService, QStringLiteral("ActionInvoked"), this,
                      SLOT(actionInvoked(uint, QString)));
}

ZDesktopNotices::~ZDesktopNotices()
{
    if (m_bus.isConnected())
        m_bus.disconnect(QString(), notificationsPath, notificationsService, QStringLiteral("ActionInvoked"), this,
                         SLOT(actionInvoked(uint, QString)));
}

void ZDesktopNotices::post(ZDesktopNotice notice)
{
    if (QThread::currentThread() == thread()) {
        enqueue(std::move(notice));
        return;
    }
    QMetaObject::invokeMethod(
        this, [this, notice = std::move(notice)]() mutable { enqueue(std::move(notice)); }, Qt::QueuedConnection);
}

void ZDesktopNotices::enqueue(ZDesktopNotice notice)
{
    m_waiting.append(std::move(notice));
    routeNext();
}

void ZDesktopNotices::callAsync(const QDBusMessage &call, std::function<void(const QDBusMessage &)> then)
{
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, busTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [then = std::move(then)](QDBusPendingCallWatcher *finished) {
                finished->deleteLater();
                then(finished->reply());
            });
}

void ZDesktopNotices::routeNext()
{
    while (!m_routing && !m_waiting.isEmpty()) {
        if (!m_bus.isConnected()) {
            sendSignal(m_waiting.takeFirst());
            continue;
        }
        m_routing = true;
        QDBusMessage hasOwner = busCall(QStringLiteral("NameHasOwner"));
        hasOwner << notificationsService;
        callAsync(hasOwner, [this](const QDBusMessage &reply) {
            if (isReply(reply) && reply.arguments().value(0).toBool())
                askForCapabilities();
            else
                askForActivatableService();
        });
    }
}

void ZDesktopNotices::finishFirst()
{
    m_waiting.removeFirst();
    m_routing = false;
    routeNext();
}

void ZDesktopNotices::askForActivatableService()
{
    callAsync(busCall(QStringLiteral("ListActivatableNames")), [this](const QDBusMessage &reply) {
        if (isReply(reply) && reply.arguments().value(0).toStringList().contains(notificationsService)) {
            askForCapabilities();
            return;
        }
        sendSignal(m_waiting.first());
        finishFirst();
    });
}

void ZDesktopNotices::askForCapabilities()
{
    if (m_bodyMarkup) {
        notify();
        return;
    }
    const QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath,
                                                             notificationsService, QStringLiteral("GetCapabilities"));
    callAsync(call, [this](const QDBusMessage &reply) {
        // Unanswered, the next notice asks again.
        if (isReply(reply))
            m_bodyMarkup = reply.arguments().value(0).toStringList().contains(QStringLiteral("body-markup"));
        notify();
    });
}

void ZDesktopNotices::notify()
{
    const ZDesktopNotice notice = m_waiting.first();
    const QString body = m_bodyMarkup.value_or(false) ? escapedMarkup(notice.description) : notice.description;
    QVariantMap hints;
    // -2 and -1: low, 0 and 1: normal, 2: critical.
    hints.insert(QStringLiteral("urgency"),
                 QVariant::fromValue(uchar(notice.priority <= -1 ? 0 : notice.priority >= 2 ? 2 : 1)));
    if (notice.sticky)
        hints.insert(QStringLiteral("resident"), true);
    QDBusMessage call = QDBusMessage::createMethodCall(notificationsService, notificationsPath, notificationsService,
                                                       QStringLiteral("Notify"));
    call << ZApplicationDisplayName() << uint(0) << QString()
         << (notice.title.isNull() ? QStringLiteral("") : notice.title) << body
         << QStringList{QStringLiteral("default"), QString()} << hints << int(notice.sticky ? 0 : -1);
    callAsync(call, [this, notice](const QDBusMessage &reply) {
        if (isReply(reply))
            m_clickContexts.insert(reply.arguments().value(0).toUInt(), notice.clickContext);
        else if (growlDebug())
            ZLog("%@", reply.errorMessage());
        if (growlDebug())
            ZLog("+[GrowlApplicationBridge notifyWithTitle:description:notificationName:iconData:priority:isSticky:"
                 "clickContext:]: title='%@', description='%@', notificationName='%@', priority=%d, isSticky=%d, "
                 "clickContext='%@'",
                 notice.title, notice.description, notice.name, notice.priority, int(notice.sticky),
                 notice.clickContext);
    });
    // The next notice need not wait for this one's answer: the bus keeps
    // the calls in the order they were sent.
    finishFirst();
}

void ZDesktopNotices::sendSignal(const ZDesktopNotice &notice)
{
    QVariantMap info;
    info.insert(QStringLiteral("ApplicationName"), ZApplicationDisplayName());
    info.insert(QStringLiteral("NotificationName"), notice.name.isNull() ? QStringLiteral("") : notice.name);
    info.insert(QStringLiteral("NotificationTitle"), notice.title.isNull() ? QStringLiteral("") : notice.title);
    if (!notice.description.isNull())
        info.insert(QStringLiteral("NotificationDescription"), notice.description);
    if (notice.priority != 0)
        info.insert(QStringLiteral("NotificationPriority"), notice.priority);
    info.insert(QStringLiteral("NotificationSticky"), notice.sticky);
    info.insert(QStringLiteral("NotificationClickContext"),
                notice.clickContext.isNull() ? QStringLiteral("") : notice.clickContext);
    if (growlDebug())
        ZLog("Growl notification name: %@, userInfo: %@", fallbackSignal,
             QString::fromUtf8(QStringList(info.keys()).join(QLatin1Char(',')).toUtf8()));
    const QByteArray iconData = pngData(notice.icon);
    if (!iconData.isEmpty())
        info.insert(QStringLiteral("NotificationIcon"), iconData);
    const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle();
    const QString interface = (bundle && !bundle->bundleIdentifier().isEmpty() ? bundle->bundleIdentifier()
                                                                              : QStringLiteral("com.pellwick.Ostrel")) +
                              QStringLiteral(".Notifications");
    QDBusMessage signal = QDBusMessage::createSignal(fallbackPath, interface, fallbackSignal);
    signal << info;
    if (m_bus.isConnected())
        m_bus.send(signal);
}

void ZDesktopNotices::actionInvoked(uint id, const QString &actionKey)
{
    if (!m_clickContexts.contains(id))
        return;
    const QString context = m_clickContexts.take(id);
    if (actionKey == QLatin1String("default"))
        Q_EMIT clicked(context);
}
