#include "TestSupport/ZOpenSSLServer.h"

#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"

#include <QFile>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <openssl/pem.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

namespace {

constexpr int startTimeoutMs = 10000;
constexpr int startAttempts = 3;

// Writes what the writer puts into a memory BIO to the file.
bool writePEM(const QString &path, const std::function<void(BIO *)> &write)
{
    BIO *bio = BIO_new(BIO_s_mem());
    write(bio);
    char *data = nullptr;
    const long n = BIO_get_mem_data(bio, &data);
    const QByteArray pem(data, int(n));
    BIO_free(bio);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(pem) == pem.size();
}

} // namespace

ZOpenSSLServer::ZOpenSSLServer(const ZTestIdentity &identity) : m_dir(std::make_unique<ZTempDir>())
{
    const QString cert = m_dir->filePath(QStringLiteral("cert.pem"));
    const QString key = m_dir->filePath(QStringLiteral("key.pem"));
    const QString chain =
        identity.chain().isEmpty() ? QString() : m_dir->filePath(QStringLiteral("chain.pem"));
    m_log = m_dir->filePath(QStringLiteral("s_server.log"));
    const bool written =
        identity.writeCertificatePEM(cert) &&
        writePEM(key, [&](BIO *bio) {
            PEM_write_bio_PrivateKey(bio, identity.key(), nullptr, nullptr, 0, nullptr, nullptr);
        }) &&
        (chain.isEmpty() || writePEM(chain, [&](BIO *bio) {
             for (X509 *c : identity.chain())
                 PEM_write_bio_X509(bio, c);
         }));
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
    if (!chain.isEmpty()) {
        args.push_back("-cert_chain");
        args.push_back(QFile::encodeName(chain));
    }
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray log = QFile::encodeName(m_log);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(startTimeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (output().contains(QStringLiteral("ACCEPT"))) {
            m_pid = pid;
            return true;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false; // it gave up (port taken?)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

void ZOpenSSLServer::stop()
{
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    ::waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

QString ZOpenSSLServer::output() const
{
    QFile f(m_log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
