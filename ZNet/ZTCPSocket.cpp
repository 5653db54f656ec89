/*
 * Moves bytes over a TCP descriptor, listens, and accepts connections either into the same object
 * or into a new one. Reads and writes first pass checkConnected, which on a listening socket waits
 * for a peer, and then hold an IOScope around the system call. After a failed or ended call the
 * abort state is examined before the system's error, so an aborted operation is reported as such.
 * The plain read and write are separate methods so that a subclass can override the virtual ones
 * and still reach them.
 */
#include "ZNet/ZTCPSocket.h"

#include "Platform/core/ZLog.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZNet/ZNetExceptions.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

Z_DEFINE_CLASS(ZTCPSocket, ZInetSocket, 0)
{
    cls.addMethod("acceptConnection", &ZTCPSocket::acceptConnection);
}

namespace {

QString errorText(int err)
{
    return QString::fromLocal8Bit(strerror(err));
}

void ignoreBrokenPipe()
{
    // Writing to a connection the peer has closed would otherwise end the process. plainWriteBytes
    // also passes MSG_NOSIGNAL; the ignored signal covers writes that cannot carry that flag. The
    // setting is process-wide, so once is enough.
    static std::once_flag once;
    std::call_once(once, [] {
        struct sigaction action {};
        action.sa_handler = SIG_IGN;
        sigemptyset(&action.sa_mask);
        if (sigaction(SIGPIPE, &action, nullptr) < 0)
            ZLog("Could not ignore SIGPIPE: %s", errorText(errno));
    });
}

} // namespace

ZTCPSocket::ZTCPSocket() : ZTCPSocket(ZSocketInvalidDescriptor, false, true) {}

ZTCPSocket::ZTCPSocket(int fd, bool connected, bool closeOnDealloc)
    : ZInetSocket(fd, connected, closeOnDealloc)
{
    ignoreBrokenPipe();
}

ZTCPSocket::~ZTCPSocket() = default;

std::shared_ptr<ZTCPSocket> ZTCPSocket::socket()
{
    return std::make_shared<ZTCPSocket>();
}

int ZTCPSocket::socketType() const
{
    return SOCK_STREAM;
}

int ZTCPSocket::socketProtocol() const
{
    return IPPROTO_TCP;
}

void ZTCPSocket::checkConnected(Direction direction)
{
    if (isConnected()) return;
    // An aborted socket must not start waiting for a new peer, so it goes on to the raise even if
    // it was listening.
    if (!isAborted() && isListening()) {
        acceptConnection();
        return;
    }
    raiseNotConnected(direction);
}

void ZTCPSocket::raiseNotConnected(Direction direction) const
{
    const bool reading = direction == Direction::Reading;
    if (isAborted())
        throw ZException(ZUserAbortException, reading ? QStringLiteral("Reading data aborted")
                                                      : QStringLiteral("Writing data aborted"));
    if (reading)
        throw ZException(
            ZSocketReadFailedException,
            zFormat(znet::socketString("Cannot read data from socket (%s)"), errorText(ENOTCONN)));
    throw ZException(
        ZSocketWriteFailedException,
        zFormat(znet::socketString("Cannot write data to socket (%s)"), errorText(ENOTCONN)));
}

qint64 ZTCPSocket::readBytes(void *bytes, qint64 length)
{
    return plainReadBytes(bytes, length);
}

void ZTCPSocket::writeBytes(const void *bytes, qint64 length)
{
    plainWriteBytes(bytes, length);
}

qint64 ZTCPSocket::plainReadBytes(void *bytes, qint64 length)
{
    checkConnected(Direction::Reading);
    if (length <= 0) return 0;
    ssize_t n;
    int err;
    {
        IOScope io(*this);
        // The connection was checked before the scope was entered, and another thread may have
        // closed it in between, so the descriptor is tested again.
        if (io.fd() < 0) raiseNotConnected(Direction::Reading);
        n = ::recv(io.fd(), bytes, size_t(qMin<qint64>(length, SSIZE_MAX)), 0);
        // Saved before the scope ends, as its destructor may make calls that overwrite errno. The
        // value matters only when n is negative.
        err = errno;
    }
    if (n > 0) return n;
    // Stands before the 0 and error cases, so that an abort is not mistaken for the peer's close.
    // Data that did arrive is still returned.
    if (isAborted()) throw ZException(ZUserAbortException, QStringLiteral("Reading data aborted"));
    if (n == 0) {
        close();
        return 0;
    }
    if (err == EAGAIN || err == EWOULDBLOCK)
        throw ZException(
            ZSocketWouldBlockException,
            zFormat(znet::socketString("Cannot read data from socket (%s)"), errorText(EAGAIN)));
    throw ZException(
        ZSocketReadFailedException,
        zFormat(znet::socketString("Cannot read data from socket (%s)"), errorText(err)));
}

void ZTCPSocket::plainWriteBytes(const void *bytes, qint64 length)
{
    checkConnected(Direction::Writing);
    if (length <= 0) return;
    IOScope io(*this);
    if (io.fd() < 0) raiseNotConnected(Direction::Writing);
    const char *p = static_cast<const char *>(bytes);
    qint64 left = length;
    while (left > 0) {
        // A send may take fewer bytes than offered, so the loop goes on from where it stopped. An
        // exception partway leaves the earlier bytes sent, and the caller is not told how many.
        const ssize_t n = ::send(io.fd(), p, size_t(qMin<qint64>(left, SSIZE_MAX)), MSG_NOSIGNAL);
        if (n > 0) {
            p += n;
            left -= n;
            continue;
        }
        // A result of 0 sets no errno, so EIO takes its place and the loop ends instead of
        // repeating without progress.
        const int err = n < 0 ? errno : EIO;
        if (isAborted())
            throw ZException(ZUserAbortException, QStringLiteral("Writing data aborted"));
        if (err == EAGAIN || err == EWOULDBLOCK)
            throw ZException(
                ZSocketWouldBlockException,
                zFormat(znet::socketString("Cannot write data to socket (%s)"), errorText(EAGAIN)));
        throw ZException(
            ZSocketWriteFailedException,
            zFormat(znet::socketString("Cannot write data to socket (%s)"), errorText(err)));
    }
}

void ZTCPSocket::startListeningOnLocalPort(quint16 port)
{
    // The port has to be bound first: listen on an unbound socket would let the system choose one.
    // The listening flag is set only after listen succeeds.
    setLocalPort(port);
    IOScope io(*this);
    if (::listen(io.fd(), 5) < 0)
        throw ZException(ZSocketListenFailedException,
                         zFormat("Cannot listen on socket (%s)", errorText(errno)));
    setListening(true);
}

// Returns a raw descriptor that the caller must adopt or close. The scope covers only the wait,
// and a signal that interrupts it restarts accept4 unless the socket was aborted.
int ZTCPSocket::acceptDescriptor()
{
    int fd;
    int err = 0;
    {
        IOScope io(*this);
        if (io.fd() < 0) {
            if (isAborted())
                throw ZException(ZUserAbortException, QStringLiteral("Waiting for input aborted"));
            throw ZException(ZSocketAcceptFailedException,
                             zFormat("Cannot accept socket (%s)", errorText(EBADF)));
        }
        do {
            fd = ::accept4(io.fd(), nullptr, nullptr, SOCK_CLOEXEC);
            err = fd < 0 ? errno : 0;
        } while (fd < 0 && err == EINTR && !isAborted());
    }
    if (isAborted()) {
        // A connection may arrive just as the abort does. No object owns its descriptor yet, so it
        // is closed here or it would leak.
        if (fd >= 0) ::close(fd);
        throw ZException(ZUserAbortException, QStringLiteral("Waiting for input aborted"));
    }
    if (fd < 0)
        throw ZException(ZSocketAcceptFailedException,
                         zFormat("Cannot accept socket (%s)", errorText(err)));
    return fd;
}

void ZTCPSocket::acceptConnection()
{
    const int fd = acceptDescriptor();
    std::lock_guard guard(socketLock());
    // An abort may have come after acceptDescriptor returned. The check and the adoption share one
    // hold of the socket lock, so no other holder of that lock can act between them.
    if (isAborted()) {
        ::close(fd);
        throw ZException(ZUserAbortException, QStringLiteral("Waiting for input aborted"));
    }
    adoptConnectedDescriptor(fd);
}

std::shared_ptr<ZTCPSocket> ZTCPSocket::socketForAcceptedConnection()
{
    // The virtual call picks the class of the new socket, so a subclass accepts sockets of its own
    // kind.
    return newSocketWithDescriptor(acceptDescriptor());
}

std::shared_ptr<ZTCPSocket> ZTCPSocket::newSocketWithDescriptor(int fd)
{
    return std::make_shared<ZTCPSocket>(fd, true, true);
}
