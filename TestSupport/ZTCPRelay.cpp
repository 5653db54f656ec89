/*
 * Joins each client of a loopback server to the target port, with one poll loop per connection.
 * The server hands a connection to relay(), which runs the prelude, connects to the target, passes
 * on bytes already buffered and then copies both ways. Bytes for the target go out at once, while
 * those for the client wait in a queue that sets their pace. The counters are atomic, so they can
 * be read while relaying goes on.
 */
#include "TestSupport/ZTCPRelay.h"

#include "TestSupport/ZLoopbackServer.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an error
// here instead of a SIGPIPE that would end the test program.
bool sendAll(int fd, const char *data, qsizetype length)
{
    while (length > 0) {
        const ssize_t n = ::send(fd, data, size_t(length), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        length -= n;
    }
    return true;
}

int connectToLoopback(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sa.sin_port = htons(port);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr *>(&sa), sizeof sa) == 0)
        return fd;
    if (fd >= 0) ::close(fd);
    return -1;
}

// Closes the target's socket on every way out of relay(), exceptions included.
struct Descriptor {
    int fd;
    ~Descriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

// The handler uses the options and counters, so m_server is declared last: it is built after them
// and destroyed before them.
ZTCPRelay::ZTCPRelay(quint16 targetPort, Options options)
    : m_targetPort(targetPort), m_options(std::move(options)),
      m_server(std::make_unique<ZLoopbackServer>([this](ZTestConnection &c) { relay(c); }))
{
}

ZTCPRelay::~ZTCPRelay()
{
    stop();
}

quint16 ZTCPRelay::port() const
{
    return m_server->port();
}

QByteArray ZTCPRelay::address() const
{
    return m_server->address();
}

int ZTCPRelay::acceptedCount() const
{
    return m_server->acceptedCount();
}

QStringList ZTCPRelay::failures() const
{
    return m_server->failures();
}

void ZTCPRelay::stop()
{
    m_server->stop();
}

void ZTCPRelay::relay(ZTestConnection &client)
{
    if (m_options.prelude && !m_options.prelude(client))
        throw std::runtime_error("the relay's prelude failed");
    Descriptor target{connectToLoopback(m_targetPort)};
    if (target.fd < 0) throw std::runtime_error("the relay cannot reach its target");
    // Bytes the connection object already holds would not wake poll, so they must be sent on
    // before the loop.
    const QByteArray early = client.takeBuffered();
    if (!sendAll(target.fd, early.constData(), early.size())) return;
    m_fromClients += early.size();

    QByteArray toClient;
    bool targetOpen = true;
    auto nextByte = Clock::now();
    char buffer[16384];
    for (;;) {
        // With nothing queued poll waits without limit; otherwise only until the next byte is due.
        int timeoutMs = -1;
        if (!toClient.isEmpty()) {
            const auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(
                nextByte - Clock::now());
            timeoutMs = int(std::max<qint64>(0, wait.count()));
        }
        // poll ignores a negative descriptor, so a closed target does not wake the loop while the
        // queue drains.
        pollfd p[2] = {{client.fd(), POLLIN, 0}, {targetOpen ? target.fd : -1, POLLIN, 0}};
        const int n = ::poll(p, 2, timeoutMs);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return;
        if (p[0].revents) {
            const ssize_t got = ::recv(client.fd(), buffer, sizeof buffer, 0);
            if (got <= 0 || !sendAll(target.fd, buffer, got)) return;
            m_fromClients += got;
        }
        if (p[1].revents) {
            const ssize_t got = ::recv(target.fd, buffer, sizeof buffer, 0);
            if (got > 0)
                toClient.append(buffer, got);
            else
                targetOpen = false;
        }
        if (!toClient.isEmpty() && Clock::now() >= nextByte) {
            // With trickleMs 20, three queued bytes leave at about 0, 20 and 40 ms; with 0 the
            // whole queue goes at once.
            const qsizetype count = m_options.trickleMs > 0 ? 1 : toClient.size();
            if (!sendAll(client.fd(), toClient.constData(), count)) return;
            toClient.remove(0, count);
            m_toClients += count;
            nextByte = Clock::now() + std::chrono::milliseconds(m_options.trickleMs);
        }
        if (!targetOpen && toClient.isEmpty()) return;
    }
}
