/*
 * Runs `openssl s_server` as a child process that presents the identity from PEM files in a
 * temporary folder. The constructor writes those files and then calls start(), which picks a port,
 * builds the command line and waits for the log to show readiness. The constructor reports no
 * failure, so a caller checks isRunning() before it uses port().
 */
#include "TestSupport/ZOpenSSLServer.h"

#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"

#include "TestSupport/ZTestProcess.h"

#include <QFile>
#include <vector>

namespace {

constexpr int startTimeoutMs = 10000;
constexpr int startAttempts = 3;

} // namespace

ZOpenSSLServer::ZOpenSSLServer(const ZTestIdentity &identity)
    : m_dir(std::make_unique<ZTempDir>()), m_process(std::make_unique<ZTestProcess>())
{
    const QString cert = m_dir->filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir->filePath(QStringLiteral("key.pem"));
    const QString chain =
        identity.chain().isEmpty() ? QString() : m_dir->filePath(QStringLiteral("chain.pem"));
    m_log = m_dir->filePath(QStringLiteral("s_server.log"));
    const bool written = identity.writeCertificatePEM(cert) && identity.writeKeyPEM(key) &&
                         (chain.isEmpty() || identity.writeChainPEM(chain));
    if (!written) return;
    // The free port is found by binding and letting go, so another process
    // may take it first: try again on a new one.
    for (int attempt = 0; attempt < startAttempts && !isRunning(); ++attempt)
        start(cert, key, chain);
}

ZOpenSSLServer::~ZOpenSSLServer()
{
    stop();
}

bool ZOpenSSLServer::start(const QString &cert, const QString &key, const QString &chain)
{
    m_port = zRefusingLoopbackPort();
    std::vector<QByteArray> args = {"openssl", "s_server", "-accept",
                                    "127.0.0.1:" + QByteArray::number(m_port),
                                    "-cert", QFile::encodeName(cert),
                                    "-key", QFile::encodeName(key), "-rev"};
    // An identity without a chain has no chain.pem on disk, so the option is left out rather than
    // pointed at a missing file.
    if (!chain.isEmpty()) {
        args.push_back("-cert_chain");
        args.push_back(QFile::encodeName(chain));
    }
    // s_server prints ACCEPT once it listens; returning earlier would let a client connect before
    // the port is open and be refused.
    return m_process->start(args, m_log, [this] { return output().contains(QStringLiteral("ACCEPT")); },
                            startTimeoutMs);
}

void ZOpenSSLServer::stop()
{
    m_process->stop();
}

bool ZOpenSSLServer::isRunning() const
{
    return m_process->isRunning();
}

QString ZOpenSSLServer::output() const
{
    return m_process->output();
}
