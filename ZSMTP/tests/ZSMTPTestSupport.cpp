/*
 * Provides the environment the SMTP tests run in. The fixture swaps in user defaults with a
 * time-out, the TLS helper builds a root and a leaf and makes the root the shared trust anchor,
 * the session answers prompts from fixed fields, and the recorder collects notifications. Defaults
 * and trust are shared by the whole process, so TearDown() and the TLS destructor reset them.
 */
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
    // Without install() the shared trust is left alone, as this object did not set it.
    if (m_installed) ZCertificateTrust::setShared(nullptr);
}

void ZSMTPTestTLS::install()
{
    // Written before the trust object is built from its path; the file stays in m_dir, which lives
    // as long as this object.
    const QString anchors = m_dir.filePath(QStringLiteral("anchors.pem"));
    m_root.writeCertificatePEM(anchors);
    ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(nullptr, anchors));
    m_installed = true;
}

std::shared_ptr<ZPasswordInfo> ZSMTPTestSession::passwordInfoForURL(const ZURL &)
{
    // No stored password, so a transport without one has to prompt.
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
    // Both lists grow in one step, so the same index in names and userInfos belongs to one
    // notification.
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
    // The observers hold this pointer, so they must go before the object does.
    ZNotificationCenter::defaultCenter().removeObserver(this);
}
