/*
 * Plays a fixed script to a client on the loopback server's connection thread and keeps the
 * verdict for the test's thread. The handler stores m_failure and m_done under m_mutex; finish()
 * polls them and failure() reads the text. The handler reads on after the script until the
 * connection ends, so an open client holds finish() up.
 */
#include "TestSupport/ZScriptedServer.h"

#include <QDeadlineTimer>
#include <openssl/ssl.h>
#include <thread>

namespace {
constexpr int stepTimeoutMs = 5000;
constexpr int tailTimeoutMs = 5000;
}

ZScriptedServer::ZScriptedServer(QStringList script, ZLoopbackServer::Options options,
                                 SSL_CTX *startTLS)
    : m_script(std::move(script)), m_startTLS(startTLS)
{
    if (m_startTLS)
        SSL_CTX_up_ref(m_startTLS);
    m_server = std::make_unique<ZLoopbackServer>(
        [this](ZTestConnection &connection) {
            QString failure = zPlayScript(connection, m_script, stepTimeoutMs, m_startTLS);
            if (failure.isEmpty()) {
                const QByteArray extra = connection.readUntilClosed(tailTimeoutMs);
                if (!extra.isEmpty())
                    failure = QStringLiteral("unexpected bytes from the client: \"%1\"")
                                  .arg(QString::fromUtf8(extra));
            }
            // Text and flag change under one lock, so finish() cannot see m_done with an old
            // verdict.
            std::lock_guard lock(m_mutex);
            m_failure = failure;
            m_done = true;
        },
        options);
}

ZScriptedServer::~ZScriptedServer()
{
    m_server.reset(); // joins the connection thread before the script goes
    if (m_startTLS)
        SSL_CTX_free(m_startTLS);
}

bool ZScriptedServer::finish(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        {
            std::lock_guard lock(m_mutex);
            if (m_done)
                return m_failure.isEmpty();
        }
        if (deadline.hasExpired())
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // A handler that is still running overwrites this text when it ends, so a later finish() may
    // yet succeed.
    std::lock_guard lock(m_mutex);
    if (m_failure.isEmpty())
        m_failure = QStringLiteral("the script did not end in time");
    return false;
}

QString ZScriptedServer::failure() const
{
    std::lock_guard lock(m_mutex);
    return m_failure;
}
