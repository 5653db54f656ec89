// Sending: the Queue run against the real SMTP sink, the Outbox copy on the
// private Dovecot, POP before SMTP, and a refused DATA played by a scripted
// server.

#include "ZMailCommandsTestSupport.h"

#include <QDeadlineTimer>
#include <QJsonArray>
#include <QThread>

#include <atomic>
#include <thread>

#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZScriptedServer.h"
#include "ZMessage/search/ZStringTerm.h"
#include "ZMessage/service/ZTransportNames.h"
#include "ZMessage/search/ZSubjectTerm.h"

#include <gtest/gtest.h>

namespace {

QByteArray mail(const QByteArray &from, const QByteArray &subject, const QByteArray &id,
                const QByteArray &extra = QByteArray())
{
    return "From: " + from + "\r\nTo: Bob <bob@example.org>\r\nSubject: " + subject + "\r\nMessage-ID: " + id +
           "\r\n" + extra + "\r\nBody of " + subject + "\r\n";
}

// The SMTP exchange a scripted server expects for one of the bodies:
// envelope, DATA, the body's lines and the final reply; stallMs holds back
// the answer to MAIL FROM.
QStringList smtpDialogue(const QList<QByteArray> &bodies, int n, const QString &reply, int stallMs = 0)
{
    QStringList lines{"C: MAIL FROM:<home@example.org>"};
    if (stallMs > 0)
        lines << "W: " + QString::number(stallMs);
    lines << "S: 250 ok" << "C: RCPT TO:<bob@example.org>" << "S: 250 ok" << "C: DATA" << "S: 354 go";
    // The body is cut at LF and a remaining CR is dropped, so "Subject: One" with its CRLF becomes
    // "C: Subject: One". Empty pieces, from the blank line after the headers and from the end of
    // the text, add no line. The expected lines are the body's own, which is why the callers'
    // bodies carry a fixed Date and X-Mailer.
    for (const QByteArray &line : bodies.at(n).split('\n')) {
        if (!line.isEmpty())
            lines << "C: " + QString::fromLatin1(line.chopped(line.endsWith('\r') ? 1 : 0));
    }
    lines << "C: ." << "S: " + reply;
    return lines;
}

// Points an SMTP server entry at a scripted server on this machine. The domain name must stay
// client.test, because the scripts expect "EHLO client.test".
std::shared_ptr<ZSMTPServer> scriptedSMTPServer(quint16 port)
{
    auto server = std::make_shared<ZSMTPServer>();
    server->setIdentifier(QStringLiteral("scripted"));
    server->setHostName(QStringLiteral("127.0.0.1"));
    server->setPort(port);
    server->setDomainName(QStringLiteral("client.test"));
    ZSMTPServerManager::sharedSMTPServerManager()->addSMTPServer(server);
    return server;
}

class ZSendMessagesTest : public ZMailCommandsTest {
protected:
    void TearDown() override
    {
        // The observer is static and outlives a test. One left behind would be called in the next
        // test with references to local variables that are gone.
        ZOSendMessagesCommand::setTransportObserver(nullptr);
        ZMailCommandsTest::TearDown();
    }
};

// Home's run takes mail from its own address and mail whose sender belongs to no account. Mail
// from Work's address stays in the queue, although it lies in Home's folder.
TEST_F(ZSendMessagesTest, AQueueRunSendsItsOwnAndOrphanMailAndRemovesOneCopyPerMessageID)
{
    const auto server = sinkServer();
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    popAccount(QStringLiteral("Work"), QStringLiteral("work@example.org"));
    home->setSMTPServer(server);
    const auto queue = home->localQueueFolder();
    ASSERT_TRUE(queue && queue->exists());
    // The first message carries what sending has to tidy up: a private header and two Date
    // headers. All three are marked as drafts, which is what makes them candidates for sending.
    put(queue,
        {mail("Home <home@example.org>", "Ours", "<Ours@Example.org>",
              "X-Private: internal\r\nDate: Mon, 1 Jan 2007 09:00:00 +0900\r\nDate: Tue, 2 Jan 2007 09:00:00 +0900\r\n"),
         mail("work@example.org", "Theirs", "<theirs@example.org>"),
         mail("Stranger <stranger@example.net>", "Orphan", "<orphan@example.org>")},
        ZFlags::Draft);
    // A second copy, not a draft (so not sent), under the same ID in
    // another case.
    put(queue, {mail("home@example.org", "Ours", "<ours@example.org>")}, 0);

    run(std::make_shared<ZOSendMessagesCommand>(home));

    // The subjects arrive in queue order, with the message between them left out.
    EXPECT_EQ(sunk(2), (QStringList{"Ours", "Orphan"}));
    QJsonObject envelope;
    QByteArray data;
    // Messages in the sink are counted from 1, so this is "Ours" and number 3 below would be one
    // too many.
    ASSERT_TRUE(sink().message(1, &envelope, &data));
    EXPECT_FALSE(data.contains("X-Private")) << "an uncommon header stays home";
    // The newline in front limits the count to lines that start with Date. Two went in and one
    // comes out.
    EXPECT_EQ(data.count("\nDate: "), 1);
    EXPECT_TRUE(data.contains("\nX-Mailer: ")) << data.constData();
    EXPECT_EQ(subjectsIn(queue), (QStringList{"Ours", "Theirs"}))
        << "the other account's mail stays; exactly one copy of the sent ID went";
    EXPECT_FALSE(sink().message(3, &envelope, &data, 300));
}

// A queued message with no recipient (one that loads empty: its server copy
// went while its mirror was not told) is not offered to the server, which
// would refuse the whole run; it stays, and the rest goes.
TEST_F(ZSendMessagesTest, AQueuedMessageWithNoRecipientStaysAndTheRestGoes)
{
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    home->setSMTPServer(sinkServer());
    const auto queue = home->localQueueFolder();
    // The message without a recipient is queued first, so the run has to get past it to reach
    // "One".
    put(queue,
        {"From: home@example.org\r\nSubject: Nowhere\r\nMessage-ID: <0@example.org>\r\n\r\nx\r\n",
         mail("home@example.org", "One", "<1@example.org>")},
        ZFlags::Draft);

    run(std::make_shared<ZOSendMessagesCommand>(home));

    EXPECT_EQ(sunk(1), QStringList{"One"});
    EXPECT_EQ(subjectsIn(queue), QStringList{"Nowhere"});
}

// Three messages go out and take different ways afterwards: one is copied to the Outbox, one is
// deleted by a rule for outgoing mail, and one was resent. What they share is that they leave the
// queue.
TEST_F(ZSendMessagesTest, SentMailIsKeptInANewIMAPOutboxUnlessARuleDeletedItAndResentMailLeavesTheQueue)
{
    const auto server = sinkServer();
    const auto account = makeAccount();
    account->setSMTPServer(server);
    account->sendingProperty()->setKeepsSentMessagesInOutbox(true);
    account->setOutboxFolderName(QStringLiteral("Outbox"));
    account->sendingProperty()->setAddrSpec(QStringLiteral("road@example.org"));
    // The rule matches "Drop me" because its subject contains "Drop". It acts on the kept copy,
    // not on the sending: the sink still receives the message.
    m_rules->addRule(std::make_shared<ZRule>(QStringLiteral("drop"),
                                             ZSubjectTerm::termWithPattern(QStringLiteral("Drop"), ZStringTerm::Contains),
                                             ZActionList{std::make_shared<ZMcDeleteAction>()}, ZRule::Outgoing, false));
    // The folder must not exist yet, otherwise the check after the run would not show that sending
    // created it.
    ASSERT_EQ(serverSubjects(QStringLiteral("Outbox")), QStringList{"missing"});
    const auto queue = account->localQueueFolder();
    ASSERT_TRUE(queue);
    // The local queue may not be there yet for this account, and messages can be put only into a
    // folder that exists.
    if (!queue->exists()) {
        ASSERT_TRUE(queue->createWithType(ZFolder::HoldsMessages));
    }
    put(queue,
        {mail("road@example.org", "Keep", "<keep@example.org>"), mail("road@example.org", "Drop me", "<drop@example.org>"),
         mail("road@example.org", "Again", "<again@example.org>",
              "Resent-From: road@example.org\r\nResent-To: carol@example.org\r\n")},
        ZFlags::Draft);

    run(std::make_shared<ZOSendMessagesCommand>(account));
    // The resent message goes out like the others; its Resent headers matter just for the Outbox
    // copy.
    EXPECT_EQ(sunk(3), (QStringList{"Keep", "Drop me", "Again"}));
    EXPECT_EQ(serverSubjects(QStringLiteral("Outbox")), QStringList{"Keep"})
        << "made on the server; the deleted one and the resent one are not copied";
    EXPECT_TRUE(subjectsIn(queue).isEmpty());

    // The next run finds nothing to send again.
    run(std::make_shared<ZOSendMessagesCommand>(account));
    QJsonObject envelope;
    QByteArray data;
    // Three messages were sunk before, so a fourth would mean the second run had sent something
    // again.
    EXPECT_FALSE(sink().message(4, &envelope, &data, 500));
}

// The SMTP server takes its login from a POP account, so the POP login has to happen before the
// first mail command. The trace is switched on for both protocols, which puts both exchanges under
// the password check at the end.
TEST_F(ZSendMessagesTest, POPBeforeSMTPLogsInFirstAndNoSecretReachesTheTrace)
{
    const auto pop = popAccount(QStringLiteral("Pop"), QStringLiteral("pop@example.org"));
    auto server = std::make_shared<ZSMTPServer>();
    server->setIdentifier(QStringLiteral("pop-first"));
    server->setHostName(QStringLiteral("127.0.0.1"));
    server->setPort(sink().startTLSPort());
    server->setSSLType(2);
    server->setAuthType(1);
    server->setAccountForAuthentication(pop);
    server->setTrace(true);
    ZSMTPServerManager::sharedSMTPServerManager()->addSMTPServer(server);
    pop->setSMTPServer(server);
    pop->receivingProperty()->setTrace(true);

    // Heard once the SMTP connection is up, before MAIL FROM.
    const qsizetype mark = s_server->logMark();
    bool loggedInFirst = false;
    // The sending thread waits inside this observer, which keeps MAIL FROM back while the log is
    // searched. It looks up to 60 times with 50 ms between, about three seconds, then lets the run
    // go on so that a missing login fails the test instead of hanging it.
    ZOSendMessagesCommand::setTransportObserver([&] {
        // Dovecot writes its log a moment later; MAIL FROM waits for this.
        for (int wait = 0; wait < 60 && !loggedInFirst; ++wait) {
            const QString log = s_server->log().mid(mark);
            loggedInFirst = log.contains(QStringLiteral("pop3-login")) &&
                            log.contains(QStringLiteral("Login: user=<") + user());
            if (!loggedInFirst)
                QThread::msleep(50);
        }
        return nullptr;
    });
    ZLogCapture log;
    // This message is handed to the command directly and does not pass through the queue.
    const auto message = std::make_shared<ZMessage>(nullptr, mail("pop@example.org", "Hello", "<hello@example.org>"));
    run(std::make_shared<ZOSendMessagesCommand>(pop, ZMessageList{message}));

    EXPECT_TRUE(loggedInFirst) << s_server->log().mid(mark).toStdString();
    EXPECT_EQ(sunk(1), QStringList{"Hello"});
    // Without this check an empty log would pass the password search below and prove nothing.
    EXPECT_TRUE(log.contains(QStringLiteral("MAIL FROM"))) << "the trace was on";
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(password())) << line.toStdString();
}

// The first message is accepted and the second refused after its data. The run must stop there, so
// the third is not offered.
TEST_F(ZSendMessagesTest, ARefusedDataEndsTheRunAndOnlyWhatWentOutLeavesTheQueue)
{
    const QList<QByteArray> bodies = {
        mail("home@example.org", "One", "<1@example.org>", "Date: Mon, 1 Jan 2007 09:00:00 +0900\r\nX-Mailer: T\r\n"),
        mail("home@example.org", "Two", "<2@example.org>", "Date: Mon, 1 Jan 2007 09:00:00 +0900\r\nX-Mailer: T\r\n"),
        mail("home@example.org", "Three", "<3@example.org>",
             "Date: Mon, 1 Jan 2007 09:00:00 +0900\r\nX-Mailer: T\r\n")};
    // The script goes from the refusal straight to QUIT. An attempt to send "Three" would meet a
    // line the script does not have, and finish would report it.
    ZScriptedServer smtp(QStringList{"S: 220 sink.test ESMTP", "C: EHLO client.test", "S: 250 sink.test"} +
                         smtpDialogue(bodies, 0, "250 queued") +
                         smtpDialogue(bodies, 1, "554 5.7.1 Refused by the test policy") +
                         QStringList{"C: QUIT", "S: 221 bye"});
    const auto server = scriptedSMTPServer(smtp.port());
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    home->setSMTPServer(server);
    const auto queue = home->localQueueFolder();
    put(queue, bodies, ZFlags::Draft);

    auto command = std::make_shared<ZOSendMessagesCommand>(home);
    command->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(command);
    // The server's own words must reach the caller, not just the fact that sending failed.
    EXPECT_TRUE(zReason(failure).contains(QStringLiteral("Refused by the test policy"))) << zReason(failure).toStdString();
    EXPECT_TRUE(smtp.finish()) << smtp.failure().toStdString();
    // "Two" was refused and "Three" not tried, so both stay for a later run. The expected list is
    // alphabetical, not in queue order.
    EXPECT_EQ(subjectsIn(queue), (QStringList{"Three", "Two"}));
}

// A run that ends between the server's acceptance and the end of the run
// (the program killed while the sent copy is kept, or while the next is
// sent) must not leave a message the server took in the queue: the next
// run would send it again.
TEST_F(ZSendMessagesTest, AQueuedMessageLeavesTheQueueAsSoonAsTheServerTookIt)
{
    const QList<QByteArray> bodies = {
        mail("home@example.org", "One", "<1@example.org>", "Date: Mon, 1 Jan 2007 09:00:00 +0900\r\nX-Mailer: T\r\n"),
        mail("home@example.org", "Two", "<2@example.org>", "Date: Mon, 1 Jan 2007 09:00:00 +0900\r\nX-Mailer: T\r\n")};
    // The answer to the second MAIL FROM is held back for 4000 ms. That leaves a span in which the
    // first message is accepted and the second still open, wide enough for a check every 50 ms.
    ZScriptedServer smtp(QStringList{"S: 220 sink.test ESMTP", "C: EHLO client.test", "S: 250 sink.test"} +
                         smtpDialogue(bodies, 0, "250 queued") + smtpDialogue(bodies, 1, "250 queued", 4000) +
                         QStringList{"C: QUIT", "S: 221 bye"});
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    home->setSMTPServer(scriptedSMTPServer(smtp.port()));
    const auto queue = home->localQueueFolder();
    put(queue, bodies, ZFlags::Draft);

    // The thread writes failure and the test reads it after join, so it needs no lock. The flag
    // done is read while the thread still runs and therefore is atomic.
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    // The command runs on its own thread, because this thread has to look into the queue while
    // sending is under way.
    std::thread run([&] {
        failure = zRunOnThread(std::make_shared<ZOSendMessagesCommand>(home));
        done = true;
    });
    // While the server holds back its answer about the second message, the
    // first is out of the queue already.
    QStringList duringTheRun;
    const QDeadlineTimer deadline(20000);
    // Ends when the queue holds just "Two", when the run is over, or after 20 seconds. If "One"
    // left the queue only at the end of the run, the loop would not see this state and the
    // comparison below would fail.
    while (!done && !deadline.hasExpired() && duringTheRun != QStringList{"Two"}) {
        duringTheRun = subjectsIn(queue);
        QThread::msleep(50);
    }
    // Joined before the first check, since a std::thread destroyed while joinable ends the whole
    // program.
    run.join();
    EXPECT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(duringTheRun, QStringList{"Two"});
    EXPECT_TRUE(smtp.finish()) << smtp.failure().toStdString();
    EXPECT_TRUE(subjectsIn(queue).isEmpty());
}

// A refused recipient ends the run, in contrast to a message with no recipient, which is passed
// over. "Three" stays in the queue although its own recipient would be accepted.
TEST_F(ZSendMessagesTest, ARefusedRecipientStopsTheRunAtThatMessage)
{
    const auto home = popAccount(QStringLiteral("Home"), QStringLiteral("home@example.org"));
    home->setSMTPServer(sinkServer());
    ASSERT_TRUE(sink().setRefusals({QStringLiteral("nobody@example.org")}, false));
    const auto queue = home->localQueueFolder();
    put(queue,
        {mail("home@example.org", "One", "<1@example.org>"),
         "From: home@example.org\r\nTo: nobody@example.org\r\nSubject: Two\r\nMessage-ID: <2@example.org>\r\n\r\nx\r\n",
         mail("home@example.org", "Three", "<3@example.org>")},
        ZFlags::Draft);

    auto command = std::make_shared<ZOSendMessagesCommand>(home);
    command->setRaisesUserAbortException(true);
    const auto failure = zRunOnThread(command);
    // The reason must begin with the name of the send failure, which tells it apart from other
    // errors a run can end with.
    EXPECT_TRUE(zReason(failure).startsWith(ZSendFailedException)) << zReason(failure).toStdString();
    EXPECT_EQ(sunk(1), QStringList{"One"});
    EXPECT_EQ(subjectsIn(queue), (QStringList{"Three", "Two"}));
}

} // namespace
