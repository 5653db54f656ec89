#pragma once
// The desktop's notification service (org.freedesktop.Notifications) played
// on a private bus (a ZPrivateBus's peer connection): GetCapabilities
// answers "body-markup"; Notify records its arguments and answers the
// notice id 41 + the number of notices so far. Every answer goes out
// answerDelayMs after its call came, from a thread of the service's own, so
// a slow service stays slow whatever the test's main thread does. Header
// only: the test executables that use it link Qt DBus themselves.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QThread>
#include <QTimer>
#include <QVariantList>
#include <atomic>
#include <mutex>

class ZNotificationService {
public:
    explicit ZNotificationService(const QDBusConnection &bus, int answerDelayMs = 0)
        : m_bus(bus), m_object(new Object(answerDelayMs))
    {
        m_object->moveToThread(&m_thread);
        m_thread.start();
        m_registered = m_bus.registerVirtualObject(path(), m_object) && m_bus.registerService(name());
    }
    ~ZNotificationService()
    {
        m_bus.unregisterService(name());
        m_bus.unregisterObject(path());
        m_thread.quit();
        m_thread.wait();
        delete m_object;
    }
    ZNotificationService(const ZNotificationService &) = delete;
    ZNotificationService &operator=(const ZNotificationService &) = delete;

    bool isRegistered() const { return m_registered; }
    // The arguments of each Notify call, in the order they came.
    QList<QVariantList> notifies() const { return m_object->notifies(); }
    // The answers sent so far (capabilities and notices).
    int answered() const { return m_object->answered(); }

    static QString name() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }

private:
    class Object : public QDBusVirtualObject {
    public:
        explicit Object(int answerDelayMs) : m_answerDelayMs(answerDelayMs) {}
        QString introspect(const QString &) const override { return QString(); }
        bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
        {
            QDBusMessage reply;
            if (message.member() == QLatin1String("GetCapabilities")) {
                reply = message.createReply(QVariant(QStringList{QStringLiteral("body-markup")}));
            } else if (message.member() == QLatin1String("Notify")) {
                std::lock_guard lock(m_mutex);
                m_notifies << message.arguments();
                reply = message.createReply(QVariant::fromValue(uint(41 + m_notifies.size())));
            } else {
                return false;
            }
            QTimer::singleShot(m_answerDelayMs, this, [this, connection, reply] {
                connection.send(reply);
                ++m_answered;
            });
            return true;
        }
        QList<QVariantList> notifies() const
        {
            std::lock_guard lock(m_mutex);
            return m_notifies;
        }
        int answered() const { return m_answered; }

    private:
        const int m_answerDelayMs;
        mutable std::mutex m_mutex;
        QList<QVariantList> m_notifies; // guarded by m_mutex
        std::atomic<int> m_answered{0};
    };

    QDBusConnection m_bus;
    QThread m_thread;
    Object *m_object;
    bool m_registered = false;
};
