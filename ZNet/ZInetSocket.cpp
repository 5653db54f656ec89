/*
 * Manages one socket descriptor: creating, connecting, waiting, options, closing and aborting;
 * socket type and protocol come from subclasses. Calls that may block run inside an IOScope, which
 * copies m_fd and counts itself in m_busy without holding m_lock during the call. If the socket is
 * closed meanwhile, an owned descriptor is only shut down and put in m_retired, and the scope that
 * brings m_busy to zero closes it. Connecting by name resolves the host and tries its addresses in
 * order. abort sets m_aborted and wakes lookup waits and polls, whose callers then raise
 * ZUserAbortException.
 */
#include "ZNet/ZInetSocket.h"

#include "Platform/core/ZConditionLock.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZNet/ZHostLookup.h"
#include "ZNet/ZNetExceptions.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/time.h>
#include <unistd.h>

Z_DEFINE_CLASS(ZInetSocket, ZSocket, 0)
{
    cls.addMethod("fileDescriptor", &ZInetSocket::fileDescriptor);
    cls.addMethod("isConnected", &ZInetSocket::isConnected);
    cls.addMethod("isAborted", &ZInetSocket::isAborted);
}

namespace {

// Pass an errno value saved before any other call, such as logging, could change it.
QString errorText(int err)
{
    return QString::fromLocal8Bit(strerror(err));
}

[[noreturn]] void raiseAbort(const char *reason)
{
    throw ZException(ZUserAbortException, QString::fromLatin1(reason));
}

// Picks the exception class for a failed connect. ECONNREFUSED and the ETIMEDOUT set by the
// connect loop count as temporary, EACCES for example does not.
bool isTemporaryConnectError(int err)
{
    switch (err) {
    case EAFNOSUPPORT:
    case EADDRNOTAVAIL:
    case ENETDOWN:
    case ENETUNREACH:
    case ETIMEDOUT:
    case ECONNREFUSED:
    case EHOSTDOWN:
    case EHOSTUNREACH:
        return true;
    default:
        return false;
    }
}

// Milliseconds for poll(); -1 without limit.
int pollMilliseconds(double seconds)
{
    // Rounds up, so 0.0004 seconds becomes 1 ms and not 0, which would make a waiting loop spin.
    // Zero stays 0 and only checks the state. Values past INT_MAX milliseconds, about 24.8 days,
    // are cut to that.
    if (seconds < 0) return -1;
    const double ms = std::ceil(seconds * 1000.0);
    return ms >= double(INT_MAX) ? INT_MAX : int(ms);
}

} // namespace

ZInetSocket::IOScope::IOScope(ZInetSocket &socket) : m_socket(socket)
{
    // The descriptor is read and the count raised in one locked section. A concurrent close has
    // therefore either already cleared m_fd or sees m_busy above zero and leaves the descriptor
    // open for this scope.
    std::lock_guard guard(socket.m_lock);
    m_fd = socket.m_fd;
    ++socket.m_busy;
}

ZInetSocket::IOScope::~IOScope()
{
    std::lock_guard guard(m_socket.m_lock);
    // With two calls running, the first to end lowers the count from 2 to 1 and leaves; the second
    // reaches 0 and closes the retired descriptors. Until then their numbers cannot be reused for
    // another file under a running call.
    if (--m_socket.m_busy > 0) return;
    for (int fd : m_socket.m_retired) {
        const int rc = ::close(fd);
        if (ZSocket::showState()) ZLog("%@ close(%d): %d", m_socket.description(), fd, rc);
        if (rc < 0) ZLog("Could not close socket: %s", errorText(errno));
    }
    m_socket.m_retired.clear();
}

// Starts without a descriptor. connect or setLocalPort creates one once the address family is
// known.
ZInetSocket::ZInetSocket() : ZInetSocket(ZSocketInvalidDescriptor, false, true) {}

// With closeOnDealloc false the descriptor stays the caller's: closeSocket forgets it without
// closing it.
ZInetSocket::ZInetSocket(int fd, bool connected, bool closeOnDealloc)
    : m_fd(fd), m_closeOnDealloc(closeOnDealloc), m_connected(connected)
{
}

// No IOScope may be alive at this point, since its destructor refers back to this object.
ZInetSocket::~ZInetSocket()
{
    std::lock_guard guard(m_lock);
    m_lookupWait.reset();
    closeSocket();
    for (int fd : m_retired)
        ::close(fd);
}

// Gives createSocketWithDomain the type argument for socket(); concrete subclasses have to supply
// it.
int ZInetSocket::socketType() const
{
    zb::subclassResponsibility(this, zsel("type"));
}

int ZInetSocket::socketProtocol() const
{
    zb::subclassResponsibility(this, zsel("protocol"));
}

int ZInetSocket::fileDescriptor() const
{
    std::lock_guard guard(m_lock);
    return m_fd;
}

QString ZInetSocket::peerName() const
{
    std::lock_guard guard(m_lock);
    return m_peerName;
}

// Expects m_lock to be held and m_fd to be invalid, because it overwrites m_fd without closing it.
// When socket() fails it throws before changing a field.
void ZInetSocket::createSocketWithDomain(int domain)
{
    const int type = socketType();
    const int protocol = socketProtocol();
    // SOCK_CLOEXEC keeps the descriptor from leaking into programs started by exec.
    const int fd = ::socket(domain, type | SOCK_CLOEXEC, protocol);
    const int err = errno;
    if (showState()) ZLog("%@ socket(%d,%d,%d): %d", description(), domain, type, protocol, fd);
    if (fd < 0)
        throw ZException(ZSocketCreateFailedException,
                         zFormat(znet::socketString("Cannot create socket (%s)"), errorText(err)));
    m_fd = fd;
    m_domain = domain;
    m_listening = false;
    m_connected = false;
    m_closeOnDealloc = true;
}

// Does not take m_lock itself, since close, abort and the destructor call it with the lock held.
// It returns without waiting for calls in progress on the descriptor.
void ZInetSocket::closeSocket()
{
    if (m_fd >= 0 && m_closeOnDealloc) {
        if (m_busy > 0) {
            // Another thread is inside a call on this descriptor: wake it and
            // let it close the descriptor when its call returns.
            ::shutdown(m_fd, SHUT_RDWR);
            m_retired.push_back(m_fd);
        } else {
            const int rc = ::close(m_fd);
            const int err = errno;
            if (showState()) ZLog("%@ close(%d): %d", description(), m_fd, rc);
            if (rc < 0) ZLog("Could not close socket: %s", errorText(err));
        }
    }
    // Reset even when the closing was handed to an IOScope, so new calls no longer see the old
    // descriptor. m_domain is kept: after an IPv6 socket is closed, setLocalPort creates an IPv6
    // one again.
    m_fd = ZSocketInvalidDescriptor;
    m_connected = false;
    m_listening = false;
}

// Takes ownership of fd, which must already be connected, and drops the previous descriptor.
void ZInetSocket::adoptConnectedDescriptor(int fd)
{
    closeSocket();
    m_fd = fd;
    // Zero means unknown and makes domainLocked ask the system for the family.
    m_domain = 0;
    m_closeOnDealloc = true;
    m_connected = true;
    m_listening = false;
}

// The caller holds m_lock. Returns 0 without a socket; otherwise the family is asked for once and
// then kept in m_domain.
int ZInetSocket::domainLocked()
{
    if (m_fd < 0) return 0;
    if (m_domain == 0) {
        sockaddr_storage sa{};
        socklen_t len = sizeof sa;
        if (::getsockname(m_fd, reinterpret_cast<sockaddr *>(&sa), &len) < 0)
            throw ZException(ZSocketGetNameFailedException,
                             zFormat("Cannot get socket name (%s)", errorText(errno)));
        m_domain = sa.ss_family;
    }
    return m_domain;
}

int ZInetSocket::domain()
{
    std::lock_guard guard(m_lock);
    return domainLocked();
}

// Returns the full address record including the port, 16 bytes for IPv4 and 28 for IPv6, or an
// empty array without a socket.
QByteArray ZInetSocket::localAddress()
{
    IOScope io(*this);
    if (io.fd() < 0) return QByteArray();
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getsockname(io.fd(), reinterpret_cast<sockaddr *>(&sa), &len) < 0)
        throw ZException(ZSocketGetNameFailedException,
                         zFormat("Cannot get socket name (%s)", errorText(errno)));
    // The system reports the address's real length even when it did not fit, so the copy is
    // limited to the size of sa.
    return QByteArray(reinterpret_cast<const char *>(&sa), qMin<qsizetype>(len, 128));
}

// Throws on a socket that is not connected, because getpeername fails there.
QByteArray ZInetSocket::remoteAddress()
{
    IOScope io(*this);
    if (io.fd() < 0) return QByteArray();
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (::getpeername(io.fd(), reinterpret_cast<sockaddr *>(&sa), &len) < 0)
        throw ZException(ZSocketGetNameFailedException,
                         zFormat("Cannot get socket name (%s)", errorText(errno)));
    return QByteArray(reinterpret_cast<const char *>(&sa), qMin<qsizetype>(len, 128));
}

// Without a descriptor fcntl fails, which is logged and answered with false.
bool ZInetSocket::isNonBlocking()
{
    IOScope io(*this);
    const int flags = ::fcntl(io.fd(), F_GETFL);
    if (flags < 0) {
        ZLog("Could not get non-blocking mode for %d: %s", io.fd(), errorText(errno));
        return false;
    }
    return flags & O_NONBLOCK;
}

void ZInetSocket::setNonBlocking(bool flag)
{
    IOScope io(*this);
    const int flags = ::fcntl(io.fd(), F_GETFL);
    if (flags < 0) {
        ZLog("Could not get non-blocking mode for %d: %s", io.fd(), errorText(errno));
        return;
    }
    if (bool(flags & O_NONBLOCK) == flag) return;
    // Changes only O_NONBLOCK and keeps the other status flags. A failure is logged, not thrown,
    // so the mode may be unchanged afterwards.
    if (::fcntl(io.fd(), F_SETFL, flag ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) < 0)
        ZLog("Could not set non-blocking mode for %d: %s", io.fd(), errorText(errno));
}

// Binds to the port on all local interfaces; port 0 lets the system choose one, which localAddress
// then reports. Without a socket it creates one of the last known family, or IPv4 if there is
// none.
void ZInetSocket::setLocalPort(quint16 port)
{
    std::lock_guard guard(m_lock);
    if (m_fd < 0) createSocketWithDomain(m_domain ? m_domain : AF_INET);
    const int family = domainLocked();
    int rc;
    if (family == AF_INET6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_any;
        sa.sin6_port = htons(port);
        rc = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    } else if (family == AF_INET) {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_ANY);
        sa.sin_port = htons(port);
        rc = ::bind(m_fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa);
    } else {
        throw ZException(ZSocketBindFailedException,
                         zFormat("Cannot bind socket (%s)", errorText(EAFNOSUPPORT)));
    }
    if (rc < 0)
        throw ZException(ZSocketBindFailedException,
                         zFormat("Cannot bind socket (%s)", errorText(errno)));
}

// Blocks until the shared lookup has a result or abort is called. An empty list means the name is
// null, has no address or could not be looked up.
QList<QByteArray> ZInetSocket::hostAddressesWithHostName(const QString &hostName)
{
    if (hostName.isNull()) return {};
    const QByteArray key = ZHostLookup::asciiHostName(hostName);
    // A wake only means that it is worth asking again. If this thread resumes more than a second
    // after the result was stored, the entry has expired and the next pass starts another lookup.
    for (;;) {
        // Fresh on each pass, as the previous one is left at condition 1 and would not block.
        auto waiter = std::make_shared<ZConditionLock>(0);
        const ZHostLookup::Answer answer = ZHostLookup::addressesOrWait(key, waiter);
        if (answer.finished) {
            if (showState()) {
                QStringList texts;
                for (const QByteArray &a : answer.addresses)
                    texts << ZHostLookup::numericHostText(a);
                ZLog("%@ %@ => %@", description(), QString::fromLatin1(key),
                     texts.join(QLatin1String(", ")));
            }
            return answer.addresses;
        }
        {
            std::lock_guard guard(m_lock);
            // Tested in the same locked section that publishes the waiter. An abort before it is
            // seen here, and one after it finds m_lookupWait and wakes it.
            if (m_aborted) raiseAbort("Looking up host aborted");
            m_lookupWait = waiter;
        }
        waiter->lockWhenCondition(1);
        waiter->unlock();
        {
            std::lock_guard guard(m_lock);
            m_lookupWait.reset();
        }
        if (m_aborted) raiseAbort("Looking up host aborted");
    }
}

void ZInetSocket::connectToHostName(const QString &hostName, quint16 port)
{
    const QList<QByteArray> addresses = hostAddressesWithHostName(hostName);
    if (addresses.isEmpty())
        throw ZException(
            ZUnknownHostException,
            zFormat(znet::socketString("Cannot find IP address for host %@"), hostName));
    {
        std::lock_guard guard(m_lock);
        m_peerName = hostName;
    }
    std::optional<ZException> first;
    for (const QByteArray &address : addresses) {
        try {
            connectToHostAddressWithDescription(address, port, hostName);
            return;
        } catch (const ZException &e) {
            // Only socket errors lead on to the next address; other exceptions end the attempt at
            // once.
            if (!znet::isSocketException(e)) throw;
            if (!first) first = e;
        }
    }
    // Set for certain here: the list is not empty, and each pass that neither returned nor threw
    // has left an error in it.
    first->raise();
}

// The numeric text stands in for the host name, both as peer name and in error messages.
void ZInetSocket::connectToHostAddress(const QByteArray &address, quint16 port)
{
    const QString text = ZHostLookup::numericHostText(address);
    {
        std::lock_guard guard(m_lock);
        m_peerName = text;
    }
    connectToHostAddressWithDescription(address, port, text);
}

double ZInetSocket::connectTimeout()
{
    const double t = ZUserDefaults::sharedStandardUserDefaults()->doubleForKey(
        QStringLiteral("ZProtocolTimeout"));
    // A setting of 5 gives 5 seconds; zero or a negative value gives 60. The limit holds for each
    // address, so a host with two silent addresses can take 120 seconds by default.
    return t > 0 ? t : 60.0;
}

// hostText is used only in messages. A buffer that is too short or of another family is refused
// before the current socket is touched.
void ZInetSocket::connectToHostAddressWithDescription(const QByteArray &address, quint16 port,
                                                      const QString &hostText)
{
    sockaddr_storage sa{};
    const qsizetype length = qMin<qsizetype>(address.size(), 128);
    // Works on a copy, so the port is written there and the caller's buffer keeps its own.
    std::memcpy(&sa, address.constData(), size_t(length));
    socklen_t saLength = 0;
    int family = length >= qsizetype(sizeof(sa_family_t)) ? sa.ss_family : AF_UNSPEC;
    if (family == AF_INET6 && length >= qsizetype(sizeof(sockaddr_in6))) {
        reinterpret_cast<sockaddr_in6 *>(&sa)->sin6_port = htons(port);
        saLength = sizeof(sockaddr_in6);
    } else if (family == AF_INET && length >= qsizetype(sizeof(sockaddr_in))) {
        reinterpret_cast<sockaddr_in *>(&sa)->sin_port = htons(port);
        saLength = sizeof(sockaddr_in);
    } else {
        throw ZException(
            ZSocketConnectTempFailedException,
            zFormat(znet::socketString("Cannot connect to host %@ using port %hu (%@)"), hostText,
                    port, errorText(EAFNOSUPPORT)));
    }

    {
        // Testing the flag and creating the socket under one lock means that an abort either
        // prevents the socket or finds it in m_fd and closes it.
        std::lock_guard guard(m_lock);
        if (m_aborted) raiseAbort("Connecting to host aborted");
        // A socket can connect only to its own family. When an IPv6 address is followed by an IPv4
        // one, the old socket is closed together with any port bound to it.
        if (m_fd >= 0 && domainLocked() != family) closeSocket();
        if (m_fd < 0) createSocketWithDomain(family);
    }

    int rc = -1;
    int err = 0;
    {
        IOScope io(*this);
        const int fd = io.fd();
        // The lock was free between creating the socket and entering the scope, so another thread
        // may have closed it.
        if (fd < 0) raiseAbort("Connecting to host aborted");
        // The connect runs non-blocking so that the wait can be limited by the timeout; the
        // earlier mode is restored below.
        const int flags = ::fcntl(fd, F_GETFL);
        const bool wasNonBlocking = flags >= 0 && (flags & O_NONBLOCK);
        if (flags >= 0 && !wasNonBlocking && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) < 0)
            ZLog("Could not set non-blocking mode for %d: %s", fd, errorText(errno));
        rc = ::connect(fd, reinterpret_cast<const sockaddr *>(&sa), saLength);
        err = rc < 0 ? errno : 0;
        // An abort shuts the descriptor down, which wakes the poll below; one
        // that came before the connect started is seen here.
        if (rc < 0 && (err == EINPROGRESS || err == EINTR) && !m_aborted) {
            using Clock = std::chrono::steady_clock;
            // A fixed end time, so interrupted or early polls do not lengthen the wait.
            const auto deadline = Clock::now() + std::chrono::duration<double>(connectTimeout());
            for (;;) {
                const double left = std::chrono::duration<double>(deadline - Clock::now()).count();
                if (left <= 0) {
                    err = ETIMEDOUT;
                    break;
                }
                pollfd p{fd, POLLOUT, 0};
                const int n = ::poll(&p, 1, pollMilliseconds(left));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    err = errno;
                    break;
                }
                // Back to the top, where the time left decides between another poll and ETIMEDOUT.
                if (n == 0) continue;
                // The descriptor also becomes ready when the connect fails. SO_ERROR tells the
                // cases apart: 0 means connected, ECONNREFUSED for example means refused.
                int soError = 0;
                socklen_t soLength = sizeof soError;
                if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &soError, &soLength) < 0)
                    soError = errno;
                err = soError;
                if (err == 0) rc = 0;
                break;
            }
        }
        // The descriptor is still open even if it was closed meanwhile, because io delays the real
        // close.
        if (flags >= 0 && !wasNonBlocking) ::fcntl(fd, F_SETFL, flags);
        if (showState()) ZLog("%@ connect(%d): %d", description(), fd, rc);
    }

    // Tested before the result, since the shutdown made by an abort would otherwise be reported as
    // an ordinary connect error.
    if (m_aborted) raiseAbort("Connecting to host aborted");
    if (rc == 0) {
        m_connected = true;
        return;
    }
    // The class's own close, which takes m_lock itself. It leaves no descriptor, so the next
    // address starts with a new socket.
    close();
    if (isTemporaryConnectError(err))
        throw ZException(
            ZSocketConnectTempFailedException,
            zFormat(znet::socketString("Cannot connect to host %@ using port %hu temporarily (%@)"),
                    hostText, port, errorText(err)));
    throw ZException(ZSocketConnectFailedException,
                     zFormat(znet::socketString("Cannot connect to host %@ using port %hu (%@)"),
                             hostText, port, errorText(err)));
}

// A negative timeout waits without limit and 0 only checks. Returns false on timeout. True also
// covers end of stream and a pending socket error, which the next read reports.
bool ZInetSocket::waitForInputWithTimeout(double timeout)
{
    IOScope io(*this);
    if (io.fd() < 0) {
        if (m_aborted) raiseAbort("Waiting for input aborted");
        throw ZException(ZSocketReadFailedException,
                         zFormat("Cannot wait for input from socket (%s)", errorText(EBADF)));
    }
    pollfd p{io.fd(), POLLIN, 0};
    const int n = ::poll(&p, 1, pollMilliseconds(timeout));
    // Saved before io's destructor or other calls can change errno.
    const int err = errno;
    // Comes before the checks of n, because the shutdown in abort makes the descriptor ready and
    // would look like input.
    if (m_aborted) raiseAbort("Waiting for input aborted");
    if (n == 0) return false;
    if (n < 0)
        throw ZException(ZSocketReadFailedException,
                         zFormat("Cannot wait for input from socket (%s)", errorText(err)));
    return n == 1;
}

// Zero also stands for no socket or a failed query, so it does not tell an idle connection from a
// closed one.
quint64 ZInetSocket::pendingInputBytes()
{
    IOScope io(*this);
    int count = 0;
    if (io.fd() < 0 || ::ioctl(io.fd(), FIONREAD, &count) < 0 || count < 0) return 0;
    return quint64(count);
}

// Polls with timeout 0 and so does not wait. True at end of stream too, where pendingInputBytes
// gives 0.
bool ZInetSocket::isReadable()
{
    IOScope io(*this);
    if (io.fd() < 0) return false;
    pollfd p{io.fd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 1;
}

// True also when the socket has an error pending, so a following write can still fail.
bool ZInetSocket::isWritable()
{
    IOScope io(*this);
    if (io.fd() < 0) return false;
    pollfd p{io.fd(), POLLOUT, 0};
    return ::poll(&p, 1, 0) == 1;
}

// Does not set m_aborted, so a wait interrupted by this call raises no abort exception. A second
// call finds no descriptor and does nothing.
void ZInetSocket::close()
{
    std::lock_guard guard(m_lock);
    if (m_fd >= 0) closeSocket();
}

// Meant to be called from another thread while this socket is busy. The flag is set before
// anything is woken, so a woken thread finds it set.
void ZInetSocket::abort()
{
    std::lock_guard guard(m_lock);
    m_aborted = true;
    // tryLock keeps abort from blocking here while it holds m_lock. Condition 1 is the one
    // hostAddressesWithHostName sleeps on; the shared lookup itself runs on for its other callers.
    if (m_lookupWait && m_lookupWait->tryLock()) {
        if (showState()) ZLog("%@ [_lookupThreadLock unlockWithCondition:1]", description());
        m_lookupWait->unlockWithCondition(1);
    }
    if (m_fd >= 0) {
        // closeSocket does not shut down a descriptor this object does not own, so a connected one
        // is shut down here in either case.
        if (m_connected) {
            const int rc = ::shutdown(m_fd, SHUT_RDWR);
            if (showState()) ZLog("%@ shutdown(%d,%d): %d", description(), m_fd, 2, rc);
        }
        closeSocket();
    }
}

// Takes name before level, the reverse of getsockopt, and swaps them in the call. length holds the
// buffer size on entry and the size used on return.
void ZInetSocket::getOption(int name, int level, void *value, socklen_t *length)
{
    IOScope io(*this);
    if (::getsockopt(io.fd(), level, name, value, length) < 0)
        throw ZException(ZSocketOptionGetFailedException,
                         zFormat("Cannot get socket option %d (%s)", name, errorText(errno)));
}

// Like getOption it takes name before level. Without a socket the call fails and throws, so
// options can be set only once a descriptor exists.
void ZInetSocket::setOption(int name, int level, const void *value, socklen_t length)
{
    IOScope io(*this);
    if (::setsockopt(io.fd(), level, name, value, length) < 0)
        throw ZException(ZSocketOptionSetFailedException,
                         zFormat("Cannot set socket option %d (%s)", name, errorText(errno)));
}

namespace {
// Expects get to take its arguments in getOption's order. A failure leaves by exception, so the
// returned value was really read.
template <typename F> int intOption(F get, int name)
{
    int value = 0;
    socklen_t length = sizeof value;
    get(name, SOL_SOCKET, &value, &length);
    return value;
}
} // namespace

bool ZInetSocket::keepAlive()
{
    return intOption([this](int n, int l, void *v, socklen_t *len) { getOption(n, l, v, len); },
                     SO_KEEPALIVE) != 0;
}

void ZInetSocket::setKeepAlive(bool flag)
{
    const int value = flag ? 1 : 0;
    setOption(SO_KEEPALIVE, SOL_SOCKET, &value, sizeof value);
}

// Linux reports twice the size that was set, to cover its own bookkeeping: after setting 65536
// this can return 131072.
int ZInetSocket::receiveBufferSize()
{
    return intOption([this](int n, int l, void *v, socklen_t *len) { getOption(n, l, v, len); },
                     SO_RCVBUF);
}

void ZInetSocket::setReceiveBufferSize(int size)
{
    setOption(SO_RCVBUF, SOL_SOCKET, &size, sizeof size);
}

int ZInetSocket::sendBufferSize()
{
    return intOption([this](int n, int l, void *v, socklen_t *len) { getOption(n, l, v, len); },
                     SO_SNDBUF);
}

void ZInetSocket::setSendBufferSize(int size)
{
    setOption(SO_SNDBUF, SOL_SOCKET, &size, sizeof size);
}

// Joins seconds and microseconds: 1 and 500000 give 1.5. Zero means that the socket has no limit.
double ZInetSocket::timeoutOption(int name)
{
    timeval tv{};
    socklen_t length = sizeof tv;
    getOption(name, SOL_SOCKET, &tv, &length);
    return double(tv.tv_sec) + double(tv.tv_usec) / 1000000.0;
}

void ZInetSocket::setTimeoutOption(int name, double seconds)
{
    timeval tv{};
    // Zero, negative and NaN values, and those too large, become the longest time used here, about
    // 68 years, which in practice is no limit. The negated test is what catches NaN.
    if (!(seconds > 0) || seconds >= 2147483647.0) {
        tv.tv_sec = 2147483647;
    } else {
        // 2.25 seconds are split into 2 seconds and 250000 microseconds.
        const double whole = std::floor(seconds);
        tv.tv_sec = time_t(whole);
        tv.tv_usec = suseconds_t((seconds - whole) * 1000000.0);
    }
    setOption(name, SOL_SOCKET, &tv, sizeof tv);
}

double ZInetSocket::receiveTimeout()
{
    return timeoutOption(SO_RCVTIMEO);
}

// Limits blocking reads on the socket. It has no effect on poll, so waitForInputWithTimeout
// depends on its own argument alone.
void ZInetSocket::setReceiveTimeout(double seconds)
{
    setTimeoutOption(SO_RCVTIMEO, seconds);
}

double ZInetSocket::sendTimeout()
{
    return timeoutOption(SO_SNDTIMEO);
}

// Limits blocking writes. Connecting is limited by connectTimeout instead, as the connect call
// runs non-blocking.
void ZInetSocket::setSendTimeout(double seconds)
{
    setTimeoutOption(SO_SNDTIMEO, seconds);
}
