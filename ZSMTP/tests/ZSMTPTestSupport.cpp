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
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <thread>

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

ZSMTPSink::~ZSMTPSink() = default;

bool ZSMTPSink::start()
{
    m_startTLSPort = zRefusingLoopbackPort();
    do
        m_tlsPort = zRefusingLoopbackPort();
    while (m_tlsPort == m_startTLSPort);
    return m_process.start(
        {"/usr/bin/python3", QFile::encodeName(sinkScript()), QFile::encodeName(m_dir.path()),
         QByteArray::number(m_startTLSPort), QByteArray::number(m_tlsPort)},
        m_dir.filePath(QStringLiteral("sink.log")),
        [this] { return output().contains(QStringLiteral("listening")); }, sinkStartTimeoutMs);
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
