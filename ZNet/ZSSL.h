#pragma once
// ZSSL: one TLS session (a library connection object) with its certificate
// check settings. Made by ZSSLContext::createSSL, bound to a socket's
// descriptor, used by one thread at a time (ZSecureTCPSocket serialises it).
//
// Handshakes of the whole process run one at a time under one lock, held
// through the certificate check and any question to the user; a caller
// waiting for that lock can be released by an abort.
//
// Failures raise the TLS exceptions with user info "ErrorCode" (the library's
// SSL_get_error value) and "Reason" (its reason text for the oldest queued
// error; "Illegal EOF" for a connection closed without a TLS close).

#include <QString>
#include <functional>

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

typedef struct ssl_st SSL;
typedef struct x509_store_ctx_st X509_STORE_CTX;

class ZSSL : public ZObject {
    Z_OBJECT(ZSSL)
public:
    using VerifyCallback = int (*)(int preverifyOK, X509_STORE_CTX *ctx);

    ZSSL();
    // Takes over the connection (may be null).
    explicit ZSSL(SSL *ssl);
    ~ZSSL() override;

    SSL *ssl() const { return m_ssl; }

    // The verification mode; -1 without a connection.
    int verifyMode() const;
    // Mode 1 (SSL_VERIFY_PEER) with no callback installs the built-in check
    // (defaultVerifyCallback).
    void setVerifyMode(int mode, VerifyCallback callback = nullptr);

    // The name the certificate must match (ASCII form for international
    // names); null for no host check.
    const QString &hostName() const { return m_hostName; }
    void setHostName(const QString &hostName) { m_hostName = hostName; }
    // The name sent as server name indication and under which the user's
    // trust decisions are kept: the host name the socket connected to.
    const QString &serverName() const { return m_serverName; }
    void setServerName(const QString &serverName) { m_serverName = serverName; }

    QString cipherName() const;
    QString cipherVersion() const;
    int cipherBits() const;

    // Raises ZSSLSetFDFailedException.
    void setFD(int fd);
    // The client handshake under the process-wide handshake lock, on a
    // non-blocking descriptor. isAborted, when given, is asked while waiting
    // for that lock; a true answer ends the wait with ZUserAbortException
    // "Connecting to host aborted". The handshake ends by its deadline,
    // timeoutSeconds from the moment the lock is held (0 or less: the
    // connect bound of the sockets) plus the time the user spent on a trust
    // question. Raises ZSSLConnectFailedException (the system's text for
    // ETIMEDOUT when the deadline passed).
    void connect(const std::function<bool()> &isAborted = {}, double timeoutSeconds = 0);
    // Sends the TLS close when the handshake is complete (logged otherwise).
    // Raises ZSSLShutdownFailedException.
    void shutdown();
    // The positive count read or written; raises ZSSLReadFailedException or
    // ZSSLWriteFailedException. Lengths above INT_MAX are cut to it.
    qint64 readBytes(void *bytes, qint64 length);
    qint64 writeBytes(const void *bytes, qint64 length);

    // The certificate check: decides once per handshake (later certificates of
    // the chain get the same verdict), asks the user for doubtful
    // certificates, logs the chain report for rejected ones.
    static int defaultVerifyCallback(int preverifyOK, X509_STORE_CTX *ctx);
    // -1 undecided, 0 rejected, 1 accepted.
    int verifyOK() const { return m_verifyOK; }

    // Releases callers waiting for the handshake lock so they can test for an
    // abort.
    static void wakeHandshakeWaiters();
    // The user default "ZSSLShowCertificates", read once.
    static bool showCertificates();

private:
    int checkCertificate(int preverifyOK, X509_STORE_CTX *ctx);
    [[noreturn]] void raiseFailure(const QString &name, int result);
    SSL *m_ssl = nullptr;
    int m_verifyOK = -1;
    double m_questionTime = 0; // seconds spent on trust questions in this handshake
    QString m_hostName;
    QString m_serverName;
};
