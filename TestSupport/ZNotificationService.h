#pragma once
// The desktop's notification service (org.freedesktop.Notifications) played
// on a private bus (a ZPrivateBus's peer connection): GetCapabilities
// answers "body-markup"; Notify records its arguments and answers the
// notice id 41 + the number of notices so far. Every answer goes out
// answerDelayMs after its call came, on a timer of the main loop, so a slow
// service answers late without holding anything up. Main thread only.
// Header only: the test executables that use it link Qt DBus themselves.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVirtualObject>
#include <QList>
#include <QTimer>
#include <QVariantList>

class ZNotificationService : public QDBusVirtualObject {
public:
    explicit ZNotificationService(const QDBusConnection &bus, int answerDelayMs = 0)
        : m_bus(bus), m_answerDelayMs(answerDelayMs)
    {
        m_registered = m_bus.registerVirtualObject(path(), this) && m_bus.registerService(name());
    }
    ~ZNotificationService() override
    {
        m_bus.unregisterService(name());
        m_bus.unregisterObject(path());
    }

    bool isRegistered() const { return m_registered; }
    // The arguments of each Notify call, in the order they came.
    QList<QVariantList> notifies() const { return m_notifies; }
    // The answers sent so far (capabilities and notices).
    int answered() const { return m_answered; }

    static QString name() { return QStringLiteral("org.freedesktop.Notifications"); }
    static QString path() { return QStringLiteral("/org/freedesktop/Notifications"); }

    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        QDBusMessage reply;
        if (message.member() == QLatin1String("GetCapabilities")) {
            reply = message.createReply(QVariant(QStringList{QStringLiteral("body-markup")}));
        } else if (message.member() == QLatin1String("Notify")) {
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

private:
    QDBusConnection m_bus;
    const int m_answerDelayMs;
    bool m_registered = false;
    QList<QVariantList> m_notifies;
    int m_answered = 0;
};
