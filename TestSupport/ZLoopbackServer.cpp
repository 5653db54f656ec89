/*
 * Gives tests TCP servers on the loopback interface. ZLoopbackServer accepts on one thread and
 * runs the handler on a new thread for each connection, after the TLS handshake if a context was
 * given. Handlers read and write through ZTestConnection, which buffers what arrives, or let
 * zPlayScript play a fixed dialogue over it. On stop the accept thread is woken through a pipe and
 * live sockets are shut down, so blocked handlers return and can be joined. Separate helpers
 * provide a port that refuses and a listener on which connects hang.
 */
#include "TestSupport/ZLoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at 0 because poll takes a negative timeout as no limit; a deadline in the past becomes a
// check that does not wait.
int msLeft(Clock::time_point deadline)
{
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? int(left) : 0;
}

// A poll cut short by a signal starts again with the full timeout. A hangup or error also counts
// as true, and the caller's next call on the socket tells which it was.
bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    int n;
    do
        n = ::poll(&p, 1, timeoutMs);
    while (n < 0 && errno == EINTR);
    return n > 0;
}

} // namespace

ZTestConnection::ZTestConnection(int fd) : m_fd(fd) {}

ZTestConnection::~ZTestConnection()
{
    release();
}

// SSL_set_fd leaves the descriptor with the caller, so it is closed here, after the SSL object
// that uses it. The fields are reset so that the destructor can call this again without effect.
void ZTestConnection::release()
{
    if (m_ssl) SSL_free(m_ssl);
    m_ssl = nullptr;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_eof = true;
}

bool ZTestConnection::fill(int timeoutMs)
{
    if (m_eof || m_fd < 0) return false;
    // Bytes that OpenSSL has already decrypted are invisible to poll, so waiting on the socket
    // could time out with data at hand.
    if (!(m_ssl && SSL_pending(m_ssl) > 0) && !waitFor(m_fd, POLLIN, timeoutMs)) return false;
    char chunk[16384];
    int n;
    if (m_ssl) {
        ERR_clear_error();
        n = SSL_read(m_ssl, chunk, sizeof chunk);
    } else {
        n = int(::recv(m_fd, chunk, sizeof chunk, 0));
    }
    // An orderly end and an error are treated alike: nothing more will be read. A timeout has
    // returned earlier and leaves m_eof unset, which is how waitForPeerClose tells them apart.
    if (n <= 0) {
        m_eof = true;
        return false;
    }
    m_buffer.append(chunk, n);
    return true;
}

QByteArray ZTestConnection::readLine(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // With "a\r\nb" buffered this returns "a\r\n" and keeps "b" for the next read.
        const qsizetype nl = m_buffer.indexOf('\n');
        if (nl >= 0) {
            QByteArray line = m_buffer.left(nl + 1);
            m_buffer.remove(0, nl + 1);
            return line;
        }
        // On timeout or end the partial line is handed over and removed from the buffer; the
        // caller knows it by the missing line end.
        if (!fill(msLeft(deadline))) {
            QByteArray rest = m_buffer;
            m_buffer.clear();
            return rest;
        }
    }
}

QByteArray ZTestConnection::read(qsizetype max, int timeoutMs)
{
    // Waits only when nothing is buffered, so the part may be shorter than max. For a max above 0,
    // empty means timeout or end.
    if (m_buffer.isEmpty()) fill(timeoutMs);
    QByteArray part = m_buffer.left(max);
    m_buffer.remove(0, part.size());
    return part;
}

QByteArray ZTestConnection::readUntilClosed(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // All rounds share one deadline; when it passes, what has arrived so far is returned just as
    // at a close.
    while (fill(msLeft(deadline))) {
    }
    QByteArray all = m_buffer;
    m_buffer.clear();
    return all;
}

QByteArray ZTestConnection::takeBuffered()
{
    QByteArray taken = m_buffer;
    m_buffer.clear();
    return taken;
}

bool ZTestConnection::write(const QByteArray &data)
{
    if (m_fd < 0) return false;
    if (m_ssl) {
        ERR_clear_error();
        // SSL_write is not defined for zero bytes, so empty data succeeds without a call.
        return data.isEmpty() ||
               SSL_write(m_ssl, data.constData(), int(data.size())) == int(data.size());
    }
    qsizetype done = 0;
    while (done < data.size()) {
        // The socket may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed
        // peer an error here instead of a SIGPIPE that would end the test program.
        const ssize_t n =
            ::send(m_fd, data.constData() + done, size_t(data.size() - done), MSG_NOSIGNAL);
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

bool ZTestConnection::startTLS(SSL_CTX *ctx, int timeoutMs)
{
    m_ssl = SSL_new(ctx);
    SSL_set_fd(m_ssl, m_fd);
    // The socket is non-blocking just for the handshake, so that a silent client cannot hold
    // SSL_accept past the deadline. The old flags return whether it succeeds or not.
    const int flags = ::fcntl(m_fd, F_GETFL);
    ::fcntl(m_fd, F_SETFL, flags | O_NONBLOCK);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    bool ok = false;
    for (;;) {
        // SSL_get_error also looks at this thread's error queue, where a leftover entry would pass
        // for a failure of this call.
        ERR_clear_error();
        const int rc = SSL_accept(m_ssl);
        if (rc == 1) {
            ok = true;
            break;
        }
        const int err = SSL_get_error(m_ssl, rc);
        short events = err == SSL_ERROR_WANT_READ    ? POLLIN
                       : err == SSL_ERROR_WANT_WRITE ? POLLOUT
                                                     : 0;
        if (!events || !waitFor(m_fd, events, msLeft(deadline))) break;
    }
    ::fcntl(m_fd, F_SETFL, flags);
    ERR_clear_error();
    if (ok) {
        const char *name = SSL_get_servername(m_ssl, TLSEXT_NAMETYPE_host_name);
        m_serverName = name ? QString::fromUtf8(name) : QString();
    }
    return ok;
}

void ZTestConnection::close()
{
    if (m_fd < 0) return;
    if (m_ssl) {
        ERR_clear_error();
        SSL_shutdown(m_ssl);
        ERR_clear_error();
    }
    drop();
}

// The descriptor stays open until release, so its number cannot be reused while stop may still
// call shutdown on it.
void ZTestConnection::drop()
{
    if (m_fd < 0) return;
    ::shutdown(m_fd, SHUT_RDWR);
    m_eof = true;
}

// Called by stop from another thread, so it leaves m_eof and the SSL object to the worker, whose
// blocked read then returns.
void ZTestConnection::shutdown()
{
    if (m_fd >= 0) ::shutdown(m_fd, SHUT_RDWR);
}

bool ZTestConnection::waitForPeerClose(int timeoutMs)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_eof) {
        // A peer that keeps sending lets fill succeed each time, so the loop needs its own look at
        // the clock. What it sends is thrown away.
        if (Clock::now() >= deadline) return false;
        if (!fill(msLeft(deadline)) && !m_eof) return false;
        m_buffer.clear();
    }
    return true;
}

QString zPlayScript(ZTestConnection &connection, const QStringList &script, int timeoutMs,
                    SSL_CTX *startTLS)
{
    // Steps are counted from 1 for the messages. The first step that fails ends the script, and an
    // empty result means that it ran to its end.
    int index = 0;
    for (const QString &step : script) {
        ++index;
        if (step == QLatin1String("X")) {
            connection.close();
        } else if (step == QLatin1String("T")) {
            if (!startTLS || !connection.startTLS(startTLS, timeoutMs))
                return QStringLiteral("step %1: the TLS handshake failed").arg(index);
        } else if (step.startsWith(QLatin1String("S: "))) {
            if (!connection.write(step.mid(3).toUtf8() + "\r\n"))
                return QStringLiteral("step %1: cannot send %2").arg(index).arg(step);
        } else if (step.startsWith(QLatin1String("R: "))) {
            if (!connection.write(step.mid(3).toUtf8()))
                return QStringLiteral("step %1: cannot send %2").arg(index).arg(step);
        } else if (step.startsWith(QLatin1String("L: "))) {
            const qsizetype wanted = step.mid(3).toLongLong();
            qsizetype got = 0;
            while (got < wanted) {
                // Asks only for what is still lacking, so later bytes stay buffered for the next
                // step. "L: 10" may take a part of 4 and then one of 6; the content is not
                // compared.
                const QByteArray part = connection.read(wanted - got, timeoutMs);
                if (part.isEmpty())
                    return QStringLiteral("step %1: expected %2 bytes, got %3").arg(index).arg(wanted).arg(got);
                got += part.size();
            }
        } else if (step.startsWith(QLatin1String("W: "))) {
            // A stalling server: it waits, or until the client goes away.
            connection.waitForPeerClose(step.mid(3).toInt());
        } else if (step.startsWith(QLatin1String("C: "))) {
            QByteArray line = connection.readLine(timeoutMs);
            const bool complete = line.endsWith('\n');
            while (line.endsWith('\n') || line.endsWith('\r'))
                line.chop(1);
            // "C: NOOP" accepts "NOOP\r\n" as well as "NOOP\n", but not a "NOOP" cut off by a
            // timeout or close.
            if (!complete || line != step.mid(3).toUtf8())
                return QStringLiteral("step %1: expected \"%2\", got \"%3\"%4")
                    .arg(index)
                    .arg(step.mid(3), QString::fromUtf8(line),
                         complete ? QString() : QStringLiteral(" (no line end)"));
        } else {
            return QStringLiteral("step %1: unknown step %2").arg(index).arg(step);
        }
    }
    return QString();
}

ZLoopbackServer::ZLoopbackServer(Handler handler) : ZLoopbackServer(std::move(handler), Options())
{
}

ZLoopbackServer::ZLoopbackServer(Handler handler, Options options)
    : m_handler(std::move(handler)), m_options(options)
{
    // The server holds its own reference, so the caller may free the context early; the destructor
    // gives it back once stop has joined the threads.
    if (m_options.tls) SSL_CTX_up_ref(m_options.tls);
    const bool v6 = m_options.family == Family::IPv6;
    m_listenFd = ::socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (v6) {
        sockaddr_in6 sa{};
        sa.sin6_family = AF_INET6;
        sa.sin6_addr = in6addr_loopback;
        sa.sin6_port = htons(m_options.port);
        socklen_t len = sizeof sa;
        // With port 0 the kernel picks a free one, and getsockname reads back which.
        if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            m_port = ntohs(sa.sin6_port);
    } else {
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(m_options.port);
        socklen_t len = sizeof sa;
        if (::bind(m_listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) == 0 &&
            ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&sa), &len) == 0)
            m_port = ntohs(sa.sin_port);
    }
    ::listen(m_listenFd, 64);
    if (::pipe2(m_wakePipe, O_CLOEXEC) < 0) m_wakePipe[0] = m_wakePipe[1] = -1;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

ZLoopbackServer::~ZLoopbackServer()
{
    stop();
    if (m_options.tls) SSL_CTX_free(m_options.tls);
}

QByteArray ZLoopbackServer::address() const
{
    return zTestAddress(m_options.family == Family::IPv6 ? "::1" : "127.0.0.1");
}

QStringList ZLoopbackServer::failures() const
{
    std::lock_guard guard(m_mutex);
    return m_failures;
}

void ZLoopbackServer::acceptLoop()
{
    for (;;) {
        pollfd p[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        const int n = ::poll(p, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // Looked at before accept, so stopping wins over a client that arrives at the same moment.
        if (n < 0 || (p[1].revents & (POLLIN | POLLHUP))) return;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        auto connection = std::make_shared<ZTestConnection>(fd);
        // Held until the worker is listed. So either m_stopped is seen here and no thread starts,
        // or stop finds both the connection and its thread.
        std::lock_guard guard(m_mutex);
        if (m_stopped) return;
        // Join the handlers that ended, so long tests do not pile up threads.
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            // A worker sets done while holding m_mutex. Seeing it true under the same lock means
            // the worker has let go of it, so this join cannot deadlock.
            if (*it->done) {
                it->thread.join();
                it = m_workers.erase(it);
            } else {
                ++it;
            }
        }
        ++m_accepted;
        m_live.push_back(connection);
        auto done = std::make_shared<std::atomic<bool>>(false);
        std::thread thread([this, connection, done] {
            // An exception leaving a thread function would end the program; it is kept for
            // failures() instead.
            try {
                if (m_options.tls && !connection->startTLS(m_options.tls)) {
                    std::lock_guard g(m_mutex);
                    m_failures << QStringLiteral("TLS handshake failed");
                } else if (m_handler) {
                    m_handler(*connection);
                }
            } catch (const std::exception &e) {
                std::lock_guard g(m_mutex);
                m_failures << QString::fromUtf8(e.what());
            } catch (...) {
                std::lock_guard g(m_mutex);
                m_failures << QStringLiteral("unknown exception");
            }
            connection->close();
            // Leaving m_live and closing the descriptor happen under one lock, so stop cannot shut
            // down a number that already belongs to another file.
            std::lock_guard g(m_mutex);
            std::erase(m_live, connection);
            connection->release();
            *done = true;
        });
        m_workers.push_back(Worker{std::move(thread), done});
    }
}

void ZLoopbackServer::stop()
{
    {
        std::lock_guard guard(m_mutex);
        // Lets the destructor follow an explicit stop.
        if (m_stopped) return;
        m_stopped = true;
    }
    if (m_wakePipe[1] >= 0) {
        const char c = 0;
        [[maybe_unused]] ssize_t n = ::write(m_wakePipe[1], &c, 1);
    }
    // Joined first: after this no new worker can appear, so the lists taken below are final.
    if (m_acceptThread.joinable()) m_acceptThread.join();
    std::vector<Worker> workers;
    {
        std::lock_guard guard(m_mutex);
        for (const auto &c : m_live)
            c->shutdown();
        // Moved out because each worker needs m_mutex for its last steps; joining with the lock
        // held would deadlock.
        workers.swap(m_workers);
    }
    for (Worker &w : workers)
        w.thread.join();
    {
        std::lock_guard guard(m_mutex);
        m_live.clear();
    }
    ::close(m_listenFd);
    // Closed only now that the thread polling them has ended.
    for (int fd : m_wakePipe)
        if (fd >= 0) ::close(fd);
    m_listenFd = -1;
    m_wakePipe[0] = m_wakePipe[1] = -1;
}

// Nothing listens on the port once the socket is closed, so connects are refused until some
// process takes it.
quint16 zRefusingLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}

ZBlackHoleListener::ZBlackHoleListener()
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
    socklen_t len = sizeof sa;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&sa), &len);
    m_port = ntohs(sa.sin_port);
    ::listen(m_listenFd, 0);
    // Connect until one connect no longer completes: the accept queue is then
    // full and the kernel drops further connection requests.
    for (int i = 0; i < 16; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa);
        // Kept until the destructor, including the one whose connect hangs.
        m_fillers.push_back(fd);
        // A connect that completes makes its socket writable, on loopback well within 200 ms. The
        // backlog of 0 leaves little room, so 16 is only an upper bound.
        if (!waitFor(fd, POLLOUT, 200)) break;
    }
}

ZBlackHoleListener::~ZBlackHoleListener()
{
    for (int fd : m_fillers)
        ::close(fd);
    ::close(m_listenFd);
}

QByteArray zTestAddress(const char *numeric)
{
    sockaddr_in6 sa6{};
    if (inet_pton(AF_INET6, numeric, &sa6.sin6_addr) == 1) {
        sa6.sin6_family = AF_INET6;
        return QByteArray(reinterpret_cast<const char *>(&sa6), sizeof sa6);
    }
    sockaddr_in sa{};
    if (inet_pton(AF_INET, numeric, &sa.sin_addr) == 1) {
        sa.sin_family = AF_INET;
        return QByteArray(reinterpret_cast<const char *>(&sa), sizeof sa);
    }
    return QByteArray();
}
