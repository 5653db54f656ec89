#include "ZSMTPTestSupport.h"

#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZMessage/service/ZProtocol.h"
#include "ZMessage/service/ZTransportNames.h"
#include "ZNet/ZCertificateTrust.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

extern char **environ;

Z_DEFINE_CLASS(ZSMTPTestSession, ZObject, 0) {}

namespace {
constexpr double protocolTimeoutSeconds = 20;
constexpr int sinkStartTimeoutMs = 20000;
constexpr int sinkStartAttempts = 3;

QString sinkScript()
{
    const QByteArray dir = qgetenv("OSTREL_TEST_DATA");
    return QString::fromLocal8Bit(dir) + QStringLiteral("/smtp-sink.py");
}
} // namespace

void ZSMTPTest::SetUp()
{
    auto defaults = std::make_shared<ZUserDefaults>();
    defaults->setObject(protocolTimeoutSeconds, ZProtocolTimeout);
    ZUserDefaults::setStandardUserDefaults(defaults);
}

void ZSMTPTest::TearDown()
{
    ZUserDefaults::setStandardUserDefaults(nullptr);
}

ZSMTPTestTLS::ZSMTPTestTLS()
{
    ZTestCertificateSpec rootSpec;
    rootSpec.commonName = QStringLiteral("Ostrel SMTP Test Root");
    rootSpec.isCA = true;
    m_root = ZTestIdentity::make(rootSpec);
    ZTestCertificateSpec leafSpec;
    leafSpec.commonName = QStringLiteral("127.0.0.1");
    leafSpec.ipAddresses = {QStringLiteral("127.0.0.1")};
    m_leaf = ZTestIdentity::make(leafSpec, &m_root);
    m_context = m_leaf.newServerContext();
}

ZSMTPTestTLS::~ZSMTPTestTLS()
{
    SSL_CTX_free(m_context);
    if (m_installed) ZCertificateTrust::setShared(nullptr);
}

void ZSMTPTestTLS::install()
{
    const QString anchors = m_dir.filePath(QStringLiteral("anchors.pem"));
    m_root.writeCertificatePEM(anchors);
    ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(nullptr, anchors));
    m_installed = true;
}

bool ZSMTPTestTLS::writeServerFiles(const QString &certPath, const QString &keyPath) const
{
    BIO *bio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(bio, m_leaf.certificate());
    for (X509 *c : m_leaf.chain())
        PEM_write_bio_X509(bio, c);
    char *data = nullptr;
    long n = BIO_get_mem_data(bio, &data);
    const QByteArray certs(data, int(n));
    BIO_free(bio);
    bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PrivateKey(bio, m_leaf.key(), nullptr, nullptr, 0, nullptr, nullptr);
    n = BIO_get_mem_data(bio, &data);
    const QByteArray key(data, int(n));
    BIO_free(bio);
    QFile c(certPath), k(keyPath);
    return c.open(QIODevice::WriteOnly) && c.write(certs) == certs.size() &&
           k.open(QIODevice::WriteOnly) && k.write(key) == key.size();
}

ZSMTPSink::ZSMTPSink(const ZSMTPTestTLS &tls)
{
    if (!tls.writeServerFiles(m_dir.filePath(QStringLiteral("cert.pem")),
                              m_dir.filePath(QStringLiteral("key.pem"))))
        return;
    // Free ports are found by binding and letting go, so another process
    // may take one first: try again on new ones.
    for (int attempt = 0; attempt < sinkStartAttempts && !isRunning(); ++attempt)
        start();
}

ZSMTPSink::~ZSMTPSink()
{
    stop();
}

bool ZSMTPSink::start()
{
    m_startTLSPort = zRefusingLoopbackPort();
    do
        m_tlsPort = zRefusingLoopbackPort();
    while (m_tlsPort == m_startTLSPort);
    std::vector<QByteArray> args = {
        "/usr/bin/python3", QFile::encodeName(sinkScript()), QFile::encodeName(m_dir.path()),
        QByteArray::number(m_startTLSPort), QByteArray::number(m_tlsPort)};
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const QByteArray log = QFile::encodeName(m_dir.filePath(QStringLiteral("sink.log")));
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, "/usr/bin/python3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    QDeadlineTimer deadline(sinkStartTimeoutMs);
    while (!deadline.hasExpired()) {
        if (output().contains(QStringLiteral("listening"))) {
            m_pid = pid;
            return true;
        }
        int status = 0;
        if (::waitpid(pid, &status, WNOHANG) == pid) return false; // it gave up (a port taken?)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

void ZSMTPSink::stop()
{
    if (m_pid <= 0) return;
    ::kill(pid_t(m_pid), SIGTERM);
    ::waitpid(pid_t(m_pid), nullptr, 0);
    m_pid = -1;
}

QString ZSMTPSink::output() const
{
    QFile f(m_dir.filePath(QStringLiteral("sink.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

bool ZSMTPSink::message(int n, QJsonObject *envelope, QByteArray *data, int timeoutMs) const
{
    const QString base = m_dir.filePath(QStringLiteral("mail/%1").arg(n));
    QDeadlineTimer deadline(timeoutMs);
    while (!QFile::exists(base + QStringLiteral(".json"))) {
        if (deadline.hasExpired()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    QFile json(base + QStringLiteral(".json"));
    QFile eml(base + QStringLiteral(".eml"));
    if (!json.open(QIODevice::ReadOnly) || !eml.open(QIODevice::ReadOnly)) return false;
    *envelope = QJsonDocument::fromJson(json.readAll()).object();
    *data = eml.readAll();
    return true;
}

std::shared_ptr<ZPasswordInfo> ZSMTPTestSession::passwordInfoForURL(const ZURL &)
{
    return nullptr;
}

std::shared_ptr<ZPasswordInfo> ZSMTPTestSession::requestPasswordInfoForURL(const ZURL &,
                                                                           const QString &message,
                                                                           bool savesPassword)
{
    prompts << message;
    return std::make_shared<ZPasswordInfo>(user, password, savesPassword);
}

void ZSMTPTestSession::setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &)
{
    kept = info;
}

ZTransportRecorder::ZTransportRecorder(const ZObject *transport)
{
    for (const QString &name :
         {ZTransportDidDeliverMessageNotification, ZTransportDidNotDeliverMessageNotification}) {
        ZNotificationCenter::defaultCenter().addObserver(this, name, transport,
                                                         [this](const ZNotification &n) {
                                                             names << n.name();
                                                             userInfos << n.userInfo();
                                                         });
    }
}

ZTransportRecorder::~ZTransportRecorder()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
}
