// Accounts against real servers: the private Dovecot (POP3) for the stores
// and the password prompt, the SMTP sink for the outgoing servers.
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZSMTPSink.h"
#include "TestSupport/ZTestCertificates.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZAccountsTestSupport.h"
#include "ZMessage/service/ZMessagingExceptions.h"
#include "ZMessage/service/ZProtocol.h"
#include "ZNet/ZCertificateTrust.h"
#include "ZPOP/store/ZPOP3Store.h"
#include "ZSMTP/transport/ZSMTPRawMessage.h"
#include "ZSMTP/transport/ZSMTPTransport.h"

#include <QJsonArray>

namespace {
const QString popUser = QStringLiteral("test@example.org");
const QString popPassword = QStringLiteral("a:b/c@d");
const QString host = QStringLiteral("127.0.0.1");
constexpr double protocolTimeoutSeconds = 20;

class ZAccountsPOP3 : public ZAccountsTest {
protected:
    static void SetUpTestSuite() { s_server = new ZDovecotServer({{popUser, popPassword}}); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        ASSERT_TRUE(s_server->isRunning()) << s_server->failure().toStdString();
        defaults().setObject(protocolTimeoutSeconds, ZProtocolTimeout);
        ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(nullptr, s_server->anchorsPath()));
    }
    void TearDown() override
    {
        ZCertificateTrust::setShared(nullptr);
        ZAccountsTest::TearDown();
    }

    // A POP3 account of the manager for the server, STLS, certificate checked.
    static std::shared_ptr<ZPOP3Account> account(bool savesPassword)
    {
        auto a = std::make_shared<ZPOP3Account>(QVariantMap{
            {QStringLiteral("Name"), QStringLiteral("Dovecot")},
            {QStringLiteral("Receiving"),
             QVariantMap{{QStringLiteral("HostName"), host},
                         {QStringLiteral("UserName"), popUser},
                         {QStringLiteral("Port"), s_server->pop3Port()},
                         {QStringLiteral("SSLType"), 2},
                         {QStringLiteral("SavePassword"), savesPassword}}}});
        ZAccountManager::sharedAccountManager()->addAccount(a);
        return a;
    }

    static ZDovecotServer *s_server;
};
ZDovecotServer *ZAccountsPOP3::s_server = nullptr;

} // namespace

TEST_F(ZAccountsPOP3, StoreFromTheSettingsLogsInWithAnEncodedUserAndPassword)
{
    auto pop = account(false);
    pop->receivingProperty()->setPassword(popPassword);
    auto store = pop->POP3Store();
    EXPECT_TRUE(store->verifiesCertificate());
    store->connect();
    EXPECT_TRUE(store->isConnected());
    EXPECT_EQ(store->userName(), popUser);
    EXPECT_EQ(store->stat()->numberOfMessages(), 0);
    store->close();
}

TEST_F(ZAccountsPOP3, PromptedPasswordIsKeptOnlyOnceItLoggedIn)
{
    auto pop = account(true);
    auto asker = std::make_shared<ZListAuthenticator>(
        popUser, std::deque<QString>{QStringLiteral("wrong"), popPassword}, true);
    ZAuthenticator::setDefaultAuthenticator(asker);

    auto first = pop->POP3Store();
    QString reason;
    EXPECT_EQ(zRaisedName([&] { first->connect(); }, &reason), ZAuthenticateFailedException);
    EXPECT_TRUE(reason.contains(QStringLiteral("Authentication failed"))) << reason.toStdString();
    EXPECT_TRUE(pop->receivingProperty()->password().isNull()) << "a refused password is not kept";
    const QString item = QStringLiteral("pop://test%40example.org@127.0.0.1:%1").arg(s_server->pop3Port());
    EXPECT_TRUE(itemPassword(item).isNull());

    auto second = pop->POP3Store();
    second->connect();
    EXPECT_TRUE(second->isConnected());
    second->close();
    EXPECT_EQ(asker->prompts, 2) << "the next look-up asked again";
    EXPECT_EQ(asker->titles.value(0), QStringLiteral("[Dovecot] Please enter the password."));
    EXPECT_EQ(itemPassword(item), popPassword) << "kept in the keychain after the list was saved";
    EXPECT_EQ(pop->receivingProperty()->password(), popPassword);

    // A third store takes the kept password without asking.
    auto third = pop->POP3Store();
    third->connect();
    third->close();
    EXPECT_EQ(asker->prompts, 2);
}

namespace {

class ZAccountsSMTP : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        defaults().setObject(protocolTimeoutSeconds, ZProtocolTimeout);
        ZTestCertificateSpec rootSpec;
        rootSpec.commonName = QStringLiteral("Ostrel Accounts Test Root");
        rootSpec.isCA = true;
        m_root = ZTestIdentity::make(rootSpec);
        ZTestCertificateSpec leafSpec;
        leafSpec.commonName = host;
        leafSpec.ipAddresses = {host};
        m_leaf = ZTestIdentity::make(leafSpec, &m_root);
        ASSERT_TRUE(m_root.writeCertificatePEM(m_anchors.filePath(QStringLiteral("anchors.pem"))));
        ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(
            nullptr, m_anchors.filePath(QStringLiteral("anchors.pem"))));
        m_sink = std::make_unique<ZSMTPSink>(m_leaf);
        ASSERT_TRUE(m_sink->isRunning()) << m_sink->output().toStdString();
    }
    void TearDown() override
    {
        m_sink.reset();
        ZCertificateTrust::setShared(nullptr);
        ZAccountsTest::TearDown();
    }

    // Sends one message through the account's server; the sink's record.
    QJsonObject send(const std::shared_ptr<ZMailAccount> &account, int n)
    {
        auto transport = account->SMTPTransport();
        EXPECT_TRUE(transport);
        if (!transport) return {};
        transport->connect();
        ZSMTPEnvelope envelope;
        envelope.setSender({ZInetAddress::initMailboxWithAddrSpec(QStringLiteral("alice@example.org"), QString())});
        envelope.setAddresses({ZInetAddress::initMailboxWithAddrSpec(QStringLiteral("bob@example.org"), QString())});
        transport->sendEnvelope(envelope, ZSMTPRawMessage(QByteArray("Subject: hi\r\n\r\nbody\r\n")));
        transport->close();
        QJsonObject record;
        QByteArray data;
        EXPECT_TRUE(m_sink->message(n, &record, &data)) << m_sink->output().toStdString();
        return record;
    }

    ZTempDir m_anchors;
    ZTestIdentity m_root;
    ZTestIdentity m_leaf;
    std::unique_ptr<ZSMTPSink> m_sink;
};

QString joined(const QJsonValue &array)
{
    QStringList out;
    for (const QJsonValue &v : array.toArray())
        out << v.toString();
    return out.join(QLatin1Char(' '));
}

} // namespace

TEST_F(ZAccountsSMTP, ServerAuthenticatesAndAsksForDeliveryStatusOnlyWhenSet)
{
    auto servers = ZSMTPServerManager::sharedSMTPServerManager();
    auto server = std::make_shared<ZSMTPServer>();
    server->setHostName(host);
    server->setPort(m_sink->startTLSPort());
    server->setSSLType(2);
    server->setAuthType(2);
    server->setUsesSameSettingsAsReceiving(false);
    server->setUserName(QStringLiteral("alice"));
    server->setPassword(QStringLiteral("secret1"));
    servers->addSMTPServer(server);
    auto account = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Out")}});
    account->setSMTPServer(server);
    ZAccountManager::sharedAccountManager()->addAccount(account);

    server->setNotifyOptions(1);
    const QJsonObject plain = send(account, 1);
    EXPECT_EQ(plain.value(QStringLiteral("auth")).toString(), QStringLiteral("alice"));
    EXPECT_TRUE(plain.value(QStringLiteral("tls")).toBool());
    EXPECT_FALSE(joined(plain.value(QStringLiteral("mail_options"))).contains(QStringLiteral("RET")));
    EXPECT_FALSE(joined(plain.value(QStringLiteral("rcpt_options"))).contains(QStringLiteral("NOTIFY")));

    server->setCertifiesDelivery(true);
    const QJsonObject certified = send(account, 2);
    EXPECT_TRUE(joined(certified.value(QStringLiteral("mail_options"))).contains(QStringLiteral("RET=HDRS")));
    EXPECT_TRUE(joined(certified.value(QStringLiteral("rcpt_options"))).contains(QStringLiteral("NOTIFY=SUCCESS")));
}
