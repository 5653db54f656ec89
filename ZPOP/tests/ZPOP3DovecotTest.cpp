/*
 * Runs ZPOP3Protocol directly, and ZPOP3Store through its INBOX folder, against a Dovecot server
 * started once for the suite. Before a test the fixture installs a certificate trust built from
 * the server's anchors, empties alice's mailbox and delivers the same three messages, so one
 * test's deletions do not reach the next. Protocol tests follow the POP3 order: connect, upgrade
 * with STLS if wanted, log in, run commands, then quit, which is what makes deletions last.
 * Expected sizes and bodies come from the shared messages array.
 */
#include "Platform/core/ZURL.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolder.h"
#include "ZNet/ZCertificateTrust.h"
#include "ZPOP/protocol/ZPOP3Protocol.h"
#include "ZPOP/store/ZPOP3Folder.h"
#include "ZPOP/store/ZPOP3Message.h"
#include "ZPOP/store/ZPOP3Store.h"

#include <gtest/gtest.h>

namespace {
const QString alice = QStringLiteral("alice");
const QString password = QStringLiteral("secret1");
const QString host = QStringLiteral("127.0.0.1");

// Three messages in alice's INBOX; the second has lines that go out stuffed.
const QByteArray messages[] = {
    "From: a@example.org\r\nSubject: one\r\n\r\nfirst body\r\n",
    "From: b@example.org\r\nSubject: two\r\n\r\n.\r\n..two dots\r\n.one dot\r\n\r\nend\r\n",
    "From: c@example.org\r\nSubject: three\r\n\r\nthird body\r\n",
};

class ZPOP3Dovecot : public ::testing::Test {
protected:
    // One server serves the whole suite, so its mail and log outlive a single test: SetUp resets
    // the mail, and the test that counts failed logins starts from a log mark.
    static void SetUpTestSuite() { s_server = new ZDovecotServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs against a
        // server that did not start.
        ASSERT_TRUE(s_server->isRunning()) << s_server->failure().toStdString();
        ZCertificateTrust::setShared(
            std::make_shared<ZCertificateTrust>(nullptr, s_server->anchorsPath()));
        ASSERT_TRUE(s_server->clearMail(alice));
        // Delivery order fixes the numbering the tests rely on: messages[i] is POP3 message i + 1.
        for (const QByteArray &m : messages)
            ASSERT_TRUE(s_server->addMessage(alice, m));
    }
    void TearDown() override { ZCertificateTrust::setShared(nullptr); }

    // Logged in over the given TLS type: 1 on the TLS port, 2 with STLS.
    static std::shared_ptr<ZPOP3Protocol> loggedIn(qint64 sslType)
    {
        auto p = std::make_shared<ZPOP3Protocol>();
        p->connectToHostName(host, sslType == 1 ? s_server->pop3sPort() : s_server->pop3Port(),
                             sslType, true, true, false);
        // STLS has to come before USER: on a plain connection user() raises
        // ZAuthNotSupportedException unless clear-text login was allowed.
        if (sslType == 2) p->stls(true, host);
        p->user(alice);
        p->pass(password);
        return p;
    }

    static ZDovecotServer *s_server;
};
ZDovecotServer *ZPOP3Dovecot::s_server = nullptr;
} // namespace

TEST_F(ZPOP3Dovecot, ReadsTheMaildropAfterSTLS)
{
    auto p = loggedIn(2);
    EXPECT_TRUE(p->isSecure());
    const auto stat = p->stat();
    qint64 total = 0;
    // The sizes are 49, 69 and 51 bytes, so STAT must report 169; the dots added in transit are
    // not counted.
    for (const QByteArray &m : messages)
        total += m.size();
    EXPECT_EQ(stat->numberOfMessages(), 3);
    EXPECT_EQ(stat->totalSize(), total);

    const ZPOP3ListInfoList list = p->list();
    ASSERT_EQ(list.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list[i]->messageNumber(), i + 1);
        EXPECT_EQ(list[i]->size(), messages[i].size());
    }
    const ZPOP3UIDInfoList uids = p->uidl();
    ASSERT_EQ(uids.size(), 3);
    EXPECT_NE(uids[0]->UID(), uids[1]->UID());
    EXPECT_NE(uids[1]->UID(), uids[2]->UID());
    EXPECT_EQ(p->uidlWithMessageNumber(2)->UID(), uids[1]->UID());

    EXPECT_EQ(p->topWithMessageNumber(2, 0),
              QByteArray("From: b@example.org\r\nSubject: two\r\n\r\n"));
    // Lines starting with a dot travel with one more in front: ".one dot" arrives as "..one dot"
    // and must lose exactly one dot again.
    EXPECT_EQ(p->retrWithMessageNumber(2), messages[1]);
    p->quit();
}

TEST_F(ZPOP3Dovecot, DeletingTwoMessagesThenQuitLeavesOne)
{
    auto p = loggedIn(2);
    const ZPOP3UIDInfoList before = p->uidl();
    ASSERT_EQ(before.size(), 3);
    p->deleWithMessageNumber(1);
    // Deleting message 1 does not renumber the rest of the session, so the third message is still
    // number 3.
    p->deleWithMessageNumber(3);
    EXPECT_EQ(p->stat()->numberOfMessages(), 1) << "DELE hides the messages at once";
    p->quit();

    // Removal takes effect at QUIT, and a new session numbers from 1 again. The survivor was
    // message 2 and is now message 1, so its UID is what identifies it across sessions.
    p = loggedIn(2);
    const ZPOP3UIDInfoList after = p->uidl();
    ASSERT_EQ(after.size(), 1);
    EXPECT_EQ(after[0]->UID(), before[1]->UID());
    EXPECT_EQ(p->retrWithMessageNumber(1), messages[1]);
    p->quit();
}

TEST_F(ZPOP3Dovecot, ImplicitTLSAndAPOP)
{
    auto p = std::make_shared<ZPOP3Protocol>();
    p->connectToHostName(host, s_server->pop3sPort(), 1, true, true, false);
    EXPECT_TRUE(p->isSecure());
    ASSERT_TRUE(p->supportsAPOP()) << "Dovecot's stamp is a well-formed msg-id";
    QString reason;
    try {
        p->apop(alice, QStringLiteral("wrong"));
        ADD_FAILURE() << "a wrong password logged in";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZProtocolCommandFailedException);
        EXPECT_EQ(e.reason(), QStringLiteral("-ERR [AUTH] Authentication failed."));
    }
    p->quit();

    p = std::make_shared<ZPOP3Protocol>();
    p->connectToHostName(host, s_server->pop3sPort(), 1, true, true, false);
    p->apop(alice, password);
    EXPECT_EQ(p->stat()->numberOfMessages(), 3);
    p->quit();
}

TEST_F(ZPOP3Dovecot, AWrongPasswordCostsOneFailedLogin)
{
    for (const bool apop : {false, true}) {
        SCOPED_TRACE(apop ? "APOP" : "USER and PASS");
        auto store = ZPOP3Store::storeWithSession(
            nullptr, ZURL::fromString(QStringLiteral("pops://alice@%1:%2").arg(host).arg(s_server->pop3sPort())));
        store->setPassword(QStringLiteral("wrong"));
        store->setUsesAPOP(apop);
        // Taken before the store connects, so that only failures of this attempt are counted.
        const qsizetype mark = s_server->logMark();
        QString reason;
        // The store turns the protocol's command failure into an authentication failure and puts
        // user and host in front of the server's line.
        EXPECT_EQ(zRaisedName([&] { store->connect(); }, &reason), ZAuthenticateFailedException);
        EXPECT_EQ(reason, QStringLiteral("Failed in authentication for user \"alice\" on \"127.0.0.1\": "
                                         "-ERR [AUTH] Authentication failed."));
        // Exactly one failure means the store did not try the wrong password again or by the other
        // login method.
        EXPECT_EQ(s_server->failedAuthentications(mark), 1) << s_server->log().mid(mark).toStdString();
    }
}

TEST_F(ZPOP3Dovecot, PlainConnectionLogsInOnlyWhenClearTextIsAllowed)
{
    auto p = std::make_shared<ZPOP3Protocol>();
    p->connectToHostName(host, s_server->pop3Port(), 0, true, true, false);
    EXPECT_FALSE(p->isSecure());
    try {
        p->user(alice);
        ADD_FAILURE() << "USER went out in clear text";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZAuthNotSupportedException);
    }
    // The refusal came before USER was sent, so the same connection can log in once consent is
    // given.
    p->setAllowsClearTextLogin(true);
    p->user(alice);
    p->pass(password);
    EXPECT_EQ(p->stat()->numberOfMessages(), 3);
    p->quit();
}

TEST_F(ZPOP3Dovecot, StoreReadsAndDeletesThroughItsInbox)
{
    const auto open = [] {
        auto store = ZPOP3Store::storeWithSession(
            nullptr,
            ZURL::fromString(QStringLiteral("pop://alice@127.0.0.1:%1").arg(s_server->pop3Port())));
        store->setPassword(password);
        store->setSSLType(2);
        store->connect();
        return store;
    };
    auto store = open();
    auto inbox = std::dynamic_pointer_cast<ZPOP3Folder>(store->folderForName(ZPOP3InboxName));
    inbox->openWithMode(1);
    ZMessageList all = inbox->messages();
    ASSERT_EQ(all.size(), 3);
    const auto second = std::static_pointer_cast<ZPOP3Message>(all[1]);
    EXPECT_EQ(second->subject(), QStringLiteral("two"));
    EXPECT_EQ(second->size(), messages[1].size());
    EXPECT_EQ(second->data(), messages[1]) << "written back as read";
    const QString kept = second->UID();
    all[0]->addSystemFlags(ZFlags::Deleted);
    all[2]->addSystemFlags(ZFlags::Deleted);
    inbox->close(true);
    // The flags set above reach the mailbox only through QUIT, which closing the store sends, so
    // this has to come before the second open() for that session to count one message.
    store->close();

    store = open();
    inbox = std::dynamic_pointer_cast<ZPOP3Folder>(store->folderForName(ZPOP3InboxName));
    inbox->openWithMode(0);
    ASSERT_EQ(inbox->messageCount(), 1);
    EXPECT_EQ(std::static_pointer_cast<ZPOP3Message>(inbox->messages()[0])->UID(), kept);
    inbox->close(false);
    store->close();
}
