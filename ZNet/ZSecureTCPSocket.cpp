/*
 * Runs a TCP socket's connects, reads, writes and close through a TLS session when one is set, and
 * hands them to the plain socket code otherwise. Each operation takes its own reference to the
 * session, then the session lock, then an IOScope for the descriptor, and works only inside that
 * nesting. Failures leave the nesting before they are sorted: an abort wins over other causes, and
 * session errors are turned into socket exceptions by their numeric code. The session reference
 * and its use have separate locks, so SSL() never waits for a blocked read.
 */
#include "ZNet/ZSecureTCPSocket.h"

#include "Platform/core/ZLog.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZSSL.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>

Z_DEFINE_CLASS(ZSecureTCPSocket, ZTCPSocket, 0)
{
    cls.addMethod("SSLConnect", &ZSecureTCPSocket::SSLConnect);
    cls.addMethod("SSLShutdown", &ZSecureTCPSocket::SSLShutdown);
}

namespace {

QString errorTextInSecureTCPSocket(int err)
{
    return QString::fromLocal8Bit(strerror(err));
}

// A missing code reads as 0, which matches none of the codes tested in this class, so such an
// error takes the general failure path.
int errorCode(const ZException &e)
{
    return e.userInfo().value(ZSSLErrorCodeKey).toInt();
}

QString reasonOrUnknown(const ZException &e)
{
    const QString reason = e.userInfo().value(ZSSLReasonKey).toString();
    return reason.isEmpty() ? QStringLiteral("Unknown") : reason;
}

// Puts the descriptor into non-blocking mode for the handshake, whose waits
// are bounded by its deadline, and restores the mode when done.
class HandshakeMode {
public:
    explicit HandshakeMode(int fd) : m_fd(fd)
    {
        // If the flags cannot be read, m_flags is -1 and neither the constructor nor the
        // destructor changes the descriptor. One that was non-blocking already is also left as it
        // is.
        m_flags = ::fcntl(fd, F_GETFL);
        if (m_flags >= 0 && !(m_flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, m_flags | O_NONBLOCK);
    }
    ~HandshakeMode()
    {
        if (m_flags >= 0 && !(m_flags & O_NONBLOCK)) ::fcntl(m_fd, F_SETFL, m_flags);
    }
    HandshakeMode(const HandshakeMode &) = delete;
    HandshakeMode &operator=(const HandshakeMode &) = delete;

private:
    int m_fd;
    int m_flags;
};

} // namespace

ZSecureTCPSocket::ZSecureTCPSocket() : ZTCPSocket() {}

ZSecureTCPSocket::ZSecureTCPSocket(int fd, bool connected, bool closeOnDealloc)
    : ZTCPSocket(fd, connected, closeOnDealloc)
{
}

ZSecureTCPSocket::~ZSecureTCPSocket() = default;

std::shared_ptr<ZSecureTCPSocket> ZSecureTCPSocket::socket()
{
    return std::make_shared<ZSecureTCPSocket>();
}

// The accepted socket is connected and owns its descriptor, but has no session: the caller sets
// one on it if it wants TLS.
std::shared_ptr<ZTCPSocket> ZSecureTCPSocket::newSocketWithDescriptor(int fd)
{
    return std::make_shared<ZSecureTCPSocket>(fd, true, true);
}

double ZSecureTCPSocket::handshakeTimeout() const
{
    // Copied once, because another thread may store a new value between the test and the return.
    const double t = m_handshakeTimeout;
    return t > 0 ? t : connectTimeout();
}

std::shared_ptr<ZSSL> ZSecureTCPSocket::SSL() const
{
    // The returned copy keeps the session alive for the whole of the caller's operation, even if
    // setSSL replaces it meanwhile.
    std::lock_guard guard(m_sslMutex);
    return m_ssl;
}

void ZSecureTCPSocket::setSSL(std::shared_ptr<ZSSL> ssl)
{
    std::lock_guard guard(m_sslMutex);
    m_ssl = std::move(ssl);
}

void ZSecureTCPSocket::connectToHostName(const QString &hostName, quint16 port)
{
    ZTCPSocket::connectToHostName(hostName, port);
    if (SSL()) SSLConnect();
}

void ZSecureTCPSocket::connectToHostAddress(const QByteArray &address, quint16 port)
{
    ZTCPSocket::connectToHostAddress(address, port);
    if (SSL()) SSLConnect();
}

// Binds the session to the descriptor and runs the handshake; without a session it does nothing.
// The guards live inside the try block, so on a failure the blocking mode is restored, then the
// descriptor scope and the session lock are released, all before the handler runs. The handler
// depends on this: close() tries to take the same session lock, which this thread must not hold by
// then.
void ZSecureTCPSocket::SSLConnect()
{
    const std::shared_ptr<ZSSL> ssl = SSL();
    if (!ssl) return;
    try {
        std::lock_guard session(m_sessionLock);
        IOScope io(*this);
        if (io.fd() < 0) {
            if (isAborted())
                throw ZException(ZUserAbortException, QStringLiteral("Connecting to host aborted"));
            throw ZException(ZSocketConnectFailedException,
                             zFormat(znet::socketString("Cannot open SSL connection (%@)"),
                                     errorTextInSecureTCPSocket(ENOTCONN)));
        }
        HandshakeMode mode(io.fd());
        // The name has to be set before the handshake, since it is sent in the client's first
        // message. A name the caller chose is kept.
        if (ssl->serverName().isEmpty()) ssl->setServerName(peerName());
        ssl->setFD(io.fd());
        ssl->connect([this] { return isAborted(); }, handshakeTimeout());
    } catch (const ZException &e) {
        close();
        // Asked before the exception's name is looked at, because an abort can surface as any of
        // several failures.
        if (isAborted())
            throw ZException(ZUserAbortException, QStringLiteral("Connecting to host aborted"));
        if (e.name() == ZSSLSetFDFailedException || e.name() == ZSSLConnectFailedException)
            throw ZException(
                ZSocketConnectFailedException,
                zFormat(znet::socketString("Cannot open SSL connection (%@)"), e.reason()),
                e.userInfo());
        throw;
    }
}

// The caller must hold m_sessionLock, as SSLShutdown and close do. An unconnected socket is
// skipped, so a second close sends nothing.
void ZSecureTCPSocket::shutdownSession(ZSSL &ssl)
{
    IOScope io(*this);
    if (io.fd() < 0 || !isConnected()) return;
    try {
        ssl.shutdown();
    } catch (const ZException &e) {
        if (e.name() != ZSSLShutdownFailedException) throw;
        // A system-call failure is the usual end of a connection the peer
        // already dropped.
        if (errorCode(e) != 5) ZLog("Failed in SSL_shutdown: %s", reasonOrUnknown(e));
    }
}

void ZSecureTCPSocket::SSLShutdown()
{
    const std::shared_ptr<ZSSL> ssl = SSL();
    if (!ssl) return;
    std::lock_guard session(m_sessionLock);
    shutdownSession(*ssl);
}

qint64 ZSecureTCPSocket::readBytes(void *bytes, qint64 length)
{
    const std::shared_ptr<ZSSL> ssl = SSL();
    if (!ssl) return plainReadBytes(bytes, length);
    // Runs before the session lock is taken, since on a listening socket it may wait for a
    // connection.
    checkConnected(Direction::Reading);
    if (length <= 0) return 0;
    try {
        std::lock_guard session(m_sessionLock);
        IOScope io(*this);
        if (io.fd() < 0) raiseNotConnected(Direction::Reading);
        return ssl->readBytes(bytes, length);
    } catch (const ZException &e) {
        if (isAborted())
            throw ZException(ZUserAbortException, QStringLiteral("Reading data aborted"));
        if (e.name() != ZSSLReadFailedException) throw;
        const int code = errorCode(e);
        // Codes 2 and 3 mean the session could not go on yet. They become the same would-block
        // exception a plain socket raises at a time-out, so callers need no TLS case; the original
        // exception is passed along as the cause.
        if (code == 2 || code == 3)
            throw zb::exceptionWithName(
                ZSocketWouldBlockException,
                zFormat(znet::socketString("Cannot read data from socket (%s)"), errorTextInSecureTCPSocket(EAGAIN)),
                {}, &e);
        // The peer's TLS close counts as the end of input. The session lock was released when the
        // try block was left, so close() can take it here.
        if (code == 6) {
            close();
            return 0;
        }
        throw zb::exceptionWithName(
            ZSocketReadFailedException,
            zFormat(znet::socketString("Cannot read data from socket (%s)"), reasonOrUnknown(e)),
            {}, &e);
    }
}

void ZSecureTCPSocket::writeBytes(const void *bytes, qint64 length)
{
    const std::shared_ptr<ZSSL> ssl = SSL();
    if (!ssl) {
        plainWriteBytes(bytes, length);
        return;
    }
    checkConnected(Direction::Writing);
    if (length <= 0) return;
    try {
        std::lock_guard session(m_sessionLock);
        IOScope io(*this);
        if (io.fd() < 0) raiseNotConnected(Direction::Writing);
        const char *p = static_cast<const char *>(bytes);
        // The session may accept only part of the data. With 10000 bytes and a first call taking
        // 4096, p moves on by 4096 and the loop offers the remaining 5904.
        while (length > 0) {
            const qint64 n = ssl->writeBytes(p, length);
            p += n;
            length -= n;
        }
    } catch (const ZException &e) {
        if (isAborted())
            throw ZException(ZUserAbortException, QStringLiteral("Writing data aborted"));
        if (e.name() != ZSSLWriteFailedException) throw;
        const int code = errorCode(e);
        if (code == 2 || code == 3)
            throw zb::exceptionWithName(
                ZSocketWouldBlockException,
                zFormat(znet::socketString("Cannot write data to socket (%s)"), errorTextInSecureTCPSocket(EAGAIN)),
                {}, &e);
        if (code == 6) {
            close();
            return;
        }
        throw zb::exceptionWithName(
            ZSocketWriteFailedException,
            zFormat(znet::socketString("Cannot write data to socket (%s)"), reasonOrUnknown(e)), {},
            &e);
    }
}

void ZSecureTCPSocket::close()
{
    if (const std::shared_ptr<ZSSL> ssl = SSL()) {
        // A call blocked in the session on another thread holds the session
        // lock; the TLS close would race it, so only the plain close follows.
        std::unique_lock session(m_sessionLock, std::try_to_lock);
        // The lock is given up at the end of this outer block, so the plain close runs without it.
        if (session.owns_lock()) {
            try {
                // A ZException is only logged here, so that the descriptor is still closed after a
                // failed TLS close.
                shutdownSession(*ssl);
            } catch (const ZException &e) {
                ZLog("Failed in SSL_shutdown: %@", e.reason());
            }
        }
    }
    ZTCPSocket::close();
}

void ZSecureTCPSocket::abort()
{
    // The plain abort comes first, so that a handshake woken by the next line already finds
    // isAborted() true when it calls the callback given by SSLConnect.
    ZTCPSocket::abort();
    ZSSL::wakeHandshakeWaiters();
}
