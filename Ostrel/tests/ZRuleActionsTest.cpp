// What rule actions do when their rules run through the manual-rule
// command: flags, labels and charsets behind the message guard, on a local
// message and on an IMAP mirror message online (the server changes) and
// offline (the offline cache); a failing copy that stops its rule's delete
// while the next rule runs; the redirect to the SMTP sink with the new
// Resent- block above the old; refused redirects; attachments saved inside
// the folder up to the limit; user programs checked and stopped at their
// time limit; target folders followed when renamed or deleted; desktop
// notices counted per thread; sounds and the dock; extraction; the steps of
// a POP3 download.
#include "ZMailCommandsTestSupport.h"

#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"
#include "Ostrel/accountcommands/mail/ZPOP3CheckMailCommand.h"
#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"
#include "Ostrel/actions/ZFolderActionFollower.h"
#include "Ostrel/actions/ZRuleActionPerformer.h"
#include "Ostrel/app/ZNoticeOutputs.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/commands/manual/ZManualRuleCommand.h"
#include "Ostrel/composer/redirect/ZResentMessageBuilder.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/model/ZActionPerformer.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZNotificationService.h"
#include "TestSupport/ZPrivateBus.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/search/ZSubjectTerm.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>

#include <sys/stat.h>

namespace {

class ZRuleActionsTest : public ZMailCommandsTest {
protected:
    void SetUp() override
    {
        // The base fixture comes first, since the steps below and the tests build on the state it
        // prepares. Junk sorting is switched off so that the flags a test finds come from its own
        // rules and not from the sorter.
        ZMailCommandsTest::SetUp();
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(false);
        install({});
    }
    void TearDown() override
    {
        // The sender may be a lambda that captured a test's locals by reference. Those are gone
        // once the test body has returned, so it must not stay installed for the next test.
        ZRuleActionPerformer::setMessageSender(nullptr);
        ZActionPerformer::setSharedPerformer(nullptr);
        ZMailCommandsTest::TearDown();
    }
    // Replaces the shared performer with a new one. The options hold the notification manager
    // first and the time limit for user programs in milliseconds second; a test that needs other
    // values calls this again before it applies its rules.
    void install(ZRuleActionPerformer::Options options)
    {
        ZActionPerformer::setSharedPerformer(std::make_shared<ZRuleActionPerformer>(std::move(options)));
    }

    // A manual rule for subjects containing "mail".
    std::shared_ptr<ZRule> rule(const QString &name, const ZActionList &actions, qint64 types = ZRule::ManualAll,
                                const QString &subject = QStringLiteral("mail"))
    {
        // Rules run on manual passes unless a test gives other types: the mail check tests pass
        // ZRule::Incoming, and their own pattern so that each message meets just the rule meant
        // for it.
        auto made = std::make_shared<ZRule>(name, ZSubjectTerm::termWithPattern(subject, ZStringTerm::Contains),
                                            actions, types, false);
        m_rules->addRule(made);
        // Returns what the manager lists last rather than the object built above, which relies on
        // addRule appending.
        return m_rules->rules().last();
    }
    // Every manual rule over the messages, as the menu item runs it: a job
    // of the manual-rule command on a thread of its own, the main loop
    // served meanwhile (redirects hand their send to it).
    void applyRules(const ZMessageList &messages, const ZFolderList &folders)
    {
        runJob(std::make_shared<ZManualRuleCommand>(messages, folders, nullptr));
    }
    void runJob(const std::shared_ptr<ZCommand> &command)
    {
        const std::shared_ptr<ZJob> job = ZCommand::jobWithCommand(command);
        std::atomic<bool> done{false};
        // An exception that left the thread function would end the whole test program, so it is
        // caught and reported as a test failure. The done flag is set after the catch, on both
        // paths; otherwise a raising command would leave the main loop waiting for the full 60
        // seconds.
        std::thread thread([&] {
            try {
                job->invoke();
            } catch (...) {
                ADD_FAILURE() << "the command raised";
            }
            done = true;
        });
        // EXPECT and not ASSERT: after a timeout the function must still reach join, because
        // destroying a joinable std::thread terminates the process. The join also keeps job and
        // done alive for as long as the thread refers to them.
        EXPECT_TRUE(zServeUntil([&] { return done.load(); }, 60000));
        thread.join();
    }
    static QByteArray mailBytes(const QByteArray &subject, const QByteArray &more = QByteArray())
    {
        return "From: Ann <ann@example.org>\r\nTo: home@example.org\r\nSubject: " + subject +
               "\r\nMessage-ID: <" + subject.simplified().replace(' ', '.') + "@example.org>\r\n" + more +
               "\r\nBody of " + subject + "\r\n";
    }
    static QStringList userFlags(const std::shared_ptr<ZMessage> &message)
    {
        // Names are collected in the order of this fixed list, not in the order the flags were
        // set, so tests can compare whole lists. A flag that is not listed here goes unnoticed.
        QStringList names;
        for (const char *name : {"Label1", "Label3", "Label5", "Label8", "Junk", "NotJunk", "Redirected"})
            if (message->containsUserFlag(QString::fromLatin1(name)))
                names << QString::fromLatin1(name);
        return names;
    }

    // A member, so it is constructed before SetUp and captures the log through the whole test.
    // Several tests can tell a refusal from an action that merely did nothing only by its lines.
    ZLogCapture m_log;
};

} // namespace

// Two messages start with the same flags and go through the same rule; they differ only in the
// Deleted flag, so any difference in the outcome comes from the guard.
TEST_F(ZRuleActionsTest, FlagLabelAndCharsetActionsChangeALocalMessageButNotOneMarkedDeleted)
{
    auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({mailBytes("mail kept"),
                                                                                 mailBytes("mail deleted")}));
    ZMessageList messages = inbox->messages();
    ASSERT_EQ(messages.size(), 2);
    // The starting flags give each action something to undo: Seen for unread, Label1 and Label5
    // for the label, NotJunk for junk. Label8 is there to show that a flag outside the handled
    // labels survives.
    for (const auto &message : messages)
        message->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"Label1", "Label5", "Label8", "NotJunk"}));
    messages.at(1)->addSystemFlags(ZFlags::Deleted);
    rule(QStringLiteral("mark"),
         {std::make_shared<ZUnreadAction>(), std::make_shared<ZLabelAction>(3), std::make_shared<ZJunkAction>(),
          std::make_shared<ZCharsetAction>(QStringLiteral("koi8-r"))});

    applyRules(messages, {inbox});

    const auto kept = messages.at(0);
    // Traced for this message: unread clears Seen, label 3 replaces Label1 and Label5, and junk
    // replaces NotJunk. Of the user flags that leaves Label3, Label8 and Junk.
    EXPECT_FALSE(kept->containsSystemFlags(ZFlags::Seen));
    EXPECT_EQ(userFlags(kept), (QStringList{"Label3", "Label8", "Junk"})) << "one label; Label8 is none of ours";
    EXPECT_EQ(kept->correctedCharset(), QStringLiteral("koi8-r"));
    // The message marked deleted matched the rule too, yet it keeps its four user flags and Seen,
    // and it gets no charset.
    const auto deleted = messages.at(1);
    EXPECT_TRUE(deleted->containsSystemFlags(ZFlags::Seen));
    EXPECT_EQ(userFlags(deleted), (QStringList{"Label1", "Label5", "Label8", "NotJunk"}));
    EXPECT_TRUE(deleted->correctedCharset().isNull());
}

TEST_F(ZRuleActionsTest, UnreadOnAMirrorMessageStoresOnTheServerOnlineAndGoesToTheOfflineCache)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"mail one"});
    // Seen is stored through the account first, so that the unread rule has a real change to make.
    // The count of 0 checked next proves the starting point; without it the later count of 1 could
    // have been there all along.
    ASSERT_FALSE(zRunOnThread([&](ZCommand &command) {
        ZIMAPRoad::addFlags(command, ZFlags::flagsWithSystemFlags(ZFlags::Seen), nullptr, inbox->messages(), inbox,
                            m_account);
    }));
    ASSERT_EQ(inbox->unreadMessageCount(), 0);
    rule(QStringLiteral("unread"), {std::make_shared<ZUnreadAction>()});

    applyRules(inbox->messages(), {inbox});

    EXPECT_EQ(inbox->unreadMessageCount(), 1) << "the mirror follows";
    // Reads the folder from the server itself and not from the mirror, so the two counts are
    // independent evidence that both sides changed.
    auto server = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
    server->openWithMode(ZFolder::ReadOnly);
    EXPECT_EQ(server->unreadMessageCount(), 1) << "the server lost \\Seen";
    server->close(false);

    // Offline: the mirror and one entry of the cache, not a word to the server.
    goOffline();
    // The unread rule has to go, or it would run in the same pass as the read rule and could add a
    // change of its own, while exactly one cache entry is expected below.
    m_rules->removeRule(m_rules->ruleAtIndex(0));
    rule(QStringLiteral("read"), {std::make_shared<ZReadAction>()});
    // Taken before the offline run, so that an equal count afterwards shows that the run did not
    // log in.
    const int loginsBefore = logins();
    applyRules(inbox->messages(), {inbox});
    EXPECT_EQ(inbox->unreadMessageCount(), 0);
    const auto cache = std::dynamic_pointer_cast<ZIMAPCommandCache>(m_services->offlineCache(m_account));
    ASSERT_TRUE(cache);
    EXPECT_EQ(cache->descriptions().size(), 1) << cache->descriptions().join(u'\n').toStdString();
    EXPECT_EQ(logins(), loginsBefore);
}

// Both rules are of the Incoming type and each pattern fits one message: "mail flag me" contains
// only "flag", "mail move me" only "move". One message must therefore stay in INBOX with its flag
// while the other leaves it for Archive.
TEST_F(ZRuleActionsTest, DuringAMailCheckServerMessagesAreFlaggedAndMovedOnTheServer)
{
    makeAccount();
    auto archive = mirror(QStringLiteral("Archive"));
    ASSERT_TRUE(s_server->addMessage(user(), messageBytes("mail flag me")));
    ASSERT_TRUE(s_server->addMessage(user(), messageBytes("mail move me")));
    rule(QStringLiteral("flag"), {std::make_shared<ZFlaggedAction>()}, ZRule::Incoming, QStringLiteral("flag"));
    rule(QStringLiteral("move"), {std::make_shared<ZTransferAction>(archive)}, ZRule::Incoming,
         QStringLiteral("move"));

    runJob(std::make_shared<ZIMAPCheckMailCommand>(m_account));

    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), QStringList{"mail flag me"});
    EXPECT_EQ(serverSubjects(QStringLiteral("Archive")), QStringList{"mail move me"});
    // Opened anew from the server, as the flag has to be found there and not only in the local
    // state of the command.
    auto server = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("INBOX")));
    server->openWithMode(ZFolder::ReadOnly);
    ASSERT_EQ(server->messages().size(), 1);
    EXPECT_TRUE(server->messages().first()->containsSystemFlags(ZFlags::Flagged));
    server->close(false);
}

TEST_F(ZRuleActionsTest, AFailingCopyEndsItsRulesActionsAndTheNextRuleRuns)
{
    makeAccount();
    auto inbox = serverAndMirror(QStringLiteral("INBOX"), {"mail one"});
    // A folder the server neither has nor will create.
    auto nowhere = mirror(QStringLiteral("~bad"));
    // The order matters: the copy comes before an outright delete. If the delete still ran after
    // the failed copy, the message would be lost, so the failure has to end this rule's list. The
    // second rule is separate and must not be affected.
    rule(QStringLiteral("copy and delete"),
         {std::make_shared<ZCopyAction>(nowhere), std::make_shared<ZDeleteAction>(true)});
    rule(QStringLiteral("flag"), {std::make_shared<ZFlaggedAction>()});

    applyRules(inbox->messages(), {inbox});

    ASSERT_EQ(subjectsOf(inbox), QStringList{"mail one"}) << "no delete after the failed copy";
    EXPECT_FALSE(inbox->messages().first()->containsSystemFlags(ZFlags::Deleted));
    EXPECT_TRUE(inbox->messages().first()->containsSystemFlags(ZFlags::Flagged)) << "the next rule ran";
    // The mirror alone would not show a delete that had reached the server, so the server's list
    // is compared too.
    EXPECT_EQ(serverSubjects(QStringLiteral("INBOX")), QStringList{"mail one"});
    EXPECT_TRUE(m_log.contains(QStringLiteral("Could not apply rule 'copy and delete'"))) << m_log.lines().join(u'\n').toStdString();
}

TEST_F(ZRuleActionsTest, RedirectSendsTheMessageUnderANewResentBlockAboveTheOld)
{
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    home->setSMTPServer(sinkServer());
    // These locals are captured by reference in the sender below. They are filled while applyRules
    // serves the main loop and read after it returns.
    QList<ZMessageList> handed;
    std::vector<std::thread> sends;
    // Takes the place of the application's sending. It keeps the messages for the checks at the
    // end and starts the real send command on its own thread, so the main loop is not held up. It
    // returns true at once, before the mail has been delivered.
    ZRuleActionPerformer::setMessageSender(
        [&](const QList<std::shared_ptr<ZMessage>> &messages, std::shared_ptr<ZMailAccount> account) {
            handed << messages;
            const auto command = std::make_shared<ZOSendMessagesCommand>(account, messages);
            sends.emplace_back([command] { command->invoke(); });
            return true;
        });
    // Each group of fields has its part in the checks: Return-Path and Received must disappear,
    // the old Resent- block must stay below the new one, and X-Order after Subject shows that
    // ordinary fields keep their order. The old block has no Resent-Message-ID, so the single one
    // counted later belongs to the new block.
    const QByteArray source = "Return-Path: <ann@example.org>\r\n"
                              "Received: from a.example by b.example; Mon, 1 Jan 2007 09:00:00 +0900\r\n"
                              "Received: from c.example by a.example; Mon, 1 Jan 2007 08:59:00 +0900\r\n"
                              "Resent-Cc: cc-before@example.net\r\n"
                              "Resent-Date: Mon, 1 Jan 2007 08:00:00 +0900\r\n"
                              "Resent-From: first@example.net\r\n"
                              "Resent-To: earlier@example.net\r\n"
                              "From: Ann <ann@example.org>\r\n"
                              "To: home@example.org\r\n"
                              "Subject: mail to pass on\r\n"
                              "X-Order: 1\r\n"
                              "Message-ID: <pass@example.org>\r\n"
                              "\r\nBody\r\n";
    auto inbox = openFolder(home, QStringLiteral("Inbox"), messagesOf({source}));
    // With Bcc as the only recipient, the address has to reach the envelope while no header line
    // may reveal it.
    rule(QStringLiteral("redirect"),
         {std::make_shared<ZRedirectAction>(QVariantMap{{QStringLiteral("Bcc"), QStringLiteral("z@q.example")}})});

    applyRules(inbox->messages(), {inbox});

    QJsonObject envelope;
    QByteArray data;
    ASSERT_TRUE(sink().message(1, &envelope, &data)) << m_log.lines().join(u'\n').toStdString();
    for (auto &thread : sends)
        thread.join();
    EXPECT_EQ(envelope.value(QStringLiteral("rcpt_tos")).toArray(), QJsonArray{QStringLiteral("z@q.example")})
        << "only the new block's recipients";
    EXPECT_FALSE(data.contains("Received:"));
    EXPECT_FALSE(data.contains("Return-Path:"));
    EXPECT_FALSE(data.contains("Resent-Bcc")) << "a blind copy stays blind";
    const qsizetype newBlock = data.indexOf("Resent-From: home@example.org");
    const qsizetype oldBlock = data.indexOf("Resent-From: first@example.net");
    // Needed before the comparison: indexOf gives -1 for a missing field, and -1 would pass as
    // lying above the old block.
    ASSERT_GE(newBlock, 0) << data.constData();
    EXPECT_LT(newBlock, oldBlock) << data.constData();
    EXPECT_EQ(data.count("Resent-Message-ID:"), 1) << data.constData();
    EXPECT_LT(data.indexOf("Resent-Cc: undisclosed-recipients:;"), data.indexOf("Resent-Cc: cc-before"));
    EXPECT_LT(data.indexOf("Resent-To: earlier@example.net"), data.indexOf("From: Ann"));
    EXPECT_LT(data.indexOf("From: Ann"), data.indexOf("Subject: mail to pass on"));
    EXPECT_LT(data.indexOf("Subject: mail to pass on"), data.indexOf("X-Order: 1"));
    ASSERT_EQ(handed.size(), 1);
    // The copy handed to the sender carries Seen and no other flag. The Redirected mark goes on
    // the source message in the inbox instead.
    EXPECT_TRUE(handed.first().first()->flags()->isEqualToFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen).get()));
    EXPECT_TRUE(inbox->messages().first()->containsUserFlag(QStringLiteral("Redirected")));
}

TEST_F(ZRuleActionsTest, RedirectsThatCannotBeTrustedSendNothing)
{
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    int handed = 0;
    ZRuleActionPerformer::setMessageSender([&](const QList<std::shared_ptr<ZMessage>> &, std::shared_ptr<ZMailAccount>) {
        ++handed;
        return true;
    });
    QByteArray fiveTimes;
    for (int i = 0; i < 5; ++i)
        fiveTimes += "Resent-Date: Mon, 1 Jan 2007 08:00:00 +0900\r\nResent-From: r" + QByteArray::number(i) +
                     "@example.net\r\n";
    // The first message already has a Resent-From with the account's own address, the second has
    // been passed on five times, and the third has no Resent- field and is kept for the hourly
    // limit.
    auto inbox = openFolder(home, QStringLiteral("Inbox"),
                            messagesOf({mailBytes("mail looping", "Resent-From: home@example.org\r\n"),
                                        mailBytes("mail travelled", fiveTimes), mailBytes("mail plain")}));
    // The first two rules fail through their actions, whatever the message. The third has a
    // readable address, so with that one the refusal must come from the message.
    rule(QStringLiteral("bad address"),
         {std::make_shared<ZRedirectAction>(QVariantMap{{QStringLiteral("To"), QStringLiteral("no address here")}})});
    rule(QStringLiteral("old reply"),
         {std::make_shared<ZReplyAction>(QVariantMap{{QStringLiteral("To"), QStringLiteral("z@q.example")}})});
    rule(QStringLiteral("looping"),
         {std::make_shared<ZRedirectAction>(QVariantMap{{QStringLiteral("To"), QStringLiteral("z@q.example")}})});

    applyRules({inbox->messages().at(0), inbox->messages().at(1)}, {inbox});

    EXPECT_EQ(handed, 0);
    const QString log = m_log.lines().join(u'\n');
    EXPECT_TRUE(log.contains(QStringLiteral("cannot read the To address 'no address here'"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Could not apply rule 'old reply'"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("redirected from this account before"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("redirected 5 times already"))) << log.toStdString();

    // The 21st redirect by rules within the hour is refused.
    m_rules->removeRule(m_rules->ruleAtIndex(0));
    // Index 0 is removed twice because the rules behind it move up. What remains is the rule with
    // the readable address.
    m_rules->removeRule(m_rules->ruleAtIndex(0));
    const auto plain = ZMessageList{inbox->messages().at(2)};
    // Each pass is a separate job, so the count of redirects has to outlast a single run. The mark
    // is taken off first, so that the message looks as if it had not been redirected yet.
    for (int i = 0; i < 21; ++i) {
        plain.first()->removeUserFlag(QStringLiteral("Redirected"));
        applyRules(plain, {inbox});
    }
    // 20 of the 21 passes are handed over. As the counter stood at 0 before the loop, this also
    // shows that the redirects refused earlier did not use up the limit.
    EXPECT_EQ(handed, 20);
    EXPECT_TRUE(m_log.contains(QStringLiteral("20 messages were redirected by rules in the last hour")));
}

TEST_F(ZRuleActionsTest, SavedAttachmentsStayInsideTheFolderAndStopAtTheLimit)
{
    QByteArray body = "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"b\"\r\n";
    QByteArray parts = "\r\n--b\r\nContent-Type: text/plain\r\n\r\nsee attached\r\n";
    // There are 150 attachments against a limit of 100. The first two share the name a.txt, the
    // third tries to climb out of the folder, and the rest run from f3.txt to f149.txt.
    for (int i = 0; i < 150; ++i) {
        const QByteArray name = i < 2 ? QByteArray("a.txt") : i == 2 ? QByteArray("../.profile")
                                                                     : "f" + QByteArray::number(i) + ".txt";
        parts += "--b\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"" + name +
                 "\"\r\n\r\npart " + QByteArray::number(i) + "\r\n";
    }
    parts += "--b--\r\n";
    // The parts are added after mailBytes has written its own body line. That line stands before
    // the first boundary, so it is the preamble, which MIME readers ignore.
    auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({mailBytes("mail files", body) + parts}));
    ZTempDir outside;
    // The target lies one level below the temporary folder, so a "../.profile" taken literally
    // would land in outside, where the test can look for it.
    const QString folder = outside.filePath(QStringLiteral("saved"));
    ASSERT_TRUE(QDir().mkpath(folder));
    rule(QStringLiteral("save"), {std::make_shared<ZSaveAttachmentsAction>(folder)});

    applyRules(inbox->messages(), {inbox});

    // Hidden files are listed as well, or a file saved with a leading dot would be missing from
    // the count.
    const QStringList saved = QDir(folder).entryList(QDir::Files | QDir::Hidden);
    EXPECT_EQ(saved.size(), 100);
    EXPECT_TRUE(saved.contains(QStringLiteral("a.txt")));
    // The second a.txt neither overwrites the first nor is dropped: a number goes before the
    // extension. The third name loses both its path and its leading dot.
    EXPECT_TRUE(saved.contains(QStringLiteral("a 2.txt")));
    EXPECT_TRUE(saved.contains(QStringLiteral("profile"))) << saved.join(u' ').toStdString();
    EXPECT_FALSE(QFileInfo::exists(outside.filePath(QStringLiteral(".profile"))));
    // The mask leaves the permission bits: 0600 means that only the owner may read and write a
    // saved attachment. encodeName turns the path into the byte form that stat expects.
    struct stat status {};
    ASSERT_EQ(::stat(QFile::encodeName(folder + QStringLiteral("/a.txt")).constData(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_TRUE(m_log.contains(QStringLiteral("the rest of the message's attachments are left out")));
}

TEST_F(ZRuleActionsTest, ProgramsRunOnlyWhenSafeAndAreStoppedAtTheirTimeLimit)
{
    // A limit of 1000 ms stops the 60-second script soon and gives the "1 seconds" in the log line
    // checked below.
    install({nullptr, 1000});
    ZTempDir scripts;
    const QString marker = scripts.filePath(QStringLiteral("ran"));
    const QString open = scripts.filePath(QStringLiteral("open.sh"));
    const QString slow = scripts.filePath(QStringLiteral("slow.sh"));
    // Mode 0775 has the group write bit set, 0700 does not, so only open.sh is refused before it
    // starts. The second text is wrapped in QByteArray because both tuples need the same type for
    // the list to be deduced.
    for (const auto &[path, text, mode] :
         {std::tuple{open, "#!/bin/sh\ntouch '" + marker.toUtf8() + "'\n", 0775},
          std::tuple{slow, QByteArray("#!/bin/sh\nsleep 60\n"), 0700}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        file.close();
        // The mode is set with chmod because the umask does not apply to it; at creation the umask
        // could have removed the group write bit the test depends on.
        ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
    }
    auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({mailBytes("mail run")}));
    // The flag comes last on purpose: unlike a failed copy, a refused or stopped program does not
    // end the rule's list.
    rule(QStringLiteral("programs"),
         {std::make_shared<ZAppleScriptAction>(open), std::make_shared<ZAppleScriptAction>(slow),
          std::make_shared<ZFlaggedAction>()});

    applyRules(inbox->messages(), {inbox});

    EXPECT_FALSE(QFileInfo::exists(marker)) << "a group-writable program is refused";
    EXPECT_TRUE(m_log.contains(QStringLiteral("may be changed by other users")));
    EXPECT_TRUE(m_log.contains(QStringLiteral("was stopped after 1 seconds")));
    EXPECT_TRUE(inbox->messages().first()->containsSystemFlags(ZFlags::Flagged)) << "the run went on";
}

TEST_F(ZRuleActionsTest, TargetsFollowARenamedParentAndADeletedTargetLeavesNone)
{
    // A manager with a folder of its own lets the test watch the rules file being written.
    ZTempDir rulesFolder;
    auto manager = std::make_shared<ZRuleManager>(rulesFolder.path(),
                                                  std::make_shared<ZFilterAttributes>(QVariantMap()));
    // Both places have to change: the shared manager is the one the rest of the program asks for,
    // and m_rules is the one that rule() adds to.
    ZRuleManager::setSharedRuleManager(manager);
    m_rules = manager;
    ZFolderActionFollower follower(manager);
    // Started before any folder changes, so that the rename and the deletion below are noticed.
    follower.start();
    const auto local = localAccount();
    auto inbox = openFolder(local, QStringLiteral("Inbox"), messagesOf({mailBytes("mail one")}));
    const auto store = local->localStore();
    ASSERT_TRUE(store->folderForName(QStringLiteral("Lists"))->createWithType(ZFolder::HoldsFolders |
                                                                               ZFolder::HoldsMessages));
    auto target = openFolder(local, QStringLiteral("Lists/dev"));
    target->close(false);
    rule(QStringLiteral("move"), {std::make_shared<ZTransferAction>(target)});
    // The action is held by pointer, so the checks after the rename and the deletion look at the
    // same object and show that it was changed in place.
    const auto action = std::dynamic_pointer_cast<ZMessageAction>(manager->rules().first()->actions().first());
    const QString archive = rulesFolder.filePath(QStringLiteral("RulesArchive"));

    // Only the parent is renamed. The action pointed to "Lists/dev", so its path has to be rebuilt
    // from the new parent name to "Groups/dev".
    ASSERT_TRUE(store->folderForName(QStringLiteral("Lists"))->renameTo(store->folderForName(QStringLiteral("Groups"))));
    EXPECT_EQ(action->folderFullName(), QStringLiteral("Groups/dev"));
    ASSERT_TRUE(QFileInfo::exists(archive)) << "the rules file is written again";
    const QDateTime written = QFileInfo(archive).lastModified();

    ASSERT_TRUE(store->folderForName(QStringLiteral("Groups/dev"))->deleteFolder(false));
    // A null name means that the action has no target any more. The rule still matches "mail one"
    // in the run below, but the message stays in the inbox.
    EXPECT_TRUE(action->folderFullName().isNull());
    // Greater or equal, because two writes close together can carry the same file time.
    EXPECT_GE(QFileInfo(archive).lastModified(), written);
    applyRules(inbox->messages(), {inbox});
    EXPECT_EQ(subjectsOf(inbox), QStringList{"mail one"}) << "a later match does nothing";
    follower.stop();
}

TEST_F(ZRuleActionsTest, NoticesOfARuleOnOneThreadComeOnceWithTheirCount)
{
    // A private bus with its own notification service keeps the notices away from the desktop of
    // whoever runs the tests and lets the test read each call.
    ZPrivateBus bus(QStringLiteral("rule-notices"));
    ASSERT_TRUE(bus.isValid());
    QDBusConnection peer = bus.peer();
    ZNotificationService service(peer);
    ASSERT_TRUE(service.isRegistered());
    install({std::make_shared<ZNotificationManager>(bus.listener()), ZRuleActionPerformer::programTimeLimitMs});
    auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"),
                            messagesOf({mailBytes("mail one"), mailBytes("mail two")}));
    // The placeholder in the text stands for the number of matches, so two messages in one run
    // give "2 new". The second rule has both numbers at 0 and must not produce a notice.
    rule(QStringLiteral("tell"), {std::make_shared<ZGrowlAction>(1, 1, QStringLiteral("Lists"),
                                                                 QStringLiteral("%1$lu new"))});
    rule(QStringLiteral("silent"), {std::make_shared<ZGrowlAction>(0, 0, QString(), QString())});

    applyRules(inbox->messages(), {inbox});

    ASSERT_TRUE(zServeUntil([&] { return !service.notifies().isEmpty(); }));
    // Keeps serving for another 200 ms after the first notice, so that a wrong second one has time
    // to arrive before the count is checked.
    zServeFor(200);
    ASSERT_EQ(service.notifies().size(), 1);
    // In the desktop Notify call the arguments at index 3 and 4 are the summary and the body.
    EXPECT_EQ(service.notifies().first().value(3).toString(), QStringLiteral("Lists"));
    EXPECT_EQ(service.notifies().first().value(4).toString(), QStringLiteral("2 new"));
}

TEST_F(ZRuleActionsTest, SoundAndDockActionsComeOnceWhenTheRunEnds)
{
    // The two local classes replace the real sound and dock outputs and only record what is asked
    // of them.
    class Sounds : public ZSoundPlayer {
    public:
        QStringList played;
        void playSoundNamed(const QString &name) override { played << name; }
    };
    class Attention : public ZAttentionRequester {
    public:
        QList<bool> requests;
        qint64 requestUserAttention(bool critical) override
        {
            requests << critical;
            // Returns the number of requests so far as the id, so each request gets a different
            // one and none is 0.
            return requests.size();
        }
        void cancelUserAttentionRequest(qint64) override {}
    };
    const auto sounds = std::make_shared<Sounds>();
    const auto attention = std::make_shared<Attention>();
    ZSoundPlayer::setSharedPlayer(sounds);
    ZAttentionRequester::setSharedRequester(attention);
    ZPrivateBus bus(QStringLiteral("rule-dock"));
    ASSERT_TRUE(bus.isValid());
    const auto notices = std::make_shared<ZNotificationManager>(bus.listener());
    install({notices, ZRuleActionPerformer::programTimeLimitMs});
    auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"),
                            messagesOf({mailBytes("mail one"), mailBytes("mail two")}));
    // KeepBouncing is what makes the request critical, recorded as true below; Badge shows up
    // separately through showsNewBadge.
    rule(QStringLiteral("ring"),
         {std::make_shared<ZSoundAction>(QStringLiteral("Glass")),
          std::make_shared<ZDockAction>(ZDockAction::Badge | ZDockAction::Bounce | ZDockAction::KeepBouncing)});

    applyRules(inbox->messages(), {inbox});

    // Two matches on one job thread: one sound and one critical request.
    EXPECT_TRUE(zServeUntil([&] { return !sounds->played.isEmpty() && !attention->requests.isEmpty(); }, 10000));
    zServeFor(200);
    EXPECT_EQ(sounds->played, QStringList{QStringLiteral("Glass")});
    EXPECT_EQ(attention->requests, QList<bool>{true});
    EXPECT_TRUE(notices->showsNewBadge());
    // The recording outputs are shared state like the performer, but TearDown does not know about
    // them, so the test puts them back itself.
    ZSoundPlayer::setSharedPlayer(nullptr);
    ZAttentionRequester::setSharedRequester(nullptr);
}

TEST_F(ZRuleActionsTest, ExtractFilesTheEnclosedMessagesAndLeavesTheSource)
{
    // A multipart message with a text part and two enclosed messages. mailBytes ends in CRLF, so
    // each following boundary starts on a line of its own, as MIME requires.
    const QByteArray digest = mailBytes("mail digest",
                                        "MIME-Version: 1.0\r\nContent-Type: multipart/mixed; boundary=\"d\"\r\n") +
                              "\r\n--d\r\nContent-Type: text/plain\r\n\r\ntwo inside\r\n"
                              "--d\r\nContent-Type: message/rfc822\r\n\r\n" + mailBytes("inner one") +
                              "--d\r\nContent-Type: message/rfc822\r\n\r\n" + mailBytes("inner two") + "--d--\r\n";
    auto inbox = openFolder(localAccount(), QStringLiteral("Inbox"), messagesOf({digest, mailBytes("mail plain")}));
    auto parts = openFolder(localAccount(), QStringLiteral("Parts"));
    rule(QStringLiteral("extract"), {std::make_shared<ZExtractAction>(parts)});

    applyRules(inbox->messages(), {inbox});

    EXPECT_EQ(subjectsIn(parts), (QStringList{"inner one", "inner two"})) << "a message with none adds nothing";
    // The digest is still there after its contents have been filed: extracting copies the enclosed
    // messages out and does not consume the source.
    EXPECT_EQ(subjectsIn(inbox), (QStringList{"mail digest", "mail plain"}));
}

TEST_F(ZRuleActionsTest, RulesOfAPOP3DownloadFileCopyAndDeleteBeforeTheInboxSeesTheMessage)
{
    makeAccount();
    const auto pop = popAccount(QStringLiteral("Pop"), QStringLiteral("pop@example.org"));
    // Messages are to be removed from the server once downloaded, which is why INBOX on the server
    // must be empty at the end.
    pop->POP3Property()->setLeavesOnServer(false);
    auto lists = openFolder(pop, QStringLiteral("Lists"));
    auto copies = openFolder(pop, QStringLiteral("Copies"));
    auto trash = openFolder(pop, pop->trashFolderName());
    lists->close(false);
    copies->close(false);
    trash->close(false);
    // Each subject contains the word of one rule, and "mail keep" meets none. The two delete rules
    // differ in their argument: with false the message goes to the trash folder, with true it is
    // gone for good.
    rule(QStringLiteral("move"), {std::make_shared<ZTransferAction>(lists)}, ZRule::Incoming, QStringLiteral("move"));
    rule(QStringLiteral("copy"), {std::make_shared<ZCopyAction>(copies)}, ZRule::Incoming, QStringLiteral("copy"));
    rule(QStringLiteral("trash"), {std::make_shared<ZDeleteAction>(false)}, ZRule::Incoming,
         QStringLiteral("trash"));
    rule(QStringLiteral("drop"), {std::make_shared<ZDeleteAction>(true)}, ZRule::Incoming, QStringLiteral("drop"));
    for (const QByteArray subject : {"mail move", "mail copy", "mail trash", "mail drop", "mail keep"})
        ASSERT_TRUE(s_server->addMessage(user(), messageBytes(subject)));

    runJob(std::make_shared<ZPOP3CheckMailCommand>(pop));

    // Of the five messages only the copied one and the unmatched one reach the inbox. The moved
    // and the trashed one are each found in their folder, and the dropped one is nowhere.
    EXPECT_EQ(subjectsIn(pop->localInboxFolder()), (QStringList{"mail copy", "mail keep"}));
    EXPECT_EQ(subjectsIn(lists), QStringList{"mail move"});
    EXPECT_EQ(subjectsIn(copies), QStringList{"mail copy"});
    EXPECT_EQ(subjectsIn(trash), QStringList{"mail trash"});
    EXPECT_TRUE(serverSubjects(QStringLiteral("INBOX")).isEmpty()) << "downloaded, none lost on the way";
}

TEST(ZResentMessageBuilderTest, RecipientsDecideWhetherAndWhatIsBuilt)
{
    const auto message = std::make_shared<ZMessage>(nullptr, QByteArray("From: a@example.org\r\nTo: b@example.org\r\n"
                                                                         "Subject: s\r\n\r\nbody\r\n"));
    const ZMessageList messages{message};
    const auto sender = ZInetAddress::addressesWithString(QStringLiteral("me@example.org")).first();
    // A null list or an empty set of recipients gives no result, while an empty message list gives
    // a valid but empty one. Callers have to tell these two cases apart.
    EXPECT_FALSE(ZResentMessageBuilder::createRedirectMessages(nullptr, {{"To", {sender}}}, nullptr, sender));
    EXPECT_FALSE(ZResentMessageBuilder::createRedirectMessages(&messages, {}, nullptr, sender));
    const ZMessageList none;
    EXPECT_EQ(ZResentMessageBuilder::createRedirectMessages(&none, {{"To", {sender}}}, nullptr, sender)->size(), 0);
    // With Bcc alone the recipient is missing from the Resent-To and Resent-Cc lists, yet
    // allResentRecipients must still deliver it, or the message would be sent to no one.
    const auto built = ZResentMessageBuilder::createRedirectMessages(
        &messages, {{"Bcc", ZInetAddress::addressesWithString(QStringLiteral("z@q.example"))}}, nullptr, sender);
    ASSERT_TRUE(built && built->size() == 1);
    const auto copy = built->first();
    EXPECT_NE(copy, message);
    EXPECT_TRUE(copy->recipientsForType(ZMessage::ResentTo).isEmpty());
    EXPECT_TRUE(copy->recipientsForType(ZMessage::ResentCc).isEmpty());
    EXPECT_TRUE(copy->headerForName(QStringLiteral("Resent-To")).isNull()) << "no earlier block: no empty field";
    ASSERT_EQ(copy->allResentRecipients().size(), 1);
    EXPECT_EQ(copy->allResentRecipients().first()->addrSpec(), QStringLiteral("z@q.example"));
    EXPECT_FALSE(message->isResent()) << "the source is not changed";
}

// A field name the removal by name cannot match (bytes outside ASCII) must
// not stay behind inside the new block: the sender would read the run of
// Resent- fields as cut there and send to none, or to an earlier block's.
TEST(ZResentMessageBuilderTest, ADamagedFieldNameNeitherCutsNorJoinsTheNewBlock)
{
    // QByteArrayLiteral keeps the zero bytes inside the second input; built from a plain C string,
    // it would end at the first of them.
    const QByteArray inputs[] = {
        "Resent-Cc: old@example.net\nRese\xff\xffnt-To: evil@example.net\nFrom: a@example.org\nSubject: s\n\nbody\n",
        QByteArrayLiteral("Fre.net\r\nResent-Date: x :e@example.org\xff\0\0\0X\xff\xfft-To: g: x@example.net)\n"
                          "Resent\xff\xff\xff\n\nbody\n"),
    };
    const auto sender = ZInetAddress::addressesWithString(QStringLiteral("me@example.org")).first();
    const auto to = ZInetAddress::addressesWithString(QStringLiteral("z@q.example"));
    for (const QByteArray &input : inputs) {
        const ZMessageList messages{std::make_shared<ZMessage>(nullptr, input)};
        const auto built = ZResentMessageBuilder::createRedirectMessages(&messages, {{"To", to}}, nullptr, sender);
        ASSERT_TRUE(built && built->size() == 1);
        // As built, and as the sink would read it back.
        for (const auto &copy : {built->first(), std::make_shared<ZMessage>(nullptr, built->first()->data())}) {
            // Groups are opened up into their mailboxes, so an address tucked inside a group would
            // be found as well. The list must hold the new recipient alone, both in the built
            // object and after its bytes are parsed again.
            QStringList mailboxes;
            for (const auto &address : copy->allResentRecipients())
                for (const auto &mailbox : address->isGroup() ? address->mailboxes() : ZInetAddressList{address})
                    mailboxes << mailbox->addrSpec();
            // The inputs contain bytes that cannot be printed, so a failure shows them
            // percent-encoded.
            EXPECT_EQ(mailboxes, QStringList{QStringLiteral("z@q.example")}) << input.toPercentEncoding().constData();
        }
    }
}

