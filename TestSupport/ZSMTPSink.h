#pragma once
// The real SMTP sink (aiosmtpd, TestSupport/smtp/smtp-sink.py under
// /usr/bin/python3) on two free loopback ports: one requires STARTTLS and
// offers AUTH PLAIN/LOGIN after it, the other speaks TLS from the first
// byte. It presents the given leaf (with its chain), so the client must
// trust the leaf's root. Started by the constructor (trying new ports when
// another process took one first), stopped by its process id. User
// "alice", password "secret1". One thread at a time.

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestProcess.h"

class ZTestIdentity;

class ZSMTPSink {
public:
    explicit ZSMTPSink(const ZTestIdentity &leaf);
    ~ZSMTPSink();
    ZSMTPSink(const ZSMTPSink &) = delete;
    ZSMTPSink &operator=(const ZSMTPSink &) = delete;

    bool isRunning() const { return m_process.isRunning(); }
    quint16 startTLSPort() const { return m_startTLSPort; }
    quint16 tlsPort() const { return m_tlsPort; }
    QString output() const { return m_process.output(); }
    // The AUTH exchanges the sink refused for their credentials so far.
    int failedAuthentications() const { return int(output().count(QStringLiteral("auth failed "))); }
    // Waits (bounded) for the nth stored message (from 1); false when it
    // does not come. Fills the envelope (mail_from, rcpt_tos, mail_options,
    // rcpt_options, auth, tls) and the data as received.
    bool message(int n, QJsonObject *envelope, QByteArray *data, int timeoutMs = 10000) const;

    // From now on, refuses these recipients at RCPT (550) and, when
    // refuseData, every message at the end of DATA (554).
    bool setRefusals(const QStringList &recipients, bool refuseData);

    // Writes the leaf with its chain, and its key, as PEM files.
    static bool writeServerFiles(const ZTestIdentity &leaf, const QString &certPath,
                                 const QString &keyPath);

private:
    bool start();
    ZTempDir m_dir;
    ZTestProcess m_process;
    quint16 m_startTLSPort = 0;
    quint16 m_tlsPort = 0;
};
