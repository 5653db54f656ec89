/*
 * Checks that a host name the verifier cannot use makes an evaluation fail outright instead of
 * leaving the host check out. A test root signs one leaf, and a trust object anchored on that root
 * evaluates the leaf once for each host name in a table. A second trust object, whose store holds
 * a Trust decision for the same leaf, then shows which of these failures a user's decision can
 * lift.
 */
#include "ZNet/ZCertificateTrust.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"
#include "ZNetTestFixture.h"

#include <openssl/x509_vfy.h>

namespace {

// One row of the table: hostName is the reference name handed to evaluate, where a null string
// asks for no host check, and result is the verdict expected for it.
struct HostCase {
    const char *name;
    QString hostName;
    int result;
};

} // namespace

TEST(ZCertificateTrust, HostChecksThatCannotBeSetUpFailClosed)
{
    ZTestCertificateSpec rootSpec;
    rootSpec.commonName = QStringLiteral("Ostrel Test Root");
    rootSpec.isCA = true;
    const ZTestIdentity root = ZTestIdentity::make(rootSpec);
    ZTestCertificateSpec leafSpec;
    leafSpec.commonName = QStringLiteral("mail.test");
    leafSpec.dnsNames = {QStringLiteral("mail.test"), QStringLiteral("*.wild.test")};
    leafSpec.ipAddresses = {QStringLiteral("127.0.0.1")};
    const ZTestIdentity leaf = ZTestIdentity::make(leafSpec, &root);

    ZTempDir dir;
    const QString anchors = dir.filePath(QStringLiteral("anchors.pem"));
    ASSERT_TRUE(root.writeCertificatePEM(anchors));
    // Without a store no user decision can take part, so the verdicts below come from the chain
    // and the host check alone.
    ZCertificateTrust trust(nullptr, anchors);

    const QString nul(QChar(0));
    const HostCase cases[] = {
        {"matching name", QStringLiteral("mail.test"), ZTrustResultUnspecified},
        {"matching address", QStringLiteral("127.0.0.1"), ZTrustResultUnspecified},
        {"name under the certificate's wildcard", QStringLiteral("a.wild.test"),
         ZTrustResultUnspecified},
        {"other name", QStringLiteral("other.test"), ZTrustResultRecoverableTrustFailure},
        {"no host check", QString(), ZTrustResultUnspecified},
        // The library refuses a name with a NUL; ignoring that switched the check off.
        {"NUL inside the name", QStringLiteral("mail.test") + nul + QStringLiteral(".evil"),
         ZTrustResultFatalTrustFailure},
        {"NUL after an address", QStringLiteral("127.0.0.1") + nul + QStringLiteral("x"),
         ZTrustResultFatalTrustFailure},
        // A reference name is never a pattern, even when a certificate holds the same text.
        {"wildcard as the name", QStringLiteral("*.wild.test"), ZTrustResultFatalTrustFailure},
        {"wildcard label", QStringLiteral("*.test"), ZTrustResultFatalTrustFailure},
    };
    for (const HostCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ZTrustEvaluation ev =
            trust.evaluate({leaf.certificateDER()}, c.hostName, QStringLiteral("mail.test"));
        EXPECT_EQ(ev.error, 0);
        EXPECT_EQ(ev.result, c.result);
        ASSERT_EQ(ev.chain.size(), 2) << "the chain is reported whatever the verdict";
        // Recoverable and fatal rows must both carry a mismatch code on the leaf, and passing rows
        // neither code: other.test gives refused = true, the null name false.
        const bool refused = c.result != ZTrustResultUnspecified;
        EXPECT_EQ(ev.statuses.first().statusCodes.contains(X509_V_ERR_HOSTNAME_MISMATCH) ||
                      ev.statuses.first().statusCodes.contains(X509_V_ERR_IP_ADDRESS_MISMATCH),
                  refused);
    }

    // Not even the user's trust in this certificate for this server turns
    // an unusable host check into a pass.
    auto store = std::make_shared<ZCertificateTrustStore>(dir.filePath(QStringLiteral("trust.json")));
    ASSERT_TRUE(store->setDecision(QStringLiteral("mail.test"),
                                   ZCertificateTrust::sha256(leaf.certificateDER()),
                                   ZCertificateTrustStore::Decision::Trust));
    ZCertificateTrust trusting(store, anchors);
    // The decision is stored under mail.test, the server argument, so it lifts the recoverable
    // mismatch of other.test to Proceed.
    EXPECT_EQ(trusting.evaluate({leaf.certificateDER()}, QStringLiteral("other.test"),
                                QStringLiteral("mail.test"))
                  .result,
              ZTrustResultProceed);
    EXPECT_EQ(trusting.evaluate({leaf.certificateDER()}, QStringLiteral("*.wild.test"),
                                QStringLiteral("mail.test"))
                  .result,
              ZTrustResultFatalTrustFailure);
}
