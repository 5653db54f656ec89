/*
 * Runs the IMAP store against a live Dovecot server and checks what both sides saw. One server is
 * started for the suite, and its certificate anchors are installed as the shared trust around each
 * test. A test builds its own store from a URL, sets its options, connects, works and closes. The
 * results are then read from the store, from the captured protocol trace, from the server's log or
 * from posted notifications.
 */
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZNet/ZCertificateTrust.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
const QString host = QStringLiteral("127.0.0.1");

// The server lives in a static pointer from before the first test until after the last, so mail
// and log lines left by one test are there for the next. Tests that count things must clear the
// mail or mark the log first.
class ZIMAPDovecot : public ::testing::Test {
protected:
    static void SetUpTestSuite() { s_server = new ZDovecotServer(); }
    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure here keeps the test body from running against a server that did not
        // start.
        ASSERT_TRUE(s_server->isRunning()) << s_server->failure().toStdString();
        ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(nullptr, s_server->anchorsPath()));
    }
    // The trust is shared beyond this fixture, so it is put back for whatever runs next.
    void TearDown() override { ZCertificateTrust::setShared(nullptr); }

    static std::shared_ptr<ZIMAPStore> store(const QString &scheme, quint16 port, const QString &password)
    {
        // The first arg() fills %1 to %3 in one pass, the second puts the port into %4. The
        // password goes in as it is, so it must not hold characters that have a meaning in a URL,
        // such as '@'.
        return ZIMAPStore::storeWithSession(
            nullptr, ZURL::fromString(QStringLiteral("%1://alice:%2@%3:%4").arg(scheme, password, host).arg(port)));
    }

    // The command lines the client wrote, as the trace shows them.
    static QStringList commands(const ZLogCapture &log)
    {
        // The client's tag also starts the server's final reply, so the lookahead drops those:
        // "A0004 NOOP" is kept, "A0004 OK ..." is not. Without the multiline option ^ and $ would
        // match just at the ends of the joined log.
        static const QRegularExpression command(QStringLiteral("^A\\d{4} (?!(?:OK|NO|BAD) )\\S.*$"),
                                                QRegularExpression::MultilineOption);
        QStringList lines;
        auto it = command.globalMatch(log.lines().join(QLatin1Char('\n')));
        while (it.hasNext())
            lines << it.next().captured().trimmed();
        return lines;
    }

    static ZDovecotServer *s_server;
};
ZDovecotServer *ZIMAPDovecot::s_server = nullptr;
} // namespace

TEST_F(ZIMAPDovecot, STARTTLSLoginNamespacesAndKeepAlive)
{
    ZLogCapture log;
    auto s = store(QStringLiteral("imap"), s_server->imapPort(), QStringLiteral("secret1"));
    s->setSSLType(2);
    // Has to come before connect(), or the list below would miss the commands from A0000 on.
    s->setTrace(true);
    s->connect();
    auto p = s->imapProtocol();
    ASSERT_TRUE(p);
    EXPECT_TRUE(p->isSecure());
    EXPECT_TRUE(p->supportsUIDPLUS()) << "the capabilities after login";
    EXPECT_TRUE(p->supportsNamespace());

    const auto personal = s->personalNamespaceFolders();
    ASSERT_EQ(personal.size(), 1);
    EXPECT_EQ(personal[0], s->defaultFolder()) << "Dovecot's personal namespace has no prefix";

    // With no time allowed to pass, isConnected() asks the server instead of relying on earlier
    // traffic; this is the NOOP in the list below.
    s->setKeepAliveTimeout(0);
    EXPECT_TRUE(s->isConnected());
    s->close();
    // CAPABILITY is sent again after STARTTLS, since what was announced in the clear no longer
    // counts. None follows AUTHENTICATE, so the capabilities checked above came with the login's
    // own reply.
    EXPECT_EQ(commands(log), (QStringList{"A0000 STARTTLS", "A0001 CAPABILITY", "A0002 AUTHENTICATE PLAIN",
                                          "A0003 NAMESPACE", "A0004 NOOP", "A0005 LOGOUT"}))
        << "the greeting carried capabilities: no CAPABILITY before STARTTLS";
    EXPECT_TRUE(log.contains(QStringLiteral("[credentials hidden]")));
    EXPECT_FALSE(log.lines().join(QLatin1Char('\n')).contains(QStringLiteral("secret1")));
}

TEST_F(ZIMAPDovecot, ImplicitTLSWrongPasswordAndClearText)
{
    auto secure = store(QStringLiteral("imaps"), s_server->imapsPort(), QStringLiteral("secret1"));
    EXPECT_EQ(secure->SSLType(), 1);
    secure->connect();
    EXPECT_TRUE(secure->imapProtocol()->isSecure());
    secure->close();

    QString reason;
    auto wrong = store(QStringLiteral("IMAPS"), s_server->imapsPort(), QStringLiteral("wrong"));
    // Taken before the attempt, so that failures logged earlier on the shared server are not
    // counted.
    const qsizetype mark = s_server->logMark();
    EXPECT_EQ(zRaisedName([&] { wrong->connect(); }, &reason), ZAuthenticateFailedException);
    EXPECT_EQ(reason, QStringLiteral("Failed in authentication for user \"alice\" on \"127.0.0.1\": "
                                     "Authentication failed."));
    // PLAIN, LOGIN and the LOGIN command are all offered: the refused
    // credentials end it after the first.
    EXPECT_EQ(s_server->failedAuthentications(mark), 1) << s_server->log().mid(mark).toStdString();

    auto plain = store(QStringLiteral("imap"), s_server->imapPort(), QStringLiteral("secret1"));
    EXPECT_EQ(zRaisedName([&] { plain->connect(); }), ZAuthNotSupportedException)
        << "no password in the clear unless the account allows it";
    // The same store is used again: a refused connect must leave it able to connect once the
    // setting changes.
    plain->setAllowsClearTextLogin(true);
    plain->connect();
    EXPECT_FALSE(plain->imapProtocol()->isSecure());
    plain->close();
}

TEST_F(ZIMAPDovecot, FoldersAreCreatedRenamedSubscribedAndDeleted)
{
    // The child count and the list of notifications below hold only if the account starts without
    // folders.
    ASSERT_TRUE(s_server->clearMail(QStringLiteral("alice")));
    ZLogCapture log;
    auto s = store(QStringLiteral("imaps"), s_server->imapsPort(), QStringLiteral("secret1"));
    s->setTrace(true);
    s->connect();
    QStringList posted;
    // The address of the list serves as the observer's identity, and the handler keeps a reference
    // to the list. The observer must therefore be removed before the list goes out of scope.
    for (const QString &name : {ZStoreFolderDidCreateNotification, ZStoreFolderDidDeleteNotification,
                                ZStoreFolderDidRenameNotification})
        ZNotificationCenter::defaultCenter().addObserver(&posted, name, s.get(),
                                                         [&posted](const ZNotification &n) { posted << n.name(); });

    auto a = s->folderForName(QStringLiteral("a"), ZIMAPFolder::unknownSeparator);
    EXPECT_TRUE(a->createWithType(ZFolder::HoldsFolders));
    // The name is relative to the parent: "box" under "a" becomes "a/box", with the delimiter
    // learnt from the server.
    auto child = std::static_pointer_cast<ZIMAPFolder>(a->folderForName(QStringLiteral("box")));
    EXPECT_TRUE(child->createWithType(ZFolder::HoldsMessages));
    EXPECT_EQ(child->messageCount(), 0);
    const ZFolderList children = a->folders();
    ASSERT_EQ(children.size(), 1);
    EXPECT_EQ(children[0]->fullName(), QStringLiteral("a/box"));

    child->setSubscribed(true);
    EXPECT_TRUE(child->isSubscribed());
    child->setSubscribed(false);
    EXPECT_FALSE(child->isSubscribed());

    // The target is a folder object for a name that does not exist yet; the rename makes it exist.
    auto renamed = s->folderForName(QStringLiteral("a/crate"), ZIMAPFolder::unknownSeparator);
    EXPECT_TRUE(child->renameTo(renamed));
    EXPECT_TRUE(renamed->exists());
    EXPECT_FALSE(s->folderForName(QStringLiteral("a/box"), ZIMAPFolder::unknownSeparator)->exists());
    // The argument takes the subfolders along, so "a/crate" goes too and two deletions are posted.
    EXPECT_TRUE(a->deleteFolder(true));
    EXPECT_FALSE(s->folderForName(QStringLiteral("a/crate"), ZIMAPFolder::unknownSeparator)->exists());
    s->close();
    ZNotificationCenter::defaultCenter().removeObserver(&posted);

    EXPECT_TRUE(log.contains(QStringLiteral("CREATE a/"))) << "a folders-only mailbox is created with the delimiter";
    EXPECT_EQ(posted, (QStringList{ZStoreFolderDidCreateNotification, ZStoreFolderDidCreateNotification,
                                   ZStoreFolderDidRenameNotification, ZStoreFolderDidDeleteNotification,
                                   ZStoreFolderDidDeleteNotification}));
}
