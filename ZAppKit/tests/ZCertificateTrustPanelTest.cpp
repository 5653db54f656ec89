/*
 * Drives real TLS connections against self-signed servers and checks when the user is asked about
 * trust and what is remembered afterwards. A test picks the reply in m_answer and calls connect(),
 * which runs the handshake on a separate thread while the main thread waits and keeps its event
 * loop turning. A timer in the fixture finds the dialog that opens there, records its texts and
 * clicks the matching button. The outcome is judged from the result of connect() and the running
 * count in m_dialogs. SetUp must install the shared trust object and the panel before the first
 * connection.
 */
#include "ZAppKit/panels/ZCertificateTrustPanel.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZLoopbackServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestCertificates.h"
#include "TestSupport/ZTestResolver.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/panels/ZCertificateTrustDialog.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZSSL.h"
#include "ZNet/ZSSLContext.h"
#include "ZNet/ZSecureTCPSocket.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <future>
#include <gtest/gtest.h>
#include <openssl/ssl.h>

namespace {

using Answer = ZCertificateTrustPrompt::Answer;

// A TLS server presenting an identity; answers one line and closes.
struct TLSServer {
    // The server takes the raw context pointer, so the context is declared before it: it is built
    // first and destroyed last.
    explicit TLSServer(const ZTestIdentity &identity)
        : context(identity.newServerContext(), SSL_CTX_free),
          server([](ZTestConnection &c) { c.write(c.readLine(5000)); },
                 ZLoopbackServer::Options{.tls = context.get()})
    {}
    std::unique_ptr<SSL_CTX, decltype(&SSL_CTX_free)> context;
    ZLoopbackServer server;
};

// Both host names are in the certificate, so a connection to either one passes the name check and
// the missing trust is what remains to ask about. Each call makes another identity, which the
// tests use to get a second leaf for the same name.
ZTestIdentity selfSigned()
{
    ZTestCertificateSpec spec;
    spec.commonName = QStringLiteral("mail.test");
    spec.dnsNames = {QStringLiteral("mail.test"), QStringLiteral("other.test")};
    return ZTestIdentity::make(spec);
}

class ZCertificateTrustPanelTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZMainThreadJobCenter::prepareForMainThreadCenter();
        // Fresh defaults keep settings of one test from reaching the next.
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        ZTestCertificateSpec caSpec;
        caSpec.commonName = QStringLiteral("Ostrel Test Root");
        caSpec.isCA = true;
        const QString anchors = m_dir.filePath(QStringLiteral("anchors.pem"));
        // The anchors hold just this root, which signs none of the server certificates, so no
        // server here can be verified through it.
        ASSERT_TRUE(ZTestIdentity::make(caSpec).writeCertificatePEM(anchors));
        m_store = std::make_shared<ZCertificateTrustStore>(
            m_dir.filePath(QStringLiteral("CertificateTrust.json")));
        // The trust object shares m_store with the fixture, which lets a test read back the
        // decision that a click has stored.
        ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(m_store, anchors));
        ZCertificateTrustPanel::install();
        // The dialogs run inside their own loop on the main thread; this
        // timer answers them from there.
        m_answerer.setInterval(10);
        QObject::connect(&m_answerer, &QTimer::timeout, [this] { answerOpenDialog(); });
        m_answerer.start();
    }
    void TearDown() override
    {
        // The timer stops first, so no dialog is answered while the shared objects are being taken
        // away.
        m_answerer.stop();
        ZCertificateTrust::setShared(nullptr);
        ZUserDefaults::setStandardUserDefaults(nullptr);
    }

    // Runs on each timer tick and answers a dialog once. Ticks go on while a dialog is closing, so
    // the one last answered is skipped.
    void answerOpenDialog()
    {
        for (QWidget *w : QApplication::topLevelWidgets()) {
            auto *dialog = qobject_cast<ZCertificateTrustDialog *>(w);
            if (!dialog || !dialog->isVisible() || dialog == m_answered)
                continue;
            // Noted before the click, since the click may close the dialog and let further ticks
            // run.
            m_answered = dialog;
            ++m_dialogs;
            // The texts are copied before the click, while the dialog and its children still
            // exist.
            m_headline = dialog->findChild<QLabel *>(QStringLiteral("headline"))->text();
            m_chain = dialog->findChild<QPlainTextEdit *>(QStringLiteral("chain"))->toPlainText();
            // These are the object names of the dialog's buttons; an answer other than the first
            // three falls through to "cancel".
            const char *name = m_answer == Answer::AlwaysTrust  ? "alwaysTrust"
                               : m_answer == Answer::NeverTrust ? "neverTrust"
                               : m_answer == Answer::OK         ? "ok"
                                                                : "cancel";
            QTest::mouseClick(dialog->findChild<QPushButton *>(QString::fromLatin1(name)),
                              Qt::LeftButton);
        }
    }

    // Connects from a job thread with certificate and host checks on.
    bool connect(TLSServer &server, const QString &host)
    {
        // The test resolver maps the invented host name to the loopback server, so no real lookup
        // is needed.
        m_resolver->addIPv4(host.toLatin1(), {server.server.address()});
        // Read here and captured by value, so the job thread does not touch the server object.
        const quint16 port = server.server.port();
        // The handshake needs its own thread: it waits for an answer that the main thread can give
        // only while its event loop runs.
        auto future = std::async(std::launch::async, [host, port] {
            auto socket = ZSecureTCPSocket::socket();
            std::shared_ptr<ZSSL> ssl = ZSSLContext::defaultContextWithMethodType(5)->createSSL();
            ssl->setVerifyMode(SSL_VERIFY_PEER);
            ssl->setHostName(host);
            socket->setSSL(ssl);
            try {
                socket->connectToHostName(host, port);
            } catch (const ZException &e) {
                // A refused certificate shows up as a failed connect and becomes false. Any other
                // exception is thrown again, stored in the future and raised in the test by get().
                return e.name() == ZSocketConnectFailedException ? false : throw;
            }
            socket->close();
            return true;
        });
        // Polls with a zero timeout instead of blocking, because the dialog and the answering
        // timer both need the main thread.
        EXPECT_TRUE(zWaitUntil([&] {
            return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }, 20000));
        return future.get();
    }

    ZTempDir m_dir;
    ZLogCapture m_log;
    std::shared_ptr<ZCertificateTrustStore> m_store;
    std::shared_ptr<ZTestResolver> m_resolver = std::make_shared<ZTestResolver>();
    // Initialised from m_resolver, so it must stay declared after it.
    ZTestResolverScope m_resolverScope{m_resolver};
    QTimer m_answerer;
    Answer m_answer = Answer::Cancel;
    // A QPointer becomes null when the dialog is destroyed, so a later dialog at the same address
    // is not taken for the one already answered.
    QPointer<ZCertificateTrustDialog> m_answered;
    // Counts over the whole test, not per connection, so the expected values add up from one
    // connect() to the next.
    int m_dialogs = 0;
    QString m_headline;
    QString m_chain;
};

} // namespace

TEST_F(ZCertificateTrustPanelTest, CancelRefusesAndAsksAgainNextTime)
{
    TLSServer server(selfSigned());
    m_answer = Answer::Cancel;
    EXPECT_FALSE(connect(server, QStringLiteral("mail.test")));
    EXPECT_EQ(m_dialogs, 1);
    EXPECT_EQ(m_headline,
              QStringLiteral("The identity of the server \u201cmail.test\u201d cannot be verified."));
    EXPECT_TRUE(m_chain.contains(QStringLiteral("CN = mail.test"))) << m_chain.toStdString();
    EXPECT_TRUE(m_chain.contains(QStringLiteral("self-signed")));
    EXPECT_TRUE(m_chain.contains(QStringLiteral("SHA-256: ")));
    EXPECT_FALSE(connect(server, QStringLiteral("mail.test")));
    EXPECT_EQ(m_dialogs, 2) << "nothing was remembered";
}

TEST_F(ZCertificateTrustPanelTest, AlwaysTrustIsRememberedForThatServerAndLeafOnly)
{
    const ZTestIdentity leaf = selfSigned();
    TLSServer server(leaf);
    m_answer = Answer::AlwaysTrust;
    EXPECT_TRUE(connect(server, QStringLiteral("mail.test")));
    EXPECT_EQ(m_dialogs, 1);
    // From here a dialog would be cancelled, so a successful connection proves that the stored
    // decision was used.
    m_answer = Answer::Cancel;
    EXPECT_TRUE(connect(server, QStringLiteral("mail.test")));
    EXPECT_EQ(m_dialogs, 1) << "remembered: no second question";

    EXPECT_FALSE(connect(server, QStringLiteral("other.test")));
    EXPECT_EQ(m_dialogs, 2) << "another server name is asked about";

    TLSServer otherLeaf(selfSigned());
    EXPECT_FALSE(connect(otherLeaf, QStringLiteral("mail.test")));
    EXPECT_EQ(m_dialogs, 3) << "another certificate for the same server is asked about";
    // The decision is filed under the host name together with the SHA-256 of the leaf's DER bytes,
    // which is why neither another name nor another leaf finds it.
    EXPECT_EQ(m_store->decision(QStringLiteral("mail.test"),
                                ZCertificateTrust::sha256(leaf.certificateDER())),
              ZCertificateTrustStore::Decision::Trust);
}

TEST_F(ZCertificateTrustPanelTest, NeverTrustRefusesWithoutAsking)
{
    TLSServer server(selfSigned());
    m_answer = Answer::NeverTrust;
    EXPECT_FALSE(connect(server, QStringLiteral("mail.test")));
    // If the panel asked again, this answer would let the connection through, so the second
    // refusal must come from the stored decision.
    m_answer = Answer::AlwaysTrust;
    EXPECT_FALSE(connect(server, QStringLiteral("mail.test")));
    EXPECT_EQ(m_dialogs, 1);
}
