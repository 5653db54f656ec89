#pragma once
// ZSecureTCPSocket: a TCP socket with an optional TLS session. Plain until a
// session is set; with one, connecting runs the handshake after the TCP
// connect, and reads and writes go through the session. STARTTLS callers
// connect plainly, then set a session and call SSLConnect.
//
// Threads as ZTCPSocket; the session is used by one call at a time. close
// from another thread while a read is blocked skips the TLS close (it would
// race the read) and shuts the connection down.

#include <mutex>

#include "ZNet/ZTCPSocket.h"

class ZSSL;

class ZSecureTCPSocket : public ZTCPSocket {
    Z_OBJECT(ZSecureTCPSocket)
public:
    ZSecureTCPSocket();
    ZSecureTCPSocket(int fd, bool connected, bool closeOnDealloc);
    ~ZSecureTCPSocket() override;

    static std::shared_ptr<ZSecureTCPSocket> socket();

    std::shared_ptr<ZSSL> SSL() const;
    void setSSL(std::shared_ptr<ZSSL> ssl);

    // Connect as ZInetSocket does, then SSLConnect when a session is set.
    void connectToHostName(const QString &hostName, quint16 port) override;
    void connectToHostAddress(const QByteArray &address, quint16 port) override;

    // The bound of the whole handshake in seconds, measured from its start
    // (once the process-wide handshake lock is held; time the user spends
    // on a trust question does not count). 0 or less: connectTimeout().
    double handshakeTimeout() const;
    void setHandshakeTimeout(double seconds) { m_handshakeTimeout = seconds; }

    // The handshake on the connected descriptor, ended by its deadline
    // (handshakeTimeout) however slowly the server sends. The server name
    // sent is the session's, else the name this socket connected to. On failure the
    // socket is closed and the call raises ZUserAbortException "Connecting to
    // host aborted" after an abort, ZSocketConnectFailedException "Cannot open
    // SSL connection (<reason>)" when the handshake or the binding failed
    // (user info "ErrorCode", "Reason"), else the cause.
    void SSLConnect();
    // Sends the TLS close; failures are logged or ignored, never raised.
    void SSLShutdown();

    // Through the session when one is set. TLS failures become the socket
    // exceptions of a plain socket; a TLS close from the peer reads 0.
    qint64 readBytes(void *bytes, qint64 length) override;
    void writeBytes(const void *bytes, qint64 length) override;
    // The TLS close first, when a session is set.
    void close() override;
    // The plain abort (no TLS close); also releases a wait for the handshake lock.
    void abort() override;

protected:
    std::shared_ptr<ZTCPSocket> newSocketWithDescriptor(int fd) override;

private:
    void shutdownSession(ZSSL &ssl);
    mutable std::mutex m_sslMutex;
    std::shared_ptr<ZSSL> m_ssl; // guarded by m_sslMutex
    // Held by every call that uses the session.
    std::mutex m_sessionLock;
    std::atomic<double> m_handshakeTimeout{0};
};
