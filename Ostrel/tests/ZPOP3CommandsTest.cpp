// POP3 receiving and the Remote folder against the private Dovecot (POP3
// over STLS), the desktop notice on a private bus, and server oddities
// played by a scripted server.

#include "ZMailCommandsTestSupport.h"

#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"
#include "Ostrel/accountcommands/mail/ZPOP3CheckMailCommand.h"
#include "Ostrel/accountcommands/mail/ZPOP3UpdateRemoteCommand.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZNotificationService.h"
#include "TestSupport/ZPrivateBus.h"
#include "TestSupport/ZScriptedServer.h"
#include "ZMessage/search/ZStringTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

#include <gtest/gtest.h>

namespace {

// Runs the POP3 commands against a mail server, then compares the local folders, the server's
// mailbox and the account's own records. A typical test makes an account, fills the mailbox with
// serve(), runs a command and reads the subjects on both sides. One test plays the server from a
// script instead, and the last goes through the account actions and the job center rather than
// running commands directly. The UID list's clock, the notification manager and the junk setting
// are shared by the whole process, so TearDown resets them after each test.
const QString reportSubject = QStringLiteral("***** The result of filtering *****");

// Adds 4 * 86400 = 345600 seconds to the present, one day more than the three days the test lets
// mail stay on the server.
ZDate fourDaysOn() { return ZDate::now().addingTimeInterval(4 * 86400.0); }

class ZPOP3CommandsTest : public ZMailCommandsTest {
protected:
    void SetUp() override
    {
        // The base class goes first here and last in TearDown, so this class's changes are undone
        // while the base set-up still stands. The junk setting is read before it is overwritten,
        // since TearDown writes the old value back.
        ZMailCommandsTest::SetUp();
        m_junkWasEnabled = ZJunkSortProperty::sharedProperty()->isJunkSortingEnabled();
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(false);
        makeAccount();
    }
    void TearDown() override
    {
        // The clock is a static hook: left in place, it would keep later tests four days ahead.
        ZPOP3UIDList::setClock(nullptr);
        ZPOP3AccountCommand::setNotificationManager(nullptr);
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(m_junkWasEnabled);
        ZMailCommandsTest::TearDown();
    }

    // With leaves false a check removes from the server what it has fetched; with true the mail
    // stays there as well.
    std::shared_ptr<ZPOP3Account> account(bool leaves)
    {
        auto pop = popAccount(QStringLiteral("Pop"), QStringLiteral("pop@example.org"));
        pop->POP3Property()->setLeavesOnServer(leaves);
        return pop;
    }
    // ASSERT_TRUE needs a function returning void and leaves only this helper when it fails; the
    // calling test carries on with fewer messages.
    void serve(const QList<QByteArray> &subjects)
    {
        for (const QByteArray &subject : subjects)
            ASSERT_TRUE(s_server->addMessage(user(), messageBytes(subject)));
    }
    std::shared_ptr<ZFolder> folderOf(const std::shared_ptr<ZPOP3Account> &pop, const QString &name)
    {
        auto folder = pop->localStore()->folderForName(name);
        if (!folder->exists()) {
            // An EXPECT, because a fatal assertion cannot be used in a function that returns a
            // value. The folder is returned even when creating it failed.
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
        }
        return folder;
    }

    bool m_junkWasEnabled = false;
};

TEST_F(ZPOP3CommandsTest, NewMailLandsInTheInboxLeavesTheServerAndAKeepingFilterIsReportedOnce)
{
    const auto pop = account(false);
    m_rules->setLogsNonReceivedMessages(true);
    // A message whose subject contains "Keep" matches this filter. It then stays on the server,
    // and with the logging above switched on it is named in a report placed in the inbox.
    m_rules->addFilter(std::make_shared<ZFilter>(
        QStringLiteral("keep"), ZSubjectTerm::termWithPattern(QStringLiteral("Keep"), ZStringTerm::Contains),
        ZFilterAction::actionWithType(0)));
    serve({"First", "Second", "Keep me", "Third"});

    ZPrivateBus bus(QStringLiteral("pop3check"));
    ASSERT_TRUE(bus.isValid());
    ZNotificationService service(bus.peer());
    ASSERT_TRUE(service.isRegistered());
    // The manager has to be in place before the check runs, as the commands reach it through this
    // static setter.
    ZPOP3AccountCommand::setNotificationManager(std::make_shared<ZNotificationManager>(bus.listener()));
    pop->receivingProperty()->setGrowlActiveType(1);
    pop->receivingProperty()->setGrowlInactiveType(1);

    run(std::make_shared<ZPOP3CheckMailCommand>(pop));
    const auto inbox = pop->localInboxFolder();
    EXPECT_EQ(subjectsIn(inbox), (QStringList{reportSubject, "First", "Second", "Third"}));
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), QStringList{"Keep me"});
    // Four messages were served and one was held back, which leaves 3. The report also lies in the
    // inbox but does not count as new mail.
    EXPECT_EQ(pop->lastNewCount(), 3u);
    inbox->openWithMode(ZFolder::ReadOnly);
    for (const auto &message : inbox->messages()) {
        EXPECT_TRUE(message->containsSystemFlags(ZFlags::Recent)) << message->subject().toStdString();
        if (message->subject() == reportSubject) {
            const QByteArray bytes = message->data();
            EXPECT_TRUE(bytes.contains("The followings are the non-received messages")) << bytes.constData();
            EXPECT_TRUE(bytes.contains("Subject: Keep me")) << "the kept message's header, in the body";
            EXPECT_FALSE(bytes.contains("Body of Keep me")) << "never its body";
        }
    }
    inbox->close(false);
    // The notice travels over the bus, so the test waits for it, up to ten seconds, instead of
    // looking once.
    ASSERT_TRUE(zServeUntil([&] { return service.notifies().size() == 1; }, 10000));

    // The kept message is logged: the next check reports nothing again.
    run(std::make_shared<ZPOP3CheckMailCommand>(pop));
    EXPECT_EQ(subjectsIn(inbox).count(reportSubject), 1);
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), QStringList{"Keep me"});
    EXPECT_EQ(pop->lastNewCount(), 0u);
    // The condition never becomes true, so this waits out its 300 milliseconds and gives an
    // unwanted second notice time to arrive before the count is checked.
    zServeUntil([] { return false; }, 300);
    EXPECT_EQ(service.notifies().size(), 1);
}

TEST_F(ZPOP3CommandsTest, MailLeftOnTheServerArrivesOnceAndGoesWhenItsDaysAreOver)
{
    const auto pop = account(true);
    pop->POP3Property()->setLeavesAwhile(true);
    pop->POP3Property()->setDaysOnServer(3);
    const auto lists = folderOf(pop, QStringLiteral("Lists"));
    // The rule files incoming mail straight into the lists folder, so the test also shows that
    // mail moved out of the inbox is still known as fetched.
    m_rules->addRule(std::make_shared<ZRule>(QStringLiteral("lists"),
                                             ZSubjectTerm::termWithPattern(QStringLiteral("List"), ZStringTerm::Contains),
                                             ZActionList{std::make_shared<ZMcMoveAction>(lists)}, ZRule::Incoming, true));
    serve({"List one", "List two"});

    // The first check fetches both messages. The other four find them still on the server and must
    // not fetch them again, or the folder would show each subject more than once.
    for (int check = 0; check < 5; ++check)
        run(std::make_shared<ZPOP3CheckMailCommand>(pop));
    EXPECT_EQ(subjectsIn(lists), (QStringList{"List one", "List two"}));
    EXPECT_TRUE(subjectsIn(pop->localInboxFolder()).isEmpty());
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), (QStringList{"List one", "List two"}));

    // The messages are now four days old by this clock, past the limit of three, so the next check
    // deletes them on the server. The local copies stay.
    ZPOP3UIDList::setClock(&fourDaysOn);
    run(std::make_shared<ZPOP3CheckMailCommand>(pop));
    EXPECT_TRUE(serverSubjects(QStringLiteral("INBOX")).isEmpty());
    EXPECT_EQ(subjectsIn(lists), (QStringList{"List one", "List two"}));
}

TEST_F(ZPOP3CommandsTest, TheRemoteFolderCarriesOutReservationsAndFollowsTheServer)
{
    const auto pop = account(true);
    serve({"Fetch me", "Delete me", "Leave me"});
    const auto remote = folderOf(pop, pop->remoteFolderName());
    run(std::make_shared<ZPOP3UpdateRemoteCommand>(pop));
    // Subjects are compared in alphabetical order, not in the order served: "Fetch me" was added
    // first but comes second.
    EXPECT_EQ(subjectsIn(remote), (QStringList{"Delete me", "Fetch me", "Leave me"}));

    // Opened for writing because the loop puts reservation flags on the entries; the next update
    // acts on those flags.
    remote->openWithMode(ZFolder::ReadWrite);
    for (const auto &entry : remote->messages()) {
        EXPECT_TRUE(entry->containsSystemFlags(ZFlags::Seen));
        EXPECT_FALSE(entry->content().contains("Body of")) << "entries are header only";
        if (entry->subject() == QStringLiteral("Fetch me"))
            entry->addUserFlag(ZReceptionReservationFlag);
        else if (entry->subject() == QStringLiteral("Delete me"))
            entry->addUserFlag(ZDeletionReservationFlag);
    }
    remote->close(false);
    // New on the server meanwhile: it gets an entry.
    ASSERT_TRUE(s_server->addMessage(user(), messageBytes("Arrived later")));

    // One run does three things: it fetches the first reserved message, deletes the second and
    // adds an entry for the newcomer. The server held 3 messages, gained 1 and lost 1, so 3
    // remain; the fetched one is among them because this account leaves its mail there.
    run(std::make_shared<ZPOP3UpdateRemoteCommand>(pop));
    EXPECT_EQ(subjectsIn(pop->localInboxFolder()), QStringList{"Fetch me"});
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), (QStringList{"Arrived later", "Fetch me", "Leave me"}));
    EXPECT_EQ(subjectsIn(remote), (QStringList{"Arrived later", "Fetch me", "Leave me"}));
    remote->openWithMode(ZFolder::ReadOnly);
    for (const auto &entry : remote->messages()) {
        if (entry->subject() != QStringLiteral("Fetch me"))
            continue;
        // The entry outlives the fetch, with its reservation replaced by the received mark.
        EXPECT_TRUE(entry->containsUserFlag(ZReceivedFlag));
        EXPECT_FALSE(entry->containsUserFlag(ZReceptionReservationFlag));
    }
    remote->close(false);
}

TEST_F(ZPOP3CommandsTest, EntriesWithoutUIDStayAndAMessageGoneBeforeRETRIsSkipped)
{
    // Lines starting with "C:" are what the client must send, those with "S:" the replies. Message
    // 2 has no UID in the UIDL reply, so the script holds no RETR 2. Message 3 is refused at RETR,
    // so no DELE 3 follows. Only message 1 is both fetched and deleted.
    ZScriptedServer server({"S: +OK ready", "C: USER alice", "S: +OK", "C: PASS secret1", "S: +OK in",
                            "C: STAT", "S: +OK 3 90", "C: LIST", "S: +OK", "S: 1 30", "S: 2 30", "S: 3 30", "S: .",
                            "C: UIDL", "S: +OK", "S: 1 u-one", "S: 2", "S: 3 u-three", "S: .",
                            "C: RETR 1", "S: +OK", "S: Subject: one", "S: ", "S: body", "S: .",
                            "C: RETR 3", "S: -ERR no such message",
                            "C: DELE 1", "S: +OK", "C: QUIT", "S: +OK bye"});
    // Built by hand because the port is known only once the scripted server exists. Clear text
    // login is allowed since the script goes straight to USER and PASS, with no STLS before them.
    auto pop = ZAccount::accountWithProperties<ZPOP3Account>(QVariantMap{
        {QStringLiteral("Name"), QStringLiteral("Odd")},
        {QStringLiteral("Receiving"), QVariantMap{{QStringLiteral("HostName"), QStringLiteral("127.0.0.1")},
                                                  {QStringLiteral("UserName"), QStringLiteral("alice")},
                                                  {QStringLiteral("Port"), server.port()},
                                                  {QStringLiteral("AllowClearTextLogin"), true}}}});
    pop->receivingProperty()->setPassword(QStringLiteral("secret1"));
    pop->POP3Property()->setLeavesOnServer(false);
    ZAccountManager::sharedAccountManager()->addAccount(pop);
    m_popAccounts << pop;

    ZLogCapture log;
    run(std::make_shared<ZPOP3CheckMailCommand>(pop));
    EXPECT_TRUE(server.finish()) << server.failure().toStdString();
    EXPECT_EQ(subjectsIn(pop->localInboxFolder()), QStringList{"one"});
    EXPECT_EQ(pop->UIDList()->count(), 0)
        << "what left the server is forgotten; the refused one is not recorded, so it is tried again";
    EXPECT_EQ(pop->lastNewCount(), 1u);
}

// Every piece does nothing, so the controller can be created without opening a main window or
// making account and rule managers beside those the tests already use.
class ZMcPieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

TEST_F(ZPOP3CommandsTest, SendAndReceiveRunsTheProgramsCommandsAsJobs)
{
    auto controller = ZAppController::create(std::make_shared<ZMcPieces>());
    // Installed here although the test main does it too, because the end of this test clears the
    // admission rules.
    ZProgramWiring::installJobAdmission();
    ZProgramWiring::installAccountCommandFactory();
    ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(false);
    {
        // The inner block destroys the actions object before the factory and the admission rules
        // are cleared below.
        ZAccountActions actions;
        const auto pop = account(false);
        pop->setSMTPServer(sinkServer());
        put(pop->localQueueFolder(), {"From: pop@example.org\r\nTo: bob@example.org\r\nSubject: Queued\r\n\r\nhi\r\n"},
            ZFlags::Draft);
        serve({"Waiting"});

        actions.sendQueuedMessagesWithAccount(pop);
        actions.receiveMessagesWithAccount(pop);
        // The two calls above only start the work. An idle job center alone could also mean that
        // the jobs have not begun, so the wait asks for a check date as well, which a new account
        // lacks until its mail has been checked.
        EXPECT_TRUE(zServeUntil(
            [&] {
                return !ZJobCenter::defaultCenter()->hasRunningJobs() && !ZJobCenter::defaultCenter()->hasWaitingJobs()
                       && pop->lastCheckDate().has_value();
            },
            30000));
        EXPECT_EQ(sunk(1), QStringList{"Queued"});
        EXPECT_EQ(subjectsIn(pop->localInboxFolder()), QStringList{"Waiting"});
        EXPECT_TRUE(subjectsIn(pop->localQueueFolder()).isEmpty());
        EXPECT_TRUE(serverSubjects(QStringLiteral("INBOX")).isEmpty());
    }
    // From here on the process-wide state is put back for later tests. The queue is flushed last,
    // after the controller is gone, so that waiting notifications go out now and not during
    // another test.
    ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(true);
    ZAccountCommandFactory::setSharedFactory(nullptr);
    ZAppController::setAdmissionRules(nullptr);
    ZOSendMessagesCommand::setTransportObserver(nullptr);
    controller.reset();
    ZNotificationQueue::defaultQueue().flush();
}

} // namespace
