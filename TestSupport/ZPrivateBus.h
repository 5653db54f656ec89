#pragma once
// A private message bus (its own dbus-daemon) for tests that play a peer on
// D-Bus: two connections, the code's ("listener") and the test's ("peer").
// Header only: the test executables that use it link Qt DBus themselves.

#include "TestSupport/ZTestWait.h"

#include <QDBusConnection>
#include <QProcess>

class ZPrivateBus {
public:
    explicit ZPrivateBus(const QString &name)
        : m_name(name)
    {
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"),
                        QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted() ||
            !zWaitUntil([this] { return m_daemon.canReadLine(); }, 10000))
            return;
        m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    }
    ~ZPrivateBus()
    {
        QDBusConnection::disconnectFromBus(m_name);
        QDBusConnection::disconnectFromBus(m_name + QStringLiteral("-peer"));
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
    QDBusConnection listener() { return QDBusConnection::connectToBus(m_address, m_name); }
    QDBusConnection peer()
    {
        return QDBusConnection::connectToBus(m_address, m_name + QStringLiteral("-peer"));
    }
    bool isValid() const { return !m_address.isEmpty(); }

private:
    QString m_name;
    QProcess m_daemon;
    QString m_address;
};
