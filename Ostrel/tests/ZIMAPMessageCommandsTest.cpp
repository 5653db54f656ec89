// The IMAP message commands against the private Dovecot: bodies fetched
// into the mirror without touching those already there, a copy that
// creates its missing destination once, a move whose copy fails leaving
// its source alone, appends with their APPENDUID, the search by Message-ID
// and date, and the emptying of a mirror folder. Then, against a scripted
// server, what Dovecot will not do on request: a folder that keeps no
// keywords, a server that answers TRYCREATE after the folder was made.
// Each transcript is the whole dialogue: nothing more may be sent.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/imap/ZIMAPAppendMessagesCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPEmptyCacheCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPFetchUIDMessagesCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUIDSearchCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUIDMessageCommands.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZIMAP/mailbox/ZIMAPAppendUID.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/wire/ZSequenceSet.h"

#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"

#include <QDir>
#include <chrono>
#include <future>
#include <QFile>
#include <QHash>
#include <sys/stat.h>

using ZIMAPMessageCommandsTest = ZIMAPRoadDovecot;

namespace {

// An unreadable file yields a marker text and an empty one yields empty bytes, so a comparison can
// tell the two apart and a failed check prints which it was.
QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The assertions need a void function, and when one fails it leaves this helper and not the test
// that called it. The failure is still recorded against that test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Subjects must be unique within the folder: a second message with the same subject replaces the
// first, which the callers notice by checking the size of the hash. A message that is not a
// ZOLocalMessage is entered as a null pointer.
QHash<QString, std::shared_ptr<ZOLocalMessage>> bySubject(const std::shared_ptr<ZFolder> &folder)
{
    QHash<QString, std::shared_ptr<ZOLocalMessage>> messages;
    for (const auto &message : folder->messages())
        messages.insert(message->subject(), std::dynamic_pointer_cast<ZOLocalMessage>(message));
    return messages;
}

} // namespace

TEST_F(ZIMAPMessageCommandsTest, FetchWritesMissingAndEmptyBodiesAndLeavesPresentOnes)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"missing", "empty", "present"});
    const auto messages = bySubject(inbox);
    // Guards the lookups below: on a const hash, operator[] answers a default value for an unknown
    // key, here a null pointer that would then be dereferenced.
    ASSERT_EQ(messages.size(), 3);
    // No file; an empty file an interrupted download left; a file of its own.
    QFile::remove(messages["missing"]->path());
    writeFile(messages["empty"]->path(), QByteArray());
    writeFile(messages["present"]->path(), "kept as it is");
    // The message still reports a size although its file was just emptied, so the size does not
    // come from the file. An empty file can therefore be told from a message that really has no
    // bytes.
    ASSERT_GT(messages["empty"]->size(), 0);

    // No UID set means the whole folder, so all three messages are candidates and the files on
    // disk decide which bodies are fetched.
    auto command = std::make_shared<ZIMAPFetchUIDMessagesCommand>(m_account, QStringLiteral("INBOX"), nullptr);
    command->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(command);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();

    EXPECT_EQ(fileBytes(messages["missing"]->path()), messageBytes("missing"));
    EXPECT_EQ(fileBytes(messages["empty"]->path()), messageBytes("empty"));
    // The text differs from what the server holds, so a needless second fetch of this body would
    // show here.
    EXPECT_EQ(fileBytes(messages["present"]->path()), QByteArray("kept as it is"));
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(messages["missing"]->path()).constData(), &status), 0);
    // The mask keeps the permission bits and drops the file type. Mail bodies must be readable and
    // writable by their owner alone.
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    const QDir directory = QFileInfo(messages["missing"]->path()).dir();
    // The temporary names begin with a dot, so without QDir::Hidden the list would be empty even
    // if such files were left behind.
    EXPECT_EQ(directory.entryList({QStringLiteral(".new.*")}, QDir::Files | QDir::Hidden), QStringList())
        << "no temporary file is left";
    EXPECT_EQ(command->total(), 0u) << "the counters are back at rest";
    EXPECT_EQ(command->progressValue(), -1);

    // By UID: only the message named, and nothing when its file is there.
    QFile::remove(messages["missing"]->path());
    // Both files are removed but the next command names one UID. The body that stays absent proves
    // that the set limits the fetch.
    QFile::remove(messages["empty"]->path());
    auto one = std::make_shared<ZIMAPFetchUIDMessagesCommand>(
        m_account, QStringLiteral("INBOX"), ZSequenceSet::sequenceSetWithNumber(quint64(messages["empty"]->UID())));
    ASSERT_FALSE(zRunOnThread(one));
    EXPECT_EQ(fileBytes(messages["empty"]->path()), messageBytes("empty"));
    EXPECT_FALSE(QFile::exists(messages["missing"]->path()));
}

TEST_F(ZIMAPMessageCommandsTest, UIDCopyToAMissingFolderCreatesAndSubscribesItOnce)
{
    makeAccount();
    serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    // Only INBOX was set up on the server, so the first COPY to this destination is refused and
    // the command has to create the folder before it copies again.
    auto copy = std::make_shared<ZIMAPCopyUIDMessagesCommand>(m_account, QStringLiteral("INBOX"), nullptr,
                                                              QStringLiteral("Fresh"));
    copy->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(copy);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();

    EXPECT_EQ(serverSubjects(QStringLiteral("Fresh")), (QStringList{"one", "two"}));
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), (QStringList{"one", "two"})) << "a copy keeps the source";
    // Creating a folder in IMAP does not subscribe to it, so the command must have sent a separate
    // SUBSCRIBE.
    EXPECT_TRUE(reader()->folderForName(QStringLiteral("Fresh"))->isSubscribed());
    ASSERT_TRUE(copy->copyUID()) << "Dovecot answers COPYUID";
    // Two messages were copied, so the server must have named two new UIDs. One copied twice by
    // the retry would also show in the subjects above.
    EXPECT_EQ(copy->copyUID()->destinationUIDSet()->count(), 2u);
    // These are the flags the source folder can keep, which the command records when it opens that
    // folder. The assertion stops the test before a null set is read.
    ASSERT_TRUE(copy->permanentFlags());
    EXPECT_TRUE(copy->permanentFlags()->containsSystemFlags(ZFlags::Deleted));
}

// A move must not touch its source before the copy has succeeded. The checks therefore look for
// removed messages, for marks left behind and for a store that was not given back.
TEST_F(ZIMAPMessageCommandsTest, MoveWhoseCopyFailsLeavesTheSourceUntouched)
{
    makeAccount();
    serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    // A name the server will neither copy to nor create.
    auto move = std::make_shared<ZIMAPMoveUIDMessagesCommand>(m_account, QStringLiteral("INBOX"), nullptr,
                                                              QStringLiteral("~bad"));
    move->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(move);
    ASSERT_TRUE(failure);
    EXPECT_TRUE(zReason(failure).contains(QStringLiteral("IMAP Protocol Error"))) << zReason(failure).toStdString();

    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), (QStringList{"one", "two"}));
    // The subjects alone would not reveal a message marked for deletion but not yet expunged, so
    // the flags are read from the server as well.
    auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
    folder->openWithMode(ZFolder::ReadOnly);
    for (const auto &message : folder->messages())
        EXPECT_FALSE(message->flags() && message->flags()->containsSystemFlags(ZFlags::Deleted));
    folder->close(false);
    // The failure leaves the command by an exception, and the store it took from the account must
    // be returned on that path too.
    EXPECT_EQ(m_account->numberOfBusyStores(), 0) << "the store went back";
}

TEST_F(ZIMAPMessageCommandsTest, AppendOfThreeCreatesTheFolderAndReportsTheirUIDsInOrder)
{
    makeAccount();
    auto outbox = openFolder(localAccount(), QStringLiteral("Outbox"),
                             messagesOf({messageBytes("first"), messageBytes("second"), messageBytes("third")}));
    const ZMessageList messages = outbox->messages();
    ASSERT_EQ(messages.size(), 3);
    // The list was taken before the flag was set but shares its messages with the folder, so the
    // append sees the change. Index 1 is the second message, which the server later knows as UID
    // 2.
    outbox->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged), {messages.at(1)});

    // The third argument gives leave to create the folder, which does not exist on the server at
    // this point.
    auto append = std::make_shared<ZIMAPAppendMessagesCommand>(m_account, QStringLiteral("Archive"), true, messages);
    append->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(append);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();

    EXPECT_EQ(serverSubjects(QStringLiteral("Archive")), (QStringList{"first", "second", "third"}));
    EXPECT_TRUE(reader()->folderForName(QStringLiteral("Archive"))->isSubscribed());
    ASSERT_TRUE(append->appendUID());
    // A new mailbox hands out UIDs from 1, so three appends give 1, 2 and 3, written as the range
    // 1:3.
    EXPECT_EQ(append->appendUID()->UIDSet()->description(), QStringLiteral("1:3"));
    EXPECT_EQ(append->appendedMessages().size(), 3);
    // Each message goes up with its flags.
    auto archive = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("Archive")));
    archive->openWithMode(ZFolder::ReadOnly);
    // UID 2 belongs to the second message only if the appends kept the order of the list, so this
    // lookup checks the order along with the flag.
    const auto second = archive->messageWithUID(2);
    ASSERT_TRUE(second);
    EXPECT_TRUE(second->flags()->containsSystemFlags(ZFlags::Flagged));
    archive->close(false);

    // Without leave to create, a missing folder is a failure naming it.
    auto refused = std::make_shared<ZIMAPAppendMessagesCommand>(m_account, QStringLiteral("Nowhere"), false, messages);
    refused->setRaisesUserAbortException(true);
    EXPECT_EQ(zReason(zRunOnThread(refused)),
              QStringLiteral("ZFolderNotFoundException: The folder \"Nowhere\" does not exist."));
    // The helper answers the single word "missing" for a folder the server does not have, so this
    // shows that the refused append did not create it.
    EXPECT_EQ(serverSubjects(QStringLiteral("Nowhere")), QStringList{QStringLiteral("missing")});
}

TEST_F(ZIMAPMessageCommandsTest, SearchFindsByMessageIDAndComparesInternalDatesExactly)
{
    makeAccount();
    serverAndMirror(QStringLiteral("INBOX"), {"one", "two", "three"});
    auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
    folder->openWithMode(ZFolder::ReadOnly);
    // Stays at -1 if no message has the subject, which the assertion after the loop turns into a
    // failure before the cases use it.
    qint64 uid = -1;
    std::optional<ZDate> date;
    for (const auto &message : folder->messages()) {
        if (message->subject() == QStringLiteral("two")) {
            auto onServer = std::dynamic_pointer_cast<ZIMAPMessage>(message);
            uid = onServer->UID();
            date = onServer->receivedDate();
        }
    }
    folder->close(false);
    ASSERT_GT(uid, 0);
    ASSERT_TRUE(date);

    struct Case {
        const char *name;
        QString messageID;
        std::optional<ZDate> date;
        QList<qint64> expected;
    };
    const QString two = QStringLiteral("<two@example.org>");
    // With a Message-ID that matches one message the date is not consulted, so a date one second
    // off still finds it. Without a Message-ID the same shifted date finds nothing. An unknown
    // Message-ID finds nothing either, even with a date that does exist: the search does not fall
    // back on the date.
    const QList<Case> cases{
        {"Message-ID alone", two, std::nullopt, {uid}},
        {"Message-ID and its date", two, date, {uid}},
        {"one candidate by Message-ID needs no date", two, date->addingTimeInterval(1), {uid}},
        {"a date no message has to the second", QString(), date->addingTimeInterval(1), {}},
        {"an unknown Message-ID", QStringLiteral("<none@example.org>"), date, {}},
    };
    for (const Case &one : cases) {
        SCOPED_TRACE(one.name);
        auto search = std::make_shared<ZIMAPUIDSearchCommand>(m_account, QStringLiteral("INBOX"), nullptr,
                                                              one.messageID, one.date);
        // Before it runs the command has no UIDVALIDITY, shown as -1. Afterwards it holds the
        // server's value even when the search matched nothing, as the last two cases check.
        EXPECT_EQ(search->UIDValidity(), -1);
        const auto failure = zRunOnThread(search);
        ASSERT_FALSE(failure) << zReason(failure).toStdString();
        // As vectors: Qt compares two empty lists through a null pointer.
        const QList<qint64> matched = search->matchedUIDs();
        EXPECT_EQ(std::vector<qint64>(matched.begin(), matched.end()),
                  std::vector<qint64>(one.expected.begin(), one.expected.end()));
        EXPECT_GT(search->UIDValidity(), 0);
    }
    // Without a Message-ID the date decides, to the second.
    auto byDate = std::make_shared<ZIMAPUIDSearchCommand>(m_account, QStringLiteral("INBOX"), nullptr, QString(), date);
    ASSERT_FALSE(zRunOnThread(byDate));
    // Messages delivered in quick succession may share a second, so the result may hold more than
    // this UID and is not compared as a whole.
    EXPECT_TRUE(byDate->matchedUIDs().contains(uid));
}

TEST_F(ZIMAPMessageCommandsTest, EmptyingTheCacheKeepsMessagesMadeOffline)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two"});
    // This message exists in the mirror alone. No server could send it again, so emptying the
    // cache must keep it.
    inbox->appendMessages({std::make_shared<ZMessage>(nullptr, messageBytes("offline"))}, 7);
    auto messages = bySubject(inbox);
    ASSERT_EQ(messages.size(), 3);
    // Gives each message that has a server UID a body file if it lacks one, so that its removal
    // can be observed. The offline message has a negative UID and is passed over.
    for (const auto &message : messages)
        if (message->UID() >= 0 && !QFile::exists(message->path()))
            writeFile(message->path(), "body");

    // With true the command removes body files and keeps the records. With false, further down, it
    // drops the records of the server's messages too.
    auto filesOnly = std::make_shared<ZIMAPEmptyCacheCommand>(m_account, QStringLiteral("INBOX"), true);
    ASSERT_FALSE(zRunOnThread(filesOnly));
    EXPECT_FALSE(QFile::exists(messages["one"]->path()));
    EXPECT_FALSE(QFile::exists(messages["two"]->path()));
    // The count is two server messages plus the one made offline.
    EXPECT_EQ(mirror(QStringLiteral("INBOX"))->messageCount(), 3) << "the records stay";

    auto all = std::make_shared<ZIMAPEmptyCacheCommand>(m_account, QStringLiteral("INBOX"), false);
    ASSERT_FALSE(zRunOnThread(all));
    EXPECT_EQ(subjectsOf(mirror(QStringLiteral("INBOX"))), QStringList{QStringLiteral("offline")});

    // A folder that is gone is no failure.
    auto gone = std::make_shared<ZIMAPEmptyCacheCommand>(m_account, QStringLiteral("Gone"), false);
    EXPECT_FALSE(zRunOnThread(gone));
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), (QStringList{"one", "two"})) << "the server is not touched";
}

TEST_F(ZIMAPMessageCommandsTest, AMessageExpungedWhileBodiesArriveIsSkippedAndTheOthersArrive)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"one", "two", "three"});
    const auto messages = bySubject(inbox);
    // With every file gone the fetch has to ask for all three bodies, which the script below
    // expects one after another.
    for (const auto &message : messages)
        ASSERT_TRUE(QFile::remove(message->path()));
    const QByteArray one = messageBytes("one"), three = messageBytes("three");
    // A scripted server over the mirror Dovecot made: while the second body
    // is asked for, another client expunges it.
    ZScriptedServer server(
        QStringList{"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0000 LOGIN road@example.org road-secret",
                    "S: A0000 OK in", "C: A0001 NAMESPACE", "S: * NAMESPACE ((\"\" \"/\")) NIL NIL",
                    "S: A0001 OK done", "C: A0002 SELECT INBOX", "S: * 3 EXISTS", "S: * OK [UIDVALIDITY 9] ok",
                    "S: A0002 OK [READ-WRITE] done",
                    "C: A0003 SEARCH UID 1", "S: * SEARCH 1", "S: A0003 OK done",
                    "C: A0004 FETCH 1 BODY.PEEK[]", QStringLiteral("S: * 1 FETCH (BODY[] {%1}").arg(one.size()),
                    "R: " + QString::fromLatin1(one), "S: )", "S: A0004 OK done",
                    "C: A0005 SEARCH UID 2", "S: * SEARCH 2", "S: A0005 OK done",
                    "C: A0006 FETCH 2 BODY.PEEK[]", "S: * 2 EXPUNGE", "S: A0006 OK done",
                    "C: A0007 SEARCH UID 3", "S: * SEARCH 2", "S: A0007 OK done",
                    "C: A0008 FETCH 2 BODY.PEEK[]", QStringLiteral("S: * 2 FETCH (BODY[] {%1}").arg(three.size()),
                    "R: " + QString::fromLatin1(three), "S: )", "S: A0008 OK done",
                    "C: A0009 LOGOUT", "S: * BYE bye", "S: A0009 OK done"});
    pointAccountAt(server.port());
    // Must equal the UIDVALIDITY in the script. UIDs are comparable only under the same value, and
    // the mirror still carries the one Dovecot gave.
    ostrel::setUIDValidity(*inbox->property(), 9);

    auto fetch = std::make_shared<ZIMAPFetchUIDMessagesCommand>(m_account, QStringLiteral("INBOX"), nullptr);
    fetch->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(fetch);
    EXPECT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(fileBytes(messages["one"]->path()), one);
    // The expunged message gets no file at all, not even an empty one.
    EXPECT_FALSE(QFile::exists(messages["two"]->path()));
    EXPECT_EQ(fileBytes(messages["three"]->path()), three);
    EXPECT_EQ(QFileInfo(messages["one"]->path()).dir().entryList({QStringLiteral(".new.*")}, QDir::Files | QDir::Hidden),
              QStringList());
    // Dropping the cached store makes it log out, which the last lines of the script wait for, so
    // it has to happen before the server is asked whether its script was completed.
    m_account->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

namespace {
using namespace std::chrono_literals;

class ZIMAPMessageCommandsScripted : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        // Asked for on the test's own thread, before run() starts a second one.
        ZJobCenter::mainThreadCenter();
    }

    // An offline account: its store logs out when it comes back.
    static std::shared_ptr<ZIMAPAccount> account(const ZScriptedServer &server)
    {
        // User name and password must match the LOGIN line in the scripts. Clear text has to be
        // allowed because the scripted server offers no encryption and no other way to log in.
        auto made = zIMAPAccount({{"HostName", "127.0.0.1"},
                                  {"UserName", "alice"},
                                  {"Port", server.port()},
                                  {"AllowClearTextLogin", true}},
                                 false);
        EXPECT_TRUE(zSetPassword(made, QStringLiteral("s3cret-pw")));
        return made;
    }

    // Runs the command on a thread of its own, serving the main loop; the
    // reason it failed with, "" when it did not.
    static QString run(const std::shared_ptr<ZCommand> &command)
    {
        command->setRaisesUserAbortException(true);
        // The lambda holds its own pointer to the command, so the command outlives the thread's
        // work. A ZException becomes its reason text, while another exception is kept in the
        // future and thrown again by get().
        auto running = std::async(std::launch::async, [command]() -> QString {
            try {
                command->invoke();
            } catch (const ZException &e) {
                return e.reason();
            }
            return QString();
        });
        // Polls with a zero wait so that the main loop keeps being served between looks. Calling
        // get() straight away would block this thread, and a command that needs the main loop
        // could not finish.
        EXPECT_TRUE(zServeUntil([&] { return running.wait_for(0s) == std::future_status::ready; }, 20000));
        return running.get();
    }
};

// The dialogue up to an open INBOX with two messages, which is why later commands address 1:2. It
// uses the tags A0000 to A0002, so a script that continues it starts at A0003. The folder can keep
// \Seen and \Deleted but no keywords.
const QStringList openInbox{"S: * OK [CAPABILITY IMAP4rev1] ready",
                            "C: A0000 LOGIN alice s3cret-pw",
                            "S: A0000 OK in",
                            "C: A0001 NAMESPACE",
                            "S: * NAMESPACE ((\"\" \"/\")) NIL NIL",
                            "S: A0001 OK done",
                            "C: A0002 SELECT INBOX",
                            "S: * 2 EXISTS",
                            "S: * OK [PERMANENTFLAGS (\\Seen \\Deleted)] ok",
                            "S: * OK [UIDVALIDITY 9] ok",
                            "S: A0002 OK [READ-WRITE] done"};

// The tag must be the one after the script's last command, since the client counts on by one. It
// is padded to four digits: 3 becomes A0003.
QStringList loggingOut(int tag)
{
    const QString t = QStringLiteral("A%1").arg(tag, 4, 10, QLatin1Char('0'));
    return {"C: " + t + " LOGOUT", "S: * BYE bye", "S: " + t + " OK done"};
}

} // namespace

TEST_F(ZIMAPMessageCommandsScripted, AStoreOfFlagsTheFolderCannotKeepSendsNothing)
{
    // The logout follows the SELECT directly, so a STORE in between would break the script.
    ZScriptedServer server(openInbox + loggingOut(3));
    auto pool = account(server);
    // The keyword to add is not among the flags this folder can keep, and \Recent, given for
    // removal, belongs to the server and cannot be changed by a client. Nothing is left of either
    // set, and the command succeeds without a STORE.
    auto store = std::make_shared<ZIMAPUIDStoreCommand>(pool, QStringLiteral("INBOX"), nullptr,
                                                        ZFlags::flagsWithUserFlag(QStringLiteral("Work")),
                                                        ZFlags::flagsWithSystemFlags(ZFlags::Recent));
    EXPECT_EQ(run(store), QString());
    pool->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZIMAPMessageCommandsScripted, ACopyToAFolderStillMissingAfterItsCreationFailsWithoutLooping)
{
    // The first COPY is refused with TRYCREATE, the folder is made, and the refused SUBSCRIBE does
    // not stop the second COPY. When that is refused with TRYCREATE again the command gives up
    // instead of creating once more. The logout comes next, at tag 7, so no STORE or EXPUNGE may
    // reach the source.
    ZScriptedServer server(openInbox
                           + QStringList{"C: A0003 COPY 1:2 Fresh", "S: A0003 NO [TRYCREATE] no such mailbox",
                                         "C: A0004 CREATE Fresh", "S: A0004 OK made",
                                         "C: A0005 SUBSCRIBE Fresh", "S: A0005 NO not today",
                                         "C: A0006 COPY 1:2 Fresh", "S: A0006 NO [TRYCREATE] no such mailbox"}
                           + loggingOut(7));
    auto pool = account(server);
    // The server announces no MOVE capability, so the move begins with a COPY.
    auto move = std::make_shared<ZIMAPMoveUIDMessagesCommand>(pool, QStringLiteral("INBOX"), nullptr,
                                                              QStringLiteral("Fresh"));
    // Must exist before the command runs in order to catch what it logs.
    ZLogCapture log;
    EXPECT_EQ(run(move), QStringLiteral("Cannot create the folder with the name \"Fresh\"."));
    EXPECT_TRUE(log.contains(QStringLiteral("-[ZIMAPMoveUIDMessagesCommand doInvoke]: not today")))
        << "a refused subscription is only logged";
    EXPECT_FALSE(move->copyUID());
    pool->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString() << " (a failed copy moves nothing)";
}

TEST_F(ZIMAPMessageCommandsScripted, AServerNamingNoPermanentFlagsKeepsThemAll)
{
    QStringList script = openInbox;
    // The text has to match the line in openInbox exactly, otherwise nothing is removed and the
    // test would run with the restricted flags.
    script.removeAll(QStringLiteral("S: * OK [PERMANENTFLAGS (\\Seen \\Deleted)] ok"));
    // In IMAP a server that sends no PERMANENTFLAGS is taken to keep all flags, so the keyword
    // goes out beside \Seen. \Recent is still left out, because a client may not set it.
    ZScriptedServer server(script + QStringList{"C: A0003 STORE 1:2 +FLAGS.SILENT (\\Seen Work)", "S: A0003 OK done"}
                           + loggingOut(4));
    auto pool = account(server);
    auto flags = ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Recent, {QStringLiteral("Work")});
    auto store = std::make_shared<ZIMAPUIDStoreCommand>(pool, QStringLiteral("INBOX"), nullptr, flags, nullptr);
    EXPECT_EQ(run(store), QString());
    pool->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

TEST_F(ZIMAPMessageCommandsScripted, AnAppendToAServerWithoutUIDPLUSReportsNoUIDsAndSucceeds)
{
    const QByteArray first = "Subject: first\r\n\r\nOne.\r\n", second = "Subject: second\r\n\r\nTwo.\r\n";
    // An append needs no open folder, so there is no SELECT and the first APPEND has tag A0002.
    // The braces announce the literal's length, 24 bytes for the first message and 25 for the
    // second, counting each line end as two. The client waits for the "+" before it sends them,
    // and the empty client line after the literal ends the command.
    ZScriptedServer server(QStringList{"S: * OK [CAPABILITY IMAP4rev1] ready", "C: A0000 LOGIN alice s3cret-pw",
                                       "S: A0000 OK in", "C: A0001 NAMESPACE",
                                       "S: * NAMESPACE ((\"\" \"/\")) NIL NIL", "S: A0001 OK done",
                                       QStringLiteral("C: A0002 APPEND INBOX () {%1}").arg(first.size()), "S: + go",
                                       QStringLiteral("L: %1").arg(first.size()), "C: ", "S: A0002 OK done",
                                       QStringLiteral("C: A0003 APPEND INBOX () {%1}").arg(second.size()), "S: + go",
                                       QStringLiteral("L: %1").arg(second.size()), "C: ", "S: A0003 OK done"}
                           + loggingOut(4));
    auto pool = account(server);
    const ZMessageList messages{std::make_shared<ZMessage>(nullptr, first), std::make_shared<ZMessage>(nullptr, second)};
    auto append = std::make_shared<ZIMAPAppendMessagesCommand>(pool, QStringLiteral("INBOX"), false, messages);
    EXPECT_EQ(run(append), QString());
    // Neither OK carries an APPENDUID. The caller gets a null pointer and must count the appended
    // messages to learn how many arrived.
    EXPECT_FALSE(append->appendUID());
    EXPECT_EQ(append->appendedMessages().size(), 2);
    pool->removeAllCachedStores();
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
}

// A move the server cannot make in one command is a copy and a delete: the
// delete removes the moved messages only, never another client's message
// marked \Deleted in the same folder (with UIDPLUS by UID EXPUNGE; without,
// the others' marks are lifted around the EXPUNGE and put back).
TEST_F(ZIMAPMessageCommandsTest, AMoveAsCopyAndDeleteLeavesOtherDeletedMessages)
{
    struct Case {
        const char *what;
        // Names of capabilities the account shall ignore, separated by spaces, so that Dovecot can
        // stand for a server without them.
        QVariant disabled;
        bool serverMessages; // a rule's move during a check, else by UID
    };
    // The two ways of deleting are crossed with the two entry points of a move, since both must
    // spare the other client's message.
    const Case cases[] = {
        {"without MOVE, by UID", "MOVE", false},
        {"without MOVE, server messages", "MOVE", true},
        {"without MOVE and UIDPLUS, by UID", "MOVE UIDPLUS", false},
        {"without MOVE and UIDPLUS, server messages", "MOVE UIDPLUS", true},
    };
    makeAccount();
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a source folder and subjects of its own, so the marked message left by
        // one cannot disturb the next. The target is shared, which is why it is searched for the
        // moved subject and not compared as a whole.
        const QString source = QStringLiteral("Source%1").arg(++n);
        const QByteArray moved = "moved" + QByteArray::number(n), marked = "marked" + QByteArray::number(n),
                         other = "other" + QByteArray::number(n);
        auto mirrored = serverAndMirror(source, {moved, marked, other});
        QString failure;
        // Sets the mark through Dovecot's own tool, outside the account's connections, as another
        // client would.
        s_server->doveadm({"flags", "add", "-u", user(), "\\Deleted", "mailbox", source, "header", "Subject",
                           QString::fromLatin1(marked)},
                          &failure);
        ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();
        m_account->IMAPProperty()->setDisabledCapabilities(c.disabled);
        // Done after the capabilities are disabled, so that the move opens a fresh connection and
        // does not reuse one made under the previous case's settings.
        m_account->removeAllCachedStores();

        std::exception_ptr raised;
        if (c.serverMessages) {
            const auto store = m_account->IMAPReceivingStore();
            store->connect();
            const auto folder = store->folderForName(source);
            folder->openWithMode(ZFolder::ReadWrite);
            ZMessageList chosen;
            for (const auto &message : folder->messages())
                if (message->subject() == QString::fromLatin1(moved))
                    chosen << message;
            // An empty choice would make the move trivially succeed, so the test stops here unless
            // exactly the intended message was found.
            ASSERT_EQ(chosen.size(), 1);
            const auto target = mirror(QStringLiteral("Target"));
            // This path works on messages of a folder the caller has already opened, and the
            // folder and store are closed here afterwards. The other branch leaves opening and
            // returning the store to the command.
            raised = zRunOnThread([&](ZCommand &command) {
                ZIMAPRoad::moveServerMessages(command, chosen, folder, target, m_account);
            });
            folder->close(false);
            store->close();
        } else {
            // The mirror was filled from the server, so its UID for the message is the server's
            // and can be used to address it there.
            const auto uid = bySubject(mirrored)[QString::fromLatin1(moved)]->UID();
            auto move = std::make_shared<ZIMAPMoveUIDMessagesCommand>(
                m_account, source, ZSequenceSet::sequenceSetWithNumber(quint64(uid)), QStringLiteral("Target"));
            move->setRaisesUserAbortException(true);
            raised = zRunOnThread(move);
        }
        ASSERT_FALSE(raised) << zReason(raised).toStdString();

        EXPECT_EQ(serverSubjects(source), (QStringList{QString::fromLatin1(marked), QString::fromLatin1(other)}));
        EXPECT_TRUE(serverSubjects(QStringLiteral("Target")).contains(QString::fromLatin1(moved)));
        const QByteArray stillMarked =
            s_server->doveadm({"search", "-u", user(), "mailbox", source, "DELETED"}, &failure);
        // The search prints one line per match, so a single line break means a single message
        // marked \Deleted. None would mean the mark was lifted and not put back, two that the move
        // left a mark on a message it had no business with.
        EXPECT_EQ(stillMarked.count('\n'), 1) << "the other client's mark stays: " << stillMarked.constData();
    }
}
