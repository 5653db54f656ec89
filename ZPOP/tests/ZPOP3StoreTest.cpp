/*
 * Runs the POP3 store and its INBOX against a local server that follows a script, where "C:" lines
 * are the commands expected from the client and "S:" lines the answers. A test joins the login,
 * folder and quit parts into one dialogue, drives the store through it and lets finish() tell
 * whether the dialogue went as written. The script is therefore an assertion too: an extra,
 * missing or reordered command fails the test. Closing the store sends QUIT, so it has to come
 * before finish() where the script ends with that command.
 */
#include "ZPOP/store/ZPOP3Store.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "TestSupport/ZTestExceptions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/service/ZSession.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZPOP/store/ZPOP3Folder.h"
#include "ZPOP/store/ZPOP3Message.h"

#include <gtest/gtest.h>

namespace {
// Answers password prompts with a fixed answer (none: cancel).
class ZPOP3TestSession : public ZObject, public ZSession {
public:
    // Shared by the blocks of a test, which replace it between connections.
    std::shared_ptr<ZPasswordInfo> answer;
    QStringList prompts;
    // Counts how often the store hands a password back to be remembered.
    int kept = 0;
    // Knows no password beforehand, which leaves the store no choice but to prompt.
    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &) override { return nullptr; }
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &, const QString &message,
                                                             bool) override
    {
        prompts << message;
        // Cancelling is an exception and not a null result; connect() lets it through under the
        // same name.
        if (!answer) throw ZException(ZUserAbortException, QStringLiteral("cancelled"));
        return answer;
    }
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &, const ZURL &) override { ++kept; }
};

// The name and password here have to match the URL and the default password used by store() below,
// or the scripted USER and PASS lines will not be met.
const QStringList login = {"S: +OK ready", "C: USER alice", "S: +OK", "C: PASS secret1",
                           "S: +OK in"};
const QStringList quit = {"C: QUIT", "S: +OK bye"};

// Makes a store for the scripted server without connecting it, so a test can still change
// settings. A null password makes the store ask the session; without a session there is nobody to
// ask.
std::shared_ptr<ZPOP3Store> store(quint16 port, const std::shared_ptr<ZSession> &session = nullptr,
                                  const QString &password = QStringLiteral("secret1"))
{
    // User and host are taken from this URL and turn up again in the USER command, the prompt and
    // the error texts.
    auto s = ZPOP3Store::storeWithSession(
        session, ZURL::fromString(QStringLiteral("pop://alice@127.0.0.1:%1").arg(port)));
    s->setPassword(password);
    // The scripted server speaks plain text, so USER and PASS need this permission.
    s->setAllowsClearTextLogin(true);
    return s;
}

// The cast gives null if the store returns no folder or one of another class. It relies on INBOX
// being found in any letter case.
std::shared_ptr<ZPOP3Folder> inbox(const std::shared_ptr<ZPOP3Store> &s)
{
    return std::dynamic_pointer_cast<ZPOP3Folder>(s->folderForName(QStringLiteral("inbox")));
}

// Records the folder notifications of one folder.
struct ZFolderRecorder {
    // Observes one folder object, so notifications of other folders do not show up in names. The
    // callback captures this, which ties the registration to the address of the recorder.
    explicit ZFolderRecorder(const ZObject *folder)
    {
        for (const QString &name : {ZFolderDidOpenNotification, ZFolderDidCloseNotification,
                                    ZFolderDidRemoveMessagesNotification})
            ZNotificationCenter::defaultCenter().addObserver(
                this, name, folder, [this](const ZNotification &n) { names << n.name(); });
    }
    // Without this the notification center would keep a callback into a destroyed recorder.
    ~ZFolderRecorder() { ZNotificationCenter::defaultCenter().removeObserver(this); }
    QStringList names;
};

// Keeps the order of the list, so comparisons with it check the order of messages as well as their
// presence.
QList<qint64> numbers(const ZMessageList &messages)
{
    QList<qint64> list;
    for (const auto &m : messages)
        list << m->messageNumber();
    return list;
}
} // namespace

TEST(ZPOP3Store, NamesItsTwoFolders)
{
    const auto s = store(1); // never connected
    EXPECT_EQ(s->folderForName(QStringLiteral("inbox"))->fullName(), QStringLiteral("INBOX"));
    // The pointers are equal: different spellings give one and the same folder object, so its
    // state cannot split in two.
    EXPECT_EQ(s->folderForName(QStringLiteral("INBOX")), s->folderForName(QStringLiteral("Inbox")));
    EXPECT_FALSE(s->folderForName(QStringLiteral("Trash")));
    EXPECT_FALSE(s->folderForName(QString()));
    const auto root = s->defaultFolder();
    EXPECT_EQ(root->fullName(), QString(""));
    // INBOX is the single child of the root, whatever the pattern would otherwise match.
    EXPECT_EQ(root->foldersWithPattern(QStringLiteral("*")).size(), 1);
    EXPECT_EQ(inbox(s)->parentFolder(), root);
    // The root holds no messages and INBOX cannot be created. Both calls are treated as
    // programming errors and raise at once, without a connection.
    EXPECT_EQ(zRaisedName([&] { root->openWithMode(0); }), NSInternalInconsistencyException);
    EXPECT_EQ(zRaisedName([&] { inbox(s)->createWithType(1); }), NSInternalInconsistencyException);
    // A folder that is not open reports -1, which keeps "unknown" apart from an empty maildrop.
    EXPECT_EQ(inbox(s)->messageCount(), -1);
}

// STAT decides how opening goes on. A count of 0 ends it, a missing count leaves the counting to
// LIST, and a refused UIDL costs the UIDs but not the folder.
TEST(ZPOP3Store, OpensTheMaildropAsTheServerDescribesIt)
{
    struct Case {
        const char *name;
        QStringList dialogue;
        QList<qint64> numbers;
        QStringList UIDs;
        bool logsUIDL;
    } cases[] = {
        {"an empty maildrop sends neither LIST nor UIDL", {"C: STAT", "S: +OK 0 0"}, {}, {}, false},
        {"STAT without a count: LIST counts",
         {"C: STAT", "S: +OK", "C: LIST", "S: +OK", "S: 1 10", "S: 2 20", "S: .", "C: UIDL",
          "S: +OK", "S: 1 u1", "S: 2 u2", "S: ."},
         {1, 2},
         {"u1", "u2"},
         false},
        {"no UIDL: no UIDs, one log line",
         {"C: STAT", "S: +OK 2 30", "C: LIST", "S: +OK", "S: 1 10", "S: 2 20", "S: .", "C: UIDL",
          "S: -ERR not here"},
         {1, 2},
         {QString(), QString()},
         true},
        {"numbering with a gap",
         {"C: STAT", "S: +OK 3 30", "C: LIST", "S: +OK", "S: 1 10", "S: 2 20", "S: 4 -5", "S: .",
          "C: UIDL", "S: +OK", "S: 4 u4", "S: 1 u1", "S: 2 u2", "S: ."},
         {1, 2, 4},
         {"u1", "u2", "u4"},
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The same login and quit frame every case, so a case lists just the commands that opening
        // the folder sends.
        ZScriptedServer server(login + c.dialogue + quit);
        const auto s = store(server.port());
        s->connect();
        const auto folder = inbox(s);
        // Registered before opening, so that the open notification itself is recorded.
        ZFolderRecorder recorder(folder.get());
        ZLogCapture log;
        folder->openWithMode(0);
        EXPECT_EQ(recorder.names, QStringList{ZFolderDidOpenNotification});
        EXPECT_EQ(numbers(folder->messages()), c.numbers);
        QStringList UIDs;
        for (const auto &m : folder->messages())
            UIDs << std::static_pointer_cast<ZPOP3Message>(m)->UID();
        // In the case with a gap the server sends the UIDs in the order 4, 1, 2. The result is
        // still u1, u2, u4, because they are matched by message number and not by position.
        EXPECT_EQ(UIDs, c.UIDs);
        // The refusal text of the server has to reach the log, since opening succeeds and nobody
        // is told otherwise.
        EXPECT_EQ(log.contains("not here"), c.logsUIDL);
        // POP3 has no read state to ask for, so the count stays unknown even in an open folder.
        EXPECT_EQ(folder->unreadMessageCount(), -1);
        if (c.numbers.isEmpty()) {
            EXPECT_TRUE(folder->listInfos().isEmpty());
            EXPECT_TRUE(folder->UIDInfos().isEmpty());
        }
        // Number and index part ways here: the numbers are 1, 2, 4, so message 4 sits at index 2
        // and number 3 finds nothing.
        if (c.numbers.contains(4)) {
            EXPECT_EQ(folder->messageWithMessageNumber(4), folder->messages().at(2));
            // LIST gave this message the size -5. A negative size becomes the largest value
            // instead of passing for a small message.
            EXPECT_EQ(folder->messageWithMessageNumber(4)->size(),
                      std::numeric_limits<qint64>::max());
            // No message has the number 3 passed here, so it is the UID that finds message 1.
            EXPECT_EQ(folder->messageWithUID(QStringLiteral("u1"), 3), folder->messages().at(0));
            EXPECT_FALSE(folder->messageWithMessageNumber(3));
        }
        // Opening an open folder is a programming error. It raises without sending a command,
        // since the script has none at this point.
        EXPECT_EQ(zRaisedName([&] { folder->openWithMode(0); }), NSInternalInconsistencyException);
        folder->close(true); // read-only: no expunge
        EXPECT_EQ(recorder.names,
                  (QStringList{ZFolderDidOpenNotification, ZFolderDidCloseNotification}));
        s->close();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

// Two expunges in one session: the first is given a list of messages, the second covers the
// folder. POP3 numbers stay fixed until the session ends, so later commands go on using the
// numbers from LIST.
TEST(ZPOP3Store, ExpungesWithDELEInNumberOrder)
{
    // UIDL is refused to keep the script short; deleting works by number and needs no UIDs.
    const QStringList open = {"C: STAT", "S: +OK 5 50", "C: LIST", "S: +OK",
                              "S: 1 10", "S: 2 10",     "S: 3 10", "S: 4 10",
                              "S: 5 10", "S: .",        "C: UIDL", "S: -ERR no"};
    ZScriptedServer server(
        login + open +
        QStringList{"C: DELE 2", "S: +OK", "C: DELE 5", "S: +OK", "C: DELE 3", "S: +OK"} + quit);
    const auto s = store(server.port());
    s->connect();
    const auto folder = inbox(s);
    // Mode 1 opens for writing. The tests that pass 0 open read-only, where nothing is expunged.
    folder->openWithMode(1);
    // A copy, so all[n] goes on meaning message n + 1 after the folder has dropped some of its
    // own.
    const ZMessageList all = folder->messages();
    all[4]->addSystemFlags(ZFlags::Deleted);
    all[1]->addSystemFlags(ZFlags::Deleted);
    all[0]->addSystemFlags(ZFlags::Seen); // not deleted: stays
    // Made after opening, so the open notification is not in the list.
    ZFolderRecorder recorder(folder.get());
    // The messages are passed as 5, 2, 1. The server sees DELE 2 and then DELE 5, the result has
    // the same order, and message 1 is passed over because it lacks the Deleted flag.
    EXPECT_EQ(numbers(folder->expungeMessages({all[4], all[1], all[0]})), (QList<qint64>{2, 5}));
    EXPECT_TRUE(all[1]->isExpunged());
    // The object outlives its message for as long as somebody holds it, but asking it for flags
    // raises instead of answering from old state.
    EXPECT_EQ(zRaisedName([&] { all[1]->flags(); }), ZMessageRemovedException);
    all[2]->addSystemFlags(ZFlags::Deleted);
    EXPECT_EQ(numbers(folder->expunge()), QList<qint64>{3});
    // The remaining messages are not renumbered: 4 stays 4 although it is now second in the list.
    EXPECT_EQ(numbers(folder->messages()), (QList<qint64>{1, 4}));
    // One notification per expunge, not per message: the first call removed two messages and
    // posted once.
    EXPECT_EQ(recorder.names, (QStringList{ZFolderDidRemoveMessagesNotification,
                                           ZFolderDidRemoveMessagesNotification}));
    // With false, closing sends no further DELE.
    folder->close(false);
    s->close();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

// Reading headers tries TOP n 0 first and fetches the whole message when the server refuses. The
// script shows which calls reach the server and which are answered from what is already loaded.
TEST(ZPOP3Store, LoadsHeadersWithTOPAndFallsBackToRETR)
{
    const QStringList open = {"C: STAT", "S: +OK 2 50", "C: LIST", "S: +OK", "S: 1 10", "S: 2 10",
                              "S: .",    "C: UIDL",     "S: +OK",  "S: 1 a", "S: 2 b",  "S: ."};
    ZScriptedServer server(login + open +
                           QStringList{"C: TOP 1 0",
                                       "S: +OK",
                                       "S: Subject: one",
                                       "S: ",
                                       "S: .",
                                       "C: RETR 1",
                                       "S: +OK",
                                       "S: Subject: one",
                                       "S: ",
                                       "S: body",
                                       "S: .",
                                       "C: TOP 2 0",
                                       "S: -ERR no TOP",
                                       "C: RETR 2",
                                       "S: +OK",
                                       "S: Subject: two",
                                       "S: ",
                                       "S: b2",
                                       "S: .",
                                       "C: TOP 2 0",
                                       "S: -ERR no TOP"} +
                           quit);
    const auto s = store(server.port());
    s->connect();
    const auto folder = inbox(s);
    folder->openWithMode(0);
    const auto one = std::static_pointer_cast<ZPOP3Message>(folder->messageWithMessageNumber(1));
    const auto two = std::static_pointer_cast<ZPOP3Message>(folder->messageWithMessageNumber(2));
    // Sends TOP 1 0. Headers alone do not count as loaded content, as the next check shows.
    EXPECT_EQ(one->subject(), QStringLiteral("one"));
    EXPECT_FALSE(one->isContentLoaded());
    // Sends RETR 1. The content is the part after the blank line, with the CR LF of each line kept
    // and the final dot left out.
    EXPECT_EQ(one->content(), QByteArray("body\r\n"));
    EXPECT_EQ(one->subject(), QStringLiteral("one")); // nothing sent again
    EXPECT_EQ(two->subject(), QStringLiteral("two")); // TOP refused: RETR
    // Drops what RETR 2 brought, so that the next header access has to go to the server again.
    two->flushCache();
    // Forbids the fallback to RETR. With TOP refused once more, no way is left to get the headers
    // and the access raises.
    two->setAllowsContentLoading(false);
    EXPECT_EQ(zRaisedName([&] { two->headers(); }), ZMessagingException);
    EXPECT_TRUE(folder->isOpened()); // a refused TOP leaves the folder open
    two->setHeader("x", QStringLiteral("Subject"), ZHeaderFolding::Keep); // refused silently
    folder->close(false);
    s->close();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZPOP3Store, AsksTheSessionForAMissingPassword)
{
    const auto session = std::make_shared<ZPOP3TestSession>();
    {
        // The script ends after the greeting: the prompt comes before USER is sent, and after a
        // cancel the client sends nothing more, not even QUIT.
        ZScriptedServer server({"S: +OK ready"});
        const auto s = store(server.port(), session, QString());
        EXPECT_EQ(zRaisedName([&] { s->connect(); }), ZUserAbortException);
        // The whole list is compared, so the user is asked once and the text names both user and
        // host.
        EXPECT_EQ(session->prompts,
                  QStringList{"Please enter the password for user \"alice\" on \"127.0.0.1\"."});
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    session->answer =
        std::make_shared<ZPasswordInfo>(QStringLiteral("alice"), QStringLiteral("wrong"), false);
    {
        ZScriptedServer server({"S: +OK ready", "C: USER alice", "S: +OK", "C: PASS wrong",
                                "S: -ERR [AUTH] bad %s", "C: QUIT", "S: +OK"});
        const auto s = store(server.port(), session, QString());
        QString reason;
        EXPECT_EQ(zRaisedName([&] { s->connect(); }, &reason), ZAuthenticateFailedException);
        // The reply contains "%s" on purpose. It has to appear unchanged, so server text must
        // never be used as a format string.
        EXPECT_EQ(reason, QStringLiteral("Failed in authentication for user \"alice\" on "
                                         "\"127.0.0.1\": -ERR [AUTH] bad %s"));
        // A refused password is not handed back to the session.
        EXPECT_EQ(session->kept, 0);
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    session->answer =
        std::make_shared<ZPasswordInfo>(QStringLiteral("alice"), QStringLiteral("secret1"), true);
    {
        ZScriptedServer server(login + quit);
        const auto s = store(server.port(), session, QString());
        s->connect();
        // The count started at 0 and the session is shared by the blocks, so this 1 comes from the
        // successful login alone.
        EXPECT_EQ(session->kept, 1);
        // The answer of the prompt becomes the password of the store.
        EXPECT_EQ(s->password(), QStringLiteral("secret1"));
        s->close();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
    {
        // The greeting carries no bracketed timestamp, which APOP needs for its digest. The store
        // then gives up with QUIT and does not fall back to USER and PASS, although it has a
        // password.
        ZScriptedServer server({"S: +OK ready", "C: QUIT", "S: +OK"});
        const auto s = store(server.port());
        s->setUsesAPOP(true);
        QString reason;
        EXPECT_EQ(zRaisedName([&] { s->connect(); }, &reason), ZAuthNotSupportedException);
        EXPECT_EQ(reason,
                  QStringLiteral(
                      "No authentication mechanisms are supported by the server \"127.0.0.1\"."));
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

// One PASS per attempt whatever the answer; only the server's own state
// (RFC 2449, RFC 3206 codes) is no question of the password.
TEST(ZPOP3Store, ARefusedLoginIsTheCredentialsUnlessTheServerSaysOtherwise)
{
    // The bracketed code decides, not the wording. "Temporary authentication failure" speaks of
    // authentication but carries SYS/TEMP, so it is a plain messaging failure; a refusal without a
    // code counts against the credentials.
    const struct {
        const char *refusal;
        QString raised;
    } cases[] = {
        {"-ERR [AUTH] Authentication failed.", ZAuthenticateFailedException},
        {"-ERR invalid password", ZAuthenticateFailedException},
        {"-ERR [SYS/TEMP] Temporary authentication failure", ZMessagingException},
        {"-ERR [IN-USE] Mailbox locked by another session", ZMessagingException},
        {"-ERR [LOGIN-DELAY] Wait a little", ZMessagingException},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.refusal);
        // One PASS and then QUIT: a second attempt with the same password would leave the script.
        ZScriptedServer server({"S: +OK ready", "C: USER alice", "S: +OK", "C: PASS secret1",
                                QStringLiteral("S: ") + QLatin1String(c.refusal), "C: QUIT", "S: +OK"});
        const auto s = store(server.port());
        QString reason;
        EXPECT_EQ(zRaisedName([&] { s->connect(); }, &reason), c.raised);
        // Whichever exception is raised, the user gets to see the words of the server.
        EXPECT_TRUE(reason.contains(QLatin1String(c.refusal))) << reason.toStdString();
        EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    }
}

// A failure of the connection, unlike a refused command, ends both folder and store without a call
// to close().
TEST(ZPOP3Store, AConnectionLostInAFolderOperationClosesTheFolder)
{
    const QStringList open = {"C: STAT", "S: +OK 1 5", "C: LIST", "S: +OK", "S: 1 5",
                              "S: .",    "C: UIDL",    "S: +OK",  "S: 1 a", "S: ."};
    // The X takes the place of an answer and drops the connection. No QUIT follows, as there is
    // nobody left to send it to.
    ZScriptedServer server(login + open + QStringList{"C: RETR 1", "X"});
    const auto s = store(server.port());
    s->connect();
    const auto folder = inbox(s);
    folder->openWithMode(0);
    // Made after opening, so the list below holds just the close notification caused by the loss.
    ZFolderRecorder recorder(folder.get());
    EXPECT_EQ(zRaisedName([&] { folder->messageWithMessageNumber(1)->content(); }),
              ZMessagingException);
    EXPECT_FALSE(folder->isOpened());
    EXPECT_EQ(recorder.names, QStringList{ZFolderDidCloseNotification});
    EXPECT_FALSE(s->isConnected());
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

// A refusal is a complete reply, so client and server are still in step and the session can go on.
// The failure is pinned on the one message, which is reported as removed.
TEST(ZPOP3Store, ARefusedRETRConcernsThatMessageOnly)
{
    const QStringList open = {"C: STAT", "S: +OK 2 10", "C: LIST", "S: +OK", "S: 1 5", "S: 2 5",
                              "S: .",    "C: UIDL",     "S: +OK",  "S: 1 a", "S: 2 b", "S: ."};
    ZScriptedServer server(login + open +
                           QStringList{"C: RETR 1", "S: -ERR [SYS/PERM] message is gone", "C: RETR 2", "S: +OK",
                                       "S: Subject: two", "S: ", "S: hi", "S: ."} +
                           quit);
    const auto s = store(server.port());
    s->connect();
    const auto folder = inbox(s);
    folder->openWithMode(0);
    QString reason;
    EXPECT_EQ(zRaisedName([&] { folder->messageWithMessageNumber(1)->content(); }, &reason),
              ZMessageRemovedException);
    EXPECT_TRUE(reason.contains(QStringLiteral("message is gone"))) << reason.toStdString();
    EXPECT_TRUE(folder->isOpened());
    // Shows that the session is still usable: the next RETR gets its own answer and not a leftover
    // of the refused one.
    EXPECT_TRUE(folder->messageWithMessageNumber(2)->content().contains("hi"));
    s->close();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST(ZPOP3Store, APasswordThatWouldBreakTheLineIsRefusedWithoutShowingIt)
{
    ZLogCapture log;
    // The script stops after the answer to USER, so not even the first part of the PASS command
    // may be sent.
    ZScriptedServer server({"S: +OK ready", "C: USER alice", "S: +OK"});
    // Sent as it is, this password would end the PASS line after "pw" and make "77" a command of
    // its own.
    const auto s = store(server.port(), nullptr, QStringLiteral("pw\r\n77"));
    // The store passes the refusal on as its own failure, with the reason the
    // user is shown and the cause under it.
    const ZException refused = zRaisedException([&] { s->connect(); });
    EXPECT_EQ(refused.name(), ZMessagingException);
    EXPECT_EQ(refused.reason(), QStringLiteral("-[ZPOP3Protocol pass:]: the password holds a line break or NUL"));
    const std::optional<ZException> cause = zb::previousException(refused);
    // Stops the test here if there is no cause, because the next line reads through the optional.
    ASSERT_TRUE(cause);
    EXPECT_EQ(cause->name(), NSInvalidArgumentException);
    // Below the client's own check, the engine's says which atom, never what it holds.
    const auto hidden = ZArgument::argument();
    hidden->addAtom(QStringLiteral("pw\n77"));
    // Checked without a connection; the exception itself is examined further down.
    const ZException engine = zRaisedException([&] { hidden->checkAtoms(); });
    EXPECT_EQ(engine.name(), NSInvalidArgumentException);
    // The reason, the texts of the user info, and the same of every cause.
    const auto holds = [](const ZException &e, const QString &text) {
        // Walks from the exception through its chain of causes, since a text hidden at the top
        // could still show in a cause.
        for (std::optional<ZException> at = e; at; at = zb::previousException(*at)) {
            if (at->reason().contains(text))
                return true;
            for (const QVariant &value : at->userInfo())
                if (value.toString().contains(text))
                    return true;
        }
        return false;
    };
    // The parts before and after the line break are looked for separately, so that quoting half of
    // the password is noticed too.
    for (const QString &part : {QStringLiteral("pw"), QStringLiteral("77")}) {
        SCOPED_TRACE(part.toStdString());
        EXPECT_FALSE(holds(refused, part)) << refused.reason().toStdString();
        EXPECT_FALSE(holds(engine, part)) << engine.reason().toStdString();
        EXPECT_FALSE(log.lines().join('\n').contains(part));
    }
    // Drops the connection without QUIT, which the script does not expect.
    s->abort();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}
