#pragma once
// Helpers of the SMTP tests: a test certificate authority the client trusts,
// a scripted fake server that can switch to TLS in the middle of its script
// (STARTTLS), the real SMTP sink (aiosmtpd) on free loopback ports, a
// session that answers password prompts, and a notification recorder.

#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

#include "Platform/runtime/ZObject.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"
#include "ZMessage/service/ZSession.h"

class ZPasswordInfo;

// A root and a leaf for 127.0.0.1 issued by it. install() makes the client
// trust the root (and only it) until the object goes.
class ZSMTPTestTLS {
public:
    ZSMTPTestTLS();
    ~ZSMTPTestTLS();
    void install();
    const ZTestIdentity &leaf() const { return m_leaf; }
    // Writes the leaf with its chain and its key as PEM files.
    bool writeServerFiles(const QString &certPath, const QString &keyPath) const;

private:
    ZTempDir m_dir;
    ZTestIdentity m_root;
    ZTestIdentity m_leaf;
    bool m_installed = false;
};

// Plays the plain script, then, when afterTLS is not empty, runs the server
// side of a TLS handshake with the leaf and plays afterTLS over TLS; then
// records anything more the client sends as unexpected, until it closes.
class ZSMTPFakeServer {
public:
    ZSMTPFakeServer(QStringList plain, QStringList afterTLS, const ZSMTPTestTLS &tls);
    ~ZSMTPFakeServer();
    quint16 port() const { return m_server->port(); }
    // As ZScriptedServer::finish: close the client first.
    bool finish(int timeoutMs = 5000);
    QString failure() const;

private:
    QStringList m_plain;
    QStringList m_afterTLS;
    SSL_CTX *m_ctx = nullptr;
    mutable std::mutex m_mutex;
    QString m_failure;   // guarded by m_mutex
    bool m_done = false; // guarded by m_mutex
    std::unique_ptr<ZLoopbackServer> m_server;
};

// The real SMTP sink (ZSMTP/tests/data/smtp-sink.py under /usr/bin/python3)
// on two free loopback ports: STARTTLS with AUTH PLAIN/LOGIN after it, and
// TLS from the first byte. Started by the constructor, stopped by its
// process id. User "alice", password "secret1".
class ZSMTPSink {
public:
    explicit ZSMTPSink(const ZSMTPTestTLS &tls);
    ~ZSMTPSink();
    bool isRunning() const { return m_pid > 0; }
    quint16 startTLSPort() const { return m_startTLSPort; }
    quint16 tlsPort() const { return m_tlsPort; }
    QString output() const;
    // Waits (bounded) for the nth stored message (from 1); false when it
    // does not come. Fills the envelope (mail_from, rcpt_tos, mail_options,
    // rcpt_options, auth, tls) and the data as received.
    bool message(int n, QJsonObject *envelope, QByteArray *data, int timeoutMs = 10000) const;

private:
    bool start();
    void stop();
    ZTempDir m_dir;
    qint64 m_pid = -1;
    quint16 m_startTLSPort = 0;
    quint16 m_tlsPort = 0;
};

// A session that answers prompts with a fixed user and password.
class ZSMTPTestSession : public ZObject, public ZSession {
    Z_OBJECT(ZSMTPTestSession)
public:
    QString user = QStringLiteral("alice");
    QString password = QStringLiteral("secret1");
    QStringList prompts;
    std::shared_ptr<ZPasswordInfo> kept;

    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &) override;
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &, const QString &message,
                                                             bool savesPassword) override;
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &) override;
};

// Records the transport notifications posted for one object.
class ZTransportRecorder {
public:
    explicit ZTransportRecorder(const ZObject *transport);
    ~ZTransportRecorder();
    QStringList names;
    QList<QVariantMap> userInfos;
};
