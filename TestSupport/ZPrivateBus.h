#pragma once
// A private message bus (its own dbus-daemon) for tests that play a peer on
// D-Bus: two connections, the code's ("listener") and the test's ("peer").
// Header only: the test executables that use it link Qt DBus themselves.

#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestProcess.h"
#include "TestSupport/ZTestWait.h"

#include <QDBusConnection>
#include <QFile>

class ZPrivateBus {
public:
    // The daemon is spawned with posix_spawn, not QProcess: QProcess starts
    // children with a vfork-like clone whose child runs through
    // ThreadSanitizer's hooks on the parent's own state, after which the
    // sanitizer no longer sees the main thread's locks.
    explicit ZPrivateBus(const QString &name)
        : m_name(name)
    {
        const QString log = m_dir.filePath(QStringLiteral("dbus-daemon.log"));
        const auto addressLine = [&log] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) ? f.readLine() : QByteArray();
        };
        if (!m_daemon.start({"dbus-daemon", "--session", "--nofork", "--nopidfile",
                             "--print-address=1"},
                            log, [&] { return addressLine().endsWith('\n'); }))
            return;
        m_address = QString::fromUtf8(addressLine()).trimmed();
    }
    ~ZPrivateBus()
    {
        QDBusConnection::disconnectFromBus(m_name);
        QDBusConnection::disconnectFromBus(m_name + QStringLiteral("-peer"));
        m_daemon.stop();
    }
    QDBusConnection listener() { return QDBusConnection::connectToBus(m_address, m_name); }
    QDBusConnection peer()
    {
        return QDBusConnection::connectToBus(m_address, m_name + QStringLiteral("-peer"));
    }
    bool isValid() const { return !m_address.isEmpty(); }

private:
    QString m_name;
    ZTempDir m_dir;
    ZTestProcess m_daemon;
    QString m_address;
};
