// The IMAP mail check and synchronization against the private Dovecot: the
// Inbox's new mail judged by a trained bogofilter, run once through the
// incoming rules (one moves a message away), told in one desktop notice;
// the other folders only when the account checks them all; a whole
// account synchronized with its bodies and its date recorded.
#include "ZIMAPRoadTestSupport.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <mutex>

#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderSync.h"
#include "Ostrel/accountcommands/imap/ZIMAPSynchronizeCommand.h"
#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/rules/junk/ZClassifierProfile.h"
#include "Ostrel/rules/junk/ZClassifierProperty.h"
#include "Ostrel/rules/junk/ZExternalClassifierEngine.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "TestSupport/ZNotificationService.h"
#include "TestSupport/ZPrivateBus.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZMessage/search/ZSubjectTerm.h"

#include <gtest/gtest.h>

namespace {

// Each body both trains the classifier and fills the mails it judges later, so a verdict rests on
// wording already learned and not on a borderline score.
const QByteArray spamBody = "Buy cheap pills now! Huge discount, limited offer, click here to order viagra casino\r\n";
const QByteArray hamBody = "Hi Bob, here are the minutes of yesterday's project meeting about the schedule.\r\n";

QByteArray mail(const QByteArray &subject, const QByteArray &body)
{
    return "From: Ann <ann@example.org>\r\nTo: road@example.org\r\nSubject: " + subject
           + "\r\nDate: Mon, 1 Jan 2007 09:00:00 +0900\r\nMessage-ID: <" + subject.toLower().replace(' ', '.')
           + "@example.org>\r\n\r\n" + body;
}

// Records "<subject>" of each message it runs on (read once the job thread
// has ended); with a target name, moves the server message there as a
// transfer does (copy, then the source expunged).
class ZCmAction : public ZRuleAction {
public:
    // The journal is held by reference and must outlive the rule that owns the action. The
    // fixture's m_journal does, and the actions of several rules can share it, which puts their
    // records in one order.
    ZCmAction(QStringList &journal, QString moveTo) : m_journal(journal), m_moveTo(std::move(moveTo)) {}
    void performActionWithObject(const std::shared_ptr<ZObject> &object, const std::shared_ptr<ZObject> &) override
    {
        const auto message = std::dynamic_pointer_cast<ZMessage>(object);
        // Recorded before the move, while the message is still in its source folder. A message
        // that two rules match is recorded twice, once by each action.
        m_journal << message->subject();
        if (m_moveTo.isEmpty())
            return;
        const auto from = message->folder();
        // The target is looked up in the message's own store, so the copy stays on the same
        // server. It has to come before the expunge, after which there would be nothing left to
        // copy.
        from->copyMessages({message}, from->store()->folderForName(m_moveTo));
        // IMAP's expunge removes messages that bear \Deleted, so without this flag the source
        // would stay and the move would be a copy.
        from->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), {message});
        from->expungeMessages({message});
    }

private:
    QStringList &m_journal;
    QString m_moveTo;
};

// Gives each test an account with a rule manager of its own and junk sorting off. A test opts in
// to what it needs: it adds rules to m_rules, or hands a classifier or a notification manager to
// ZIMAPFolderSync. Those hooks and the junk settings are shared by the whole process, so TearDown
// has to undo them.
class ZIMAPCheckMailTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        makeAccount();
        m_rules = std::make_shared<ZRuleManager>(QString(), std::make_shared<ZFilterAttributes>(QVariantMap()));
        // The shared manager and m_rules are the same object, so a rule that a test adds later is
        // seen by the commands it runs.
        ZRuleManager::setSharedRuleManager(m_rules);
        // Both settings belong to the process and not to the test; they are remembered here so
        // that TearDown can put them back for the tests that follow.
        m_junkWasEnabled = ZJunkSortProperty::sharedProperty()->isJunkSortingEnabled();
        m_junkWasTold = ZJunkSortProperty::sharedProperty()->notifiesWhenJunk();
        // Only the test that trains a classifier judges mail.
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(false);
    }
    void TearDown() override
    {
        // Cleared before the base class takes its server down. The objects set here can refer to
        // things local to a test, such as the private bus or the word list directory, which are
        // gone by now.
        ZRuleManager::setSharedRuleManager(nullptr);
        ZIMAPFolderSync::setJunkSortManager(nullptr);
        ZIMAPFolderSync::setNotificationManager(nullptr);
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(m_junkWasEnabled);
        ZJunkSortProperty::sharedProperty()->setNotifiesWhenJunk(m_junkWasTold);
        ZIMAPRoadDovecot::TearDown();
    }

    // For commands that must succeed: a failure is reported with its reason, but the test goes on.
    // The tests read the journal, the counts and the mirror after this returns, without a lock.
    // One that expects a failure calls zRunOnThread itself.
    void run(const std::shared_ptr<ZCommand> &command)
    {
        command->setRaisesUserAbortException(true);
        const auto failure = zRunOnThread(command);
        EXPECT_FALSE(failure) << zReason(failure).toStdString();
    }
    // "subject flags" of each message of the mirror folder, sorted.
    QStringList mirrored(const QString &name)
    {
        const auto folder = mirror(name);
        QStringList state;
        for (const auto &message : folder->messages()) {
            // A message can be expunged and still be listed by the folder; one that a rule moved
            // away must not show up as mirrored.
            if (message->isExpunged())
                continue;
            // Keywords alone are taken, not system flags: "Read elsewhere" bears \Seen and still
            // comes out as "Read elsewhere ". Sorting them makes the text independent of the order
            // in which they were set.
            QStringList keywords = message->flags() ? message->flags()->userFlags() : QStringList();
            keywords.sort();
            // The space is added even when there are no keywords, so expected values read "Project
            // meeting " with a trailing space, beside "Cheap pills offer Junk".
            state << message->subject() + u' ' + keywords.join(u',');
        }
        // Expected lists must be written in this sorted order, not in the order of arrival.
        state.sort();
        return state;
    }

    std::shared_ptr<ZRuleManager> m_rules;
    // Filled by the ZCmAction objects on the job's thread; read it after run() has returned.
    QStringList m_journal;
    bool m_junkWasEnabled = false;
    bool m_junkWasTold = false;
};

// Four Inbox mails take four paths through one check: ordinary mail, junk, mail that a rule moves
// away, and mail already read on the server. A second check with nothing new then shows that none
// of it is done twice.
TEST_F(ZIMAPCheckMailTest, InboxMailIsJudgedRunThroughTheRulesOnceAndToldOnce)
{
    // A bogofilter of the test's own, trained once each way.
    ZTempDir dir;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("bogofilter"));
    ASSERT_FALSE(program.isEmpty()) << "bogofilter is not installed (scripts/install-deps)";
    auto classifier = std::make_shared<ZClassifierProperty>(QVariantMap{});
    classifier->setBogofilterPath(program);
    classifier->setBogofilterDirectory(dir.filePath(QStringLiteral("words")));
    QDir().mkpath(classifier->bogofilterDirectory());
    auto engine = std::make_shared<ZExternalClassifierEngine>(std::make_unique<ZBogofilterProfile>(classifier));
    // The training subjects differ from those judged later, so the verdicts come from the learned
    // words and not from meeting the same mail again. Both kinds are taught before the engine is
    // handed to the folder sync.
    engine->markMessageAsJunk(std::make_shared<ZMessage>(nullptr, mail("Cheap pills discount", spamBody)));
    engine->markMessageAsNotJunk(std::make_shared<ZMessage>(nullptr, mail("Project meeting minutes", hamBody)));
    ZIMAPFolderSync::setJunkSortManager(std::make_shared<ZJunkSortManager>(QList<std::shared_ptr<JunkEngine>>{engine}));
    ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(true);
    ZJunkSortProperty::sharedProperty()->setNotifiesWhenJunk(false);

    // Desktop notices on a private bus.
    ZPrivateBus bus(QStringLiteral("checkmail"));
    ASSERT_TRUE(bus.isValid());
    // The notification service and the manager sit on different connections of the bus, so a
    // notice really travels between them and arrives some time after the command has ended.
    ZNotificationService service(bus.peer());
    ASSERT_TRUE(service.isRegistered());
    auto notices = std::make_shared<ZNotificationManager>(bus.listener());
    ZIMAPFolderSync::setNotificationManager(notices);
    m_account->receivingProperty()->setGrowlActiveType(1);
    m_account->receivingProperty()->setGrowlInactiveType(1);

    // Every incoming message is recorded; one is moved to "Archive".
    m_rules->addRule(std::make_shared<ZRule>(QStringLiteral("all"), ZSubjectTerm::termWithPattern(QStringLiteral(" "), ZStringTerm::Contains),
                                             ZActionList{std::make_shared<ZCmAction>(m_journal, QString())},
                                             ZRule::Incoming, false));
    // The rule "all" matches any subject with a space in it, which every subject here has. "Move
    // me please" therefore meets both rules and is journaled twice.
    m_rules->addRule(std::make_shared<ZRule>(QStringLiteral("move"),
                                             ZSubjectTerm::termWithPattern(QStringLiteral("Move me"), ZStringTerm::Contains),
                                             ZActionList{std::make_shared<ZCmAction>(m_journal, QStringLiteral("Archive"))},
                                             ZRule::Incoming, true));
    // Puts a message into "Archive" beforehand, so the later check shows the moved mail beside
    // what was there. It lies outside the Inbox and must not reach the journal.
    ASSERT_TRUE(s_server->addMessage(user(), mail("Old news", hamBody), QStringLiteral("Archive")));
    ASSERT_TRUE(s_server->addMessage(user(), mail("Project meeting", hamBody)));
    ASSERT_TRUE(s_server->addMessage(user(), mail("Cheap pills offer", spamBody)));
    ASSERT_TRUE(s_server->addMessage(user(), mail("Move me please", hamBody)));
    ASSERT_TRUE(s_server->addMessage(user(), mail("Read elsewhere", hamBody)));
    {
        // Marks one message read through a separate connection before the account has looked at
        // the Inbox, so the check meets it for the first time with \Seen already set.
        auto inbox = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
        inbox->openWithMode(ZFolder::ReadWrite);
        for (const auto &message : inbox->messages())
            if (message->subject() == QStringLiteral("Read elsewhere"))
                inbox->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), {message});
        inbox->close(false);
    }
    mirror(QStringLiteral("INBOX"))->setCacheEnabled(true);

    run(std::make_shared<ZIMAPCheckMailCommand>(m_account));
    // The order is that of arrival. The junk mail is in the list too: being judged junk does not
    // keep a message from the rules.
    EXPECT_EQ(m_journal, (QStringList{"Project meeting", "Cheap pills offer", "Move me please", "Move me please"}))
        << "each genuinely new message runs through the rules once; the read one does not";
    // "Move me please" has left the Inbox, while "Read elsewhere" is mirrored although no rule ran
    // on it. The junk verdict is visible as the keyword Junk.
    EXPECT_EQ(mirrored(QStringLiteral("INBOX")),
              (QStringList{"Cheap pills offer Junk", "Project meeting ", "Read elsewhere "}));
    EXPECT_EQ(serverSubjects(QStringLiteral("Archive")), (QStringList{"Move me please", "Old news"}));
    // Of the four mails, "Project meeting" and "Move me please" make the 2. The junk mail goes to
    // its own count and the one already read to neither.
    EXPECT_EQ(m_account->lastNewCount(), 2u) << "the moved message counts";
    EXPECT_EQ(m_account->lastJunkCount(), 1u);
    // The notice comes over the bus, so events must be served until it is there. ASSERT is needed
    // because the next line takes the first element.
    ASSERT_TRUE(zServeUntil([&] { return service.notifies().size() == 1; }, 10000));
    // Argument 3, counted from 0, of the desktop's Notify call is the summary: application name,
    // replaced id, icon, summary.
    EXPECT_EQ(service.notifies().first().value(3).toString(), QStringLiteral("Road"));

    // Nothing new: no rule runs again, no notice, the counts start over.
    run(std::make_shared<ZIMAPCheckMailCommand>(m_account));
    EXPECT_EQ(m_journal.size(), 4);
    EXPECT_EQ(m_account->lastNewCount(), 0u);
    // The condition is never true, so events are served for the whole time. A second notice on its
    // way would arrive now; without this wait the count below would be 1 even if one had been
    // sent.
    zServeUntil([] { return false; }, 300);
    EXPECT_EQ(service.notifies().size(), 1);
}

// Without incoming rules new Inbox mail is judged many at a time (bodies in
// one fetch, one classifier run for a window): across a window's edge the
// verdicts, flags, counts and mirror are what one by one gives.
TEST_F(ZIMAPCheckMailTest, WithoutRulesInboxMailIsJudgedManyAtATime)
{
    ZTempDir dir;
    const QString program = QStandardPaths::findExecutable(QStringLiteral("bogofilter"));
    ASSERT_FALSE(program.isEmpty()) << "bogofilter is not installed (scripts/install-deps)";
    auto classifier = std::make_shared<ZClassifierProperty>(QVariantMap{});
    classifier->setBogofilterPath(program);
    classifier->setBogofilterDirectory(dir.filePath(QStringLiteral("words")));
    QDir().mkpath(classifier->bogofilterDirectory());
    auto engine = std::make_shared<ZExternalClassifierEngine>(std::make_unique<ZBogofilterProfile>(classifier));
    engine->markMessageAsJunk(std::make_shared<ZMessage>(nullptr, mail("Cheap pills discount", spamBody)));
    engine->markMessageAsNotJunk(std::make_shared<ZMessage>(nullptr, mail("Project meeting minutes", hamBody)));
    ZIMAPFolderSync::setJunkSortManager(std::make_shared<ZJunkSortManager>(QList<std::shared_ptr<JunkEngine>>{engine}));
    ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(true);

    // More than a window; junk first, on both sides of the edge and last.
    constexpr int count = 300;
    // Index 255 is the last of the first window and 256 the first of the next, which holds the
    // remaining 44 of the 300. A verdict shifted by one place, or lost where the windows meet,
    // would change the expected list.
    const QList<int> junk = {0, 255, 256, count - 1};
    QStringList expected;
    for (int i = 0; i < count; ++i) {
        // The number makes each subject unique, and with it the Message-ID that mail() derives:
        // "Cheap pills 255", "Project meeting 1".
        const QByteArray subject = (junk.contains(i) ? "Cheap pills " : "Project meeting ") + QByteArray::number(i);
        ASSERT_TRUE(s_server->addMessage(user(), mail(subject, junk.contains(i) ? spamBody : hamBody)));
        // Written in the form mirrored() returns, hence the space after the subject of an
        // unflagged message.
        expected << QString::fromLatin1(subject) + (junk.contains(i) ? QStringLiteral(" Junk") : QStringLiteral(" "));
    }
    // Sorted as text, "Project meeting 10" before "Project meeting 2", just as mirrored() sorts.
    expected.sort();
    mirror(QStringLiteral("INBOX"))->setCacheEnabled(true);

    run(std::make_shared<ZIMAPCheckMailCommand>(m_account));
    EXPECT_EQ(mirrored(QStringLiteral("INBOX")), expected);
    // 4 junk and 296 new: the two counts do not overlap and together make up the 300.
    EXPECT_EQ(m_account->lastJunkCount(), quint64(junk.size()));
    EXPECT_EQ(m_account->lastNewCount(), quint64(count - junk.size()));
    for (const auto &message : mirror(QStringLiteral("INBOX"))->messages()) {
        // Compared whole, so that "Project meeting 10" or "Project meeting 100" is not taken for
        // it.
        if (message->subject() == QStringLiteral("Project meeting 1")) {
            EXPECT_TRUE(message->data().endsWith(hamBody)) << "the mirror keeps the body";
        }
    }
}

TEST_F(ZIMAPCheckMailTest, OtherFoldersAreCheckedOnlyWhenTheAccountChecksThemAll)
{
    ASSERT_TRUE(s_server->addMessage(user(), mail("Work one", hamBody), QStringLiteral("Work")));
    // With an empty list nothing is added to the server. The call mirrors what "Work" already
    // holds, which gives the starting state checked next.
    serverAndMirror(QStringLiteral("Work"), {});
    EXPECT_EQ(mirrored(QStringLiteral("Work")), QStringList{"Work one "});
    ASSERT_TRUE(s_server->addMessage(user(), mail("Work two", hamBody), QStringLiteral("Work")));
    ASSERT_TRUE(s_server->addMessage(user(), mail("Inbox one", hamBody)));

    m_account->IMAPProperty()->setChecksInAllFolders(false);
    run(std::make_shared<ZIMAPCheckMailCommand>(m_account));
    EXPECT_EQ(mirrored(QStringLiteral("INBOX")), QStringList{"Inbox one "});
    EXPECT_EQ(mirrored(QStringLiteral("Work")), QStringList{"Work one "}) << "the Inbox only";

    // The same check again with the setting turned on. "Work two" has been waiting since before
    // the first check, so a folder that was passed over must still catch up later.
    m_account->IMAPProperty()->setChecksInAllFolders(true);
    run(std::make_shared<ZIMAPCheckMailCommand>(m_account));
    EXPECT_EQ(mirrored(QStringLiteral("Work")), (QStringList{"Work one ", "Work two "}));
    EXPECT_EQ(m_journal, QStringList()) << "no rules outside the Inbox";
}

// Unlike the mail check, the synchronize is expected to take in "Work" without the setting for all
// folders being turned on.
TEST_F(ZIMAPCheckMailTest, SynchronizeMirrorsTheTreeWithBodiesAndRecordsItsStart)
{
    ASSERT_TRUE(s_server->addMessage(user(), mail("Inbox one", hamBody)));
    ASSERT_TRUE(s_server->addMessage(user(), mail("Work one", hamBody), QStringLiteral("Work")));
    ASSERT_TRUE(s_server->addMessage(user(), mail("Work two", hamBody), QStringLiteral("Work")));
    const ZDate before = ZDate::now();
    run(std::make_shared<ZIMAPSynchronizeCommand>(m_account));
    ASSERT_TRUE(m_account->lastSyncDate());
    // A second of slack lets a date cut to whole seconds pass: with a start at 100.7, a recorded
    // 100 is still above 99.7.
    EXPECT_GE(m_account->lastSyncDate()->timeIntervalSince1970(), before.timeIntervalSince1970() - 1);
    EXPECT_EQ(mirrored(QStringLiteral("INBOX")), QStringList{"Inbox one "});
    EXPECT_EQ(mirrored(QStringLiteral("Work")), (QStringList{"Work one ", "Work two "}));
    // A message can be listed in the mirror without its body; the file at path() shows that the
    // body was stored as well. The cast relies on the mirror handing out ZOLocalMessage objects.
    for (const QString &name : {QStringLiteral("INBOX"), QStringLiteral("Work")})
        for (const auto &message : mirror(name)->messages())
            EXPECT_TRUE(QFile::exists(std::dynamic_pointer_cast<ZOLocalMessage>(message)->path()))
                << message->subject().toStdString();
}

TEST_F(ZIMAPCheckMailTest, ASynchronizeFailingHalfWayStillRecordsItsStart)
{
    ASSERT_TRUE(s_server->addMessage(user(), mail("Inbox one", hamBody)));
    ASSERT_TRUE(s_server->addMessage(user(), mail("Work one", hamBody), QStringLiteral("Work")));
    // The server lists "Work" but cannot open it: the Inbox goes through,
    // then the synchronize fails.
    const QString work = s_server->maildirPath(user()) + QStringLiteral("/.Work");
    const QFileDevice::Permissions kept = QFile::permissions(work);
    // Takes every permission from the directory, so the server can still name the folder but fails
    // when it opens it.
    ASSERT_TRUE(QFile::setPermissions(work, QFileDevice::Permissions()));
    const ZDate before = ZDate::now();
    // Does not go through run(), which would report the failure that is wanted here.
    auto command = std::make_shared<ZIMAPSynchronizeCommand>(m_account);
    command->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(command);
    // Put back before the checks: a failing ASSERT leaves the test at once and would leave the
    // directory locked for whatever cleans up or uses it next.
    QFile::setPermissions(work, kept);
    EXPECT_TRUE(failure) << "the unreadable folder fails the synchronize";
    ASSERT_TRUE(m_account->lastSyncDate());
    EXPECT_GE(m_account->lastSyncDate()->timeIntervalSince1970(), before.timeIntervalSince1970() - 1);
    // What was mirrored before the failure stays; the synchronize does not roll the Inbox back.
    EXPECT_EQ(mirrored(QStringLiteral("INBOX")), QStringList{"Inbox one "});
}

TEST_F(ZIMAPCheckMailTest, AnotherConnectionsAppendReachesTheFolderObjectAWindowHolds)
{
    // The window's object; the update looks the folder up anew.
    const auto held = serverAndMirror(QStringLiteral("INBOX"), {"first"});
    // Guards heard, which the observer fills while this thread may be looking at it in the wait
    // below.
    std::mutex lock;
    QStringList heard;
    // Registered for the object held, so a notification posted for another object of the same
    // folder does not count. The lambda refers to locals of this test and has to be removed before
    // they go.
    ZNotificationCenter::defaultCenter().addObserver(this, ZFolderDidAddMessagesNotification, held.get(),
                                                     [&](const ZNotification &n) {
                                                         std::lock_guard<std::mutex> guard(lock);
                                                         for (const QVariant &v : n.userInfo().value(ZMessagesKey).toList())
                                                             heard << zObject<ZMessage>(v)->subject();
                                                     });
    // Appended through a second connection while the account's own stays
    // connected with the Inbox selected.
    const auto other = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
    other->appendMessages(messagesOf({messageBytes("second")}));
    run(std::make_shared<ZIMAPUpdateMessagesCommand>(m_account, QStringLiteral("INBOX")));
    // EXPECT and not ASSERT: even when the wait runs out, the test must get to removeObserver. The
    // condition takes the lock each time it is tried.
    EXPECT_TRUE(zServeUntil([&] {
        std::lock_guard<std::mutex> guard(lock);
        return !heard.isEmpty();
    }, 20000));
    ZNotificationCenter::defaultCenter().removeObserver(this);
    EXPECT_EQ(heard, QStringList{"second"});
    EXPECT_EQ(sortedSubjectsOf(held), (QStringList{"first", "second"}));
}

} // namespace

namespace {

// The same server with "." between levels below "INBOX.".
class ZIMAPCheckMailDottedTest : public ZIMAPCheckMailTest {
protected:
    // Hides the base class's function of the same name, which googletest would call otherwise.
    // s_server must be set here, before the first test, because the inherited fixture and helpers
    // all work on it.
    static void SetUpTestSuite()
    {
        s_server = new ZDovecotServer({{user(), password()}}, ZDovecotServer::Names::DotBelowInbox);
    }
};

TEST_F(ZIMAPCheckMailDottedTest, FoldersBelowTheInboxAreSynchronizedAndChecked)
{
    ASSERT_TRUE(s_server->addMessage(user(), mail("Inbox one", hamBody)));
    ASSERT_TRUE(s_server->addMessage(user(), mail("Work one", hamBody), QStringLiteral("Work")));
    run(std::make_shared<ZIMAPSynchronizeCommand>(m_account));
    EXPECT_EQ(mirrored(QStringLiteral("INBOX")), QStringList{"Inbox one "});
    // The mirror separates levels with "/" whatever the server uses, so the name has to be
    // translated on the way in and back again for the check further down.
    const auto work = m_account->localStore()->folderForName(QStringLiteral("INBOX/Work"));
    ASSERT_TRUE(work->exists()) << "the server's INBOX.Work is the mirror's INBOX/Work";
    EXPECT_EQ(mirrored(QStringLiteral("INBOX/Work")), QStringList{"Work one "});

    // Another client reads the first and a second arrives.
    QString failure;
    // A null answer from doveadm means that the call failed, with the reason in failure. This sets
    // \Seen on "Work one" behind the account's back.
    ASSERT_FALSE(s_server
                     ->doveadm({"flags", "add", "-u", user(), "\\Seen", "mailbox", "INBOX.Work", "all"}, &failure)
                     .isNull())
        << failure.toStdString();
    ASSERT_TRUE(s_server->addMessage(user(), mail("Work two", hamBody), QStringLiteral("Work")));
    m_account->IMAPProperty()->setChecksInAllFolders(true);
    run(std::make_shared<ZIMAPCheckMailCommand>(m_account));
    EXPECT_EQ(mirrored(QStringLiteral("INBOX/Work")), (QStringList{"Work one ", "Work two "}));
    // Two messages, one of them read by the other client, leave 1. If the check fetched new mail
    // without refreshing the flags of old mail, this would be 2.
    EXPECT_EQ(mirror(QStringLiteral("INBOX/Work"))->unreadMessageCount(), 1);
}

} // namespace
