#include "TestSupport/ZScriptedServer.h"

#include <QDeadlineTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
constexpr int stepTimeoutMs = 5000;
}

ZScriptedServer::ZScriptedServer(QStringList script) : m_script(std::move(script))
{
    m_listenFd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    ::bind(m_listenFd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    ::listen(m_listenFd, 4);
    socklen_t len = sizeof addr;
    ::getsockname(m_listenFd, reinterpret_cast<sockaddr *>(&addr), &len);
    m_port = ntohs(addr.sin_port);
    m_thread = std::thread([this] { run(); });
}

ZScriptedServer::~ZScriptedServer()
{
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listenFd >= 0)
        ::close(m_listenFd);
}

void ZScriptedServer::fail(const QString &why)
{
    std::lock_guard lock(m_mutex);
    if (m_failure.isEmpty())
        m_failure = why;
}

QString ZScriptedServer::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}

QByteArray ZScriptedServer::received() const
{
    std::lock_guard lock(m_mutex);
    return m_received;
}

bool ZScriptedServer::readExactly(qsizetype count, QByteArray *bytes, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_pending.size() < count) {
        if (m_stop || deadline.hasExpired())
            return false;
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            return false;
        m_pending.append(buffer, qsizetype(n));
        std::lock_guard lock(m_mutex);
        m_received.append(buffer, qsizetype(n));
    }
    *bytes = m_pending.left(count);
    m_pending.remove(0, count);
    return true;
}

bool ZScriptedServer::readLine(QByteArray *line, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype end = m_pending.indexOf("\r\n");
        if (end >= 0) {
            *line = m_pending.left(end);
            m_pending.remove(0, end + 2);
            return true;
        }
        QByteArray more;
        if (!readExactly(m_pending.size() + 1, &more, int(deadline.remainingTime())))
            return false;
        m_pending.prepend(more);
    }
}

void ZScriptedServer::run()
{
    QDeadlineTimer acceptDeadline(stepTimeoutMs);
    while (m_fd < 0) {
        if (m_stop || acceptDeadline.hasExpired()) {
            fail(QStringLiteral("no client connected"));
            m_done = true;
            return;
        }
        pollfd p{m_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            m_fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    }
    for (const QString &step : m_script) {
        if (m_stop)
            break;
        const QByteArray body = step.mid(3).toUtf8();
        if (step.startsWith(QLatin1String("S: "))) {
            const QByteArray out = body + "\r\n";
            ::send(m_fd, out.constData(), size_t(out.size()), MSG_NOSIGNAL);
        } else if (step.startsWith(QLatin1String("R: "))) {
            ::send(m_fd, body.constData(), size_t(body.size()), MSG_NOSIGNAL);
        } else if (step.startsWith(QLatin1String("C: "))) {
            QByteArray line;
            if (!readLine(&line, stepTimeoutMs)) {
                fail(QStringLiteral("expected \"%1\", got nothing").arg(step.mid(3)));
                break;
            }
            if (line != body) {
                fail(QStringLiteral("expected \"%1\", got \"%2\"")
                         .arg(step.mid(3), QString::fromUtf8(line)));
                break;
            }
        } else if (step.startsWith(QLatin1String("L: "))) {
            QByteArray bytes;
            if (!readExactly(body.toLongLong(), &bytes, stepTimeoutMs)) {
                fail(QStringLiteral("expected %1 literal bytes").arg(step.mid(3)));
                break;
            }
        } else if (step.startsWith(QLatin1String("W: "))) {
            QDeadlineTimer wait(body.toInt());
            while (!m_stop && !wait.hasExpired())
                ::usleep(5000);
        } else if (step == QLatin1String("X")) {
            ::shutdown(m_fd, SHUT_RDWR);
            break;
        }
    }
    // Whatever the client sends after the script is unexpected.
    QDeadlineTimer tail(stepTimeoutMs);
    while (!m_stop && !tail.hasExpired()) {
        pollfd p{m_fd, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) {
            if (m_finishing)
                break; // the test is done with the client and it stayed quiet
            continue;
        }
        char buffer[4096];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        m_pending.append(buffer, qsizetype(n));
        std::lock_guard lock(m_mutex);
        m_received.append(buffer, qsizetype(n));
    }
    if (!m_pending.isEmpty())
        fail(QStringLiteral("unexpected bytes from the client: \"%1\"").arg(QString::fromUtf8(m_pending)));
    m_done = true;
}

bool ZScriptedServer::finish(int timeoutMs)
{
    m_finishing = true;
    QDeadlineTimer deadline(timeoutMs);
    while (!m_done && !deadline.hasExpired())
        ::usleep(2000);
    if (!m_done)
        fail(QStringLiteral("the script did not end in time"));
    m_stop = true;
    return failure().isEmpty();
}
