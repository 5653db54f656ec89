// The outside classifier engine: the fake classifier shows what each event
// runs (arguments, the message on standard input) and how exits are read;
// program paths that may not be run are refused; the real bogofilter on a
// private word list and a private spamd on loopback (the user's own, and one
// the engine starts and stops itself).
#include "Ostrel/rules/junk/ZClassifierProfile.h"
#include "Ostrel/rules/junk/ZClassifierProperty.h"
#include "Ostrel/rules/junk/ZExternalClassifierEngine.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/junk/ZSpamEvent.h"
#include "Ostrel/rules/junk/ZSpamdDaemon.h"
#include "Ostrel/core/ZProcessRunner.h"
#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZSpamdServer.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "TestSupport/ZTimerLateness.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZSettingsTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QWidget>
#include <QStandardPaths>
#include <atomic>
#include <csignal>
#include <thread>

namespace {

// The spam and the ham differ enough in their words that the real bogofilter tells them apart
// after learning one of each.
const QByteArray spamBytes =
    "From: \"Best Pharmacy\" <deals@cheap-pills.example>\r\nTo: you@example.com\r\n"
    "Subject: Cheap pills, discount, buy now\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n"
    "Buy cheap pills now! Huge discount, limited offer, click here to order\r\n"
    "your pills today. Best prices guaranteed, no prescription.\r\n";
const QByteArray hamBytes =
    "From: Alice <alice@example.org>\r\nTo: bob@example.org\r\n"
    "Subject: Minutes of the project meeting\r\nDate: Mon, 1 Jan 2024 10:00:00 +0000\r\n\r\n"
    "Hi Bob, here are the minutes of yesterday's project meeting. We agreed on\r\n"
    "the schedule for the release and the review of the parser changes.\r\n";
// SpamAssassin counts the GTUBE line as spam without any training, so the daemon tests get a junk
// verdict from an empty word list.
const QByteArray gtubeBytes =
    "From: a@example.com\r\nTo: b@example.com\r\nSubject: test\r\n\r\n"
    "XJS*C4JDBQADN1.NSBN3*2IDNEN*GTUBE-STANDARD-ANTI-UBE-TEST-EMAIL*C.34X\r\n";

std::shared_ptr<ZMessage> messageOf(const QByteArray &bytes)
{
    return std::make_shared<ZMessage>(nullptr, bytes);
}

// The ASSERT leaves only this helper: after a failed open the calling test goes on. Permissions
// are set explicitly after writing, so the umask cannot strip a bit such as WriteOther; with none
// given, the file keeps the default ones.
void writeFile(const QString &path, const QByteArray &content, QFile::Permissions permissions = {})
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
    file.close();
    if (permissions) QFile::setPermissions(path, permissions);
}

// A file that cannot be opened reads as empty, which is why runs() gives 0 before the first run.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Returns "name: reason" of the ZException raised, or a null string if nothing was raised, so
// comparing with an expected text also fails when the call succeeds. Other exception types pass
// through to the test.
QString raisedReason(const std::function<void()> &operation)
{
    try {
        operation();
    } catch (const ZException &e) {
        return e.name() + QStringLiteral(": ") + e.reason();
    }
    return QString();
}

// Each test has its own copy of the fake classifier, and the files next to it carry data both
// ways: the fake leaves argv, stdin and runs there, and the test controls it through exit, stderr
// and sleep.
class ZExternalClassifierEngineTest : public ZSettingsTest {
protected:
    void SetUp() override
    {
        ZSettingsTest::SetUp();
        fake = dir.filePath(QStringLiteral("fake-classifier"));
        QFile::copy(QString::fromLocal8Bit(qgetenv("OSTREL_TEST_DATA")) + QStringLiteral("/fake-classifier"), fake);
        // The engine refuses programs that are not executable or that others may write to, so the
        // copy gets exactly the owner's bits, whatever the source file had.
        QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        words = dir.filePath(QStringLiteral("words"));
        // The engine was already built with this settings object when the members were
        // initialized. Values set here, or later in a test, take effect because they are read at
        // the time of use.
        settings->setBogofilterPath(fake);
        settings->setBogofilterDirectory(words);
    }
    QString recorded(const char *name) const { return dir.filePath(QLatin1String(name)); }
    QStringList recordedArguments() const
    {
        // The fake writes one argument per line. Skipping empty parts makes a run without
        // arguments an empty list, but an empty argument would vanish as well.
        return QString::fromLocal8Bit(readFile(recorded("argv"))).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // Each run adds one line to the file, so the count covers the whole test and is not reset
    // between steps.
    int runs() const { return int(readFile(recorded("runs")).count('\n')); }
    void answerWith(int status, const QByteArray &complaint = QByteArray())
    {
        // The answer stays in force for all later runs until it is changed. Without a complaint,
        // the old stderr file has to go, or an earlier text would be repeated with the new status.
        writeFile(recorded("exit"), QByteArray::number(status));
        if (complaint.isEmpty()) QFile::remove(recorded("stderr"));
        else writeFile(recorded("stderr"), complaint);
    }

    ZTempDir dir;
    QString fake;
    QString words;
    // Has to be declared before the engine: members are initialized in this order, and the profile
    // is given this pointer.
    std::shared_ptr<ZClassifierProperty> settings = std::make_shared<ZClassifierProperty>(QVariantMap{});
    std::shared_ptr<ZExternalClassifierEngine> bogofilter =
        std::make_shared<ZExternalClassifierEngine>(std::make_unique<ZBogofilterProfile>(settings));
};

TEST_F(ZExternalClassifierEngineTest, EventsRunTheirArgumentsWithTheWholeMessageOnInput)
{
    const auto message = messageOf(spamBytes);
    bogofilter->markMessageAsJunk(message);
    EXPECT_EQ(runs(), 1);
    // bogofilter's -s registers the message as spam and -n as good mail, while -d names the folder
    // of the word list.
    EXPECT_EQ(recordedArguments(), (QStringList{QStringLiteral("-d"), words, QStringLiteral("-s")}));
    EXPECT_EQ(readFile(recorded("stdin")), spamBytes);

    bogofilter->markMessageAsNotJunk(messageOf(hamBytes));
    EXPECT_EQ(recordedArguments(), (QStringList{QStringLiteral("-d"), words, QStringLiteral("-n")}));
    EXPECT_EQ(readFile(recorded("stdin")), hamBytes);

    // Twenty megabytes are far more than a pipe holds at once, so the input has to be fed while
    // the program reads it. A message cut short would show up in the comparison.
    QByteArray large = hamBytes;
    while (large.size() < 20 * 1024 * 1024) large += "another line of a very long message body\r\n";
    bogofilter->markMessageAsNotJunk(messageOf(large));
    EXPECT_EQ(readFile(recorded("stdin")), large);

    // With no folder set, -d is left out altogether. Classifying adds no option of its own, so the
    // argument list below is empty, even with a recheck asked for.
    settings->setBogofilterDirectory(QString());
    struct Case {
        int status;
        bool junk;
    } cases[] = {{0, true}, {1, false}, {2, false}};
    // Status 0 means spam here, and 1 means good mail. The unsure answer, 2, counts as not junk,
    // so doubtful mail stays where it is.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        answerWith(c.status);
        EXPECT_EQ(bogofilter->isJunkMessage(message, ZJunkRecheck::Yes), c.junk);
        EXPECT_TRUE(recordedArguments().isEmpty());
    }

    // The recheck travels at the event layer only when asked, and only for
    // a classification.
    EXPECT_TRUE(ZSpamEvent::forMessage(ZSpamEvent::Id::Classify, message, ZJunkRecheck::Yes).recheck);
    EXPECT_FALSE(ZSpamEvent::forMessage(ZSpamEvent::Id::Classify, message, ZJunkRecheck::No).recheck);
    EXPECT_FALSE(ZSpamEvent::forMessage(ZSpamEvent::Id::TrainJunk, message, ZJunkRecheck::Yes).recheck);
    EXPECT_EQ(ZSpamEvent::forMessage(ZSpamEvent::Id::Classify, message).messageBytes, spamBytes);
}

TEST_F(ZExternalClassifierEngineTest, ClassifyingPassesTheRecheckToTheExchange)
{
    // Overriding send() cuts the engine off just before a program would run: isJunkMessage still
    // builds the event, and the test sees what it would have passed on. Returning false makes each
    // message count as not junk.
    class ZRecordingEngine : public ZExternalClassifierEngine {
    public:
        using ZExternalClassifierEngine::ZExternalClassifierEngine;
        bool send(const ZSpamEvent &event) override
        {
            // Stores a copy, since the event is only passed by reference and is examined after the
            // call has returned.
            events.push_back(event);
            return false;
        }
        std::vector<ZSpamEvent> events;
    } engine(std::make_unique<ZBogofilterProfile>(settings));
    engine.isJunkMessage(messageOf(hamBytes), ZJunkRecheck::Yes);
    engine.isJunkMessage(messageOf(hamBytes), ZJunkRecheck::No);
    ASSERT_EQ(engine.events.size(), 2u);
    EXPECT_TRUE(engine.events[0].recheck);
    EXPECT_FALSE(engine.events[1].recheck);
    EXPECT_EQ(engine.events[0].messageBytes, hamBytes);
}

TEST_F(ZExternalClassifierEngineTest, ProfilesReadTheExitOfEachEvent)
{
    using Reply = ZClassifierReply;
    using Outcome = ZProcessResult::Outcome;
    using Id = ZSpamEvent::Id;
    const ZBogofilterProfile bogo(settings);
    const ZSpamAssassinProfile spam(settings);
    // The rows hold references to the two profiles above, which must outlive the table. Note that
    // the statuses run opposite ways: 0 is junk for bogofilter but good mail for spamc, where 1 is
    // junk.
    struct Case {
        const char *name;
        const ZClassifierProfile &profile;
        Id id;
        Outcome outcome;
        int status;
        Reply reply;
    } cases[] = {
        {"bogofilter spam", bogo, Id::Classify, Outcome::Exited, 0, Reply::Junk},
        {"bogofilter ham", bogo, Id::Classify, Outcome::Exited, 1, Reply::NotJunk},
        {"bogofilter unsure", bogo, Id::Classify, Outcome::Exited, 2, Reply::NotJunk},
        {"bogofilter error or untrained", bogo, Id::Classify, Outcome::Exited, 3, Reply::Complaint},
        {"bogofilter unknown status", bogo, Id::Classify, Outcome::Exited, 4, Reply::Failed},
        {"bogofilter killed at the limit", bogo, Id::Classify, Outcome::TimedOut, -1, Reply::Failed},
        {"bogofilter trained", bogo, Id::TrainJunk, Outcome::Exited, 0, Reply::Trained},
        {"bogofilter training failed", bogo, Id::TrainGood, Outcome::Exited, 3, Reply::Failed},
        {"bogofilter crashed", bogo, Id::TrainGood, Outcome::Crashed, -1, Reply::Failed},
        {"spamc spam", spam, Id::Classify, Outcome::Exited, 1, Reply::Junk},
        {"spamc ham", spam, Id::Classify, Outcome::Exited, 0, Reply::NotJunk},
        {"spamc no daemon", spam, Id::Classify, Outcome::Exited, 69, Reply::Unreachable},
        {"spamc no daemon to train", spam, Id::TrainJunk, Outcome::Exited, 69, Reply::Unreachable},
        {"spamc i/o error", spam, Id::Classify, Outcome::Exited, 74, Reply::Failed},
        {"spamc learned", spam, Id::TrainGood, Outcome::Exited, 0, Reply::Trained},
        {"spamc missing", spam, Id::TrainGood, Outcome::FailedToStart, -1, Reply::Failed},
    };
    // reply() is a plain mapping from event and result, so no program runs here. The event matters
    // as much as the status: bogofilter's 3 is a mere complaint when classifying, but a failure
    // when training.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZSpamEvent event;
        event.id = c.id;
        ZProcessResult result;
        // The outcome has to be looked at before the status, which is a meaningless -1 in the rows
        // where the program did not exit by itself.
        result.outcome = c.outcome;
        result.exitCode = c.status;
        EXPECT_EQ(c.profile.reply(event, result), c.reply);
    }

    // Set after the profile was made, so the arguments must be built from the current settings
    // each time.
    settings->setSpamdHost(QStringLiteral("127.0.0.1"));
    settings->setSpamdPort(7830);
    ZSpamEvent train;
    train.id = Id::TrainJunk;
    // With -x, spamc reports an unreachable daemon by its exit status instead of falling back
    // quietly, which is what lets the profile answer Unreachable.
    EXPECT_EQ(spam.arguments(train), (QStringList{"-x", "--connect-retries=1", "-d", "127.0.0.1", "-p", "7830", "-L", "spam"}));
}

TEST_F(ZExternalClassifierEngineTest, ComplaintsCountAsNotJunkAndFailuresRaise)
{
    ZLogCapture log;
    // Status 3 while classifying gives a verdict of not junk plus a log line. The same complaint
    // is logged once: two checks leave a count of 1, and only a different text raises it to 2.
    answerWith(3, "Can't open file 'wordlist.db'\n");
    EXPECT_FALSE(bogofilter->isJunkMessage(messageOf(hamBytes), ZJunkRecheck::No));
    EXPECT_FALSE(bogofilter->isJunkMessage(messageOf(hamBytes), ZJunkRecheck::No));
    EXPECT_EQ(log.count(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("Can't open file 'wordlist.db'")));
    answerWith(3, "another complaint\n");
    EXPECT_FALSE(bogofilter->isJunkMessage(messageOf(hamBytes), ZJunkRecheck::No));
    EXPECT_EQ(log.count(), 2);

    // The same status is fatal in training, as the user's choice would be lost unnoticed. The
    // exception carries a general reason, while the status and the program's own words go to the
    // log.
    answerWith(3, "cannot write the word list\n");
    EXPECT_EQ(raisedReason([&] { bogofilter->markMessageAsJunk(messageOf(spamBytes)); }),
              QStringLiteral("NSInternalInconsistencyException: Failed in communication with bogofilter."));
    EXPECT_TRUE(log.contains(QStringLiteral("bogofilter exited with status 3: cannot write the word list")));

    // A new message's check goes on without an answer.
    ZJunkSortManager manager({bogofilter});
    // Status 9 makes the engine raise. The manager catches that for a new message, logs the reason
    // and returns false, so delivery can go on.
    answerWith(9);
    EXPECT_FALSE(manager.isJunkNewMessage(messageOf(spamBytes)));
    EXPECT_TRUE(log.contains(QStringLiteral("Failed in communication with bogofilter.")));
}

TEST_F(ZExternalClassifierEngineTest, TheMainThreadChangesTheSettingsWhileAClassificationRuns)
{
    constexpr int classificationMs = 5000;
    // The file takes whole seconds, so classificationMs must be a multiple of 1000: 5000 is
    // written as 5.
    writeFile(recorded("sleep"), QByteArray::number(classificationMs / 1000));
    answerWith(0);
    const auto spamAssassin =
        std::make_shared<ZExternalClassifierEngine>(std::make_unique<ZSpamAssassinProfile>(settings));
    ZJunkSortManager manager({bogofilter, spamAssassin});
    const auto junkSettings = std::make_shared<ZJunkSortProperty>(QVariantMap{});

    // Only this flag is shared while both threads run. The two plain variables are written before
    // it is set, and read after the join.
    std::atomic<bool> done{false};
    bool junk = false;
    qint64 tookMs = 0;
    std::thread job([&] {
        QElapsedTimer clock;
        clock.start();
        junk = manager.isJunkMessage(messageOf(spamBytes));
        tookMs = clock.elapsed();
        done = true;
    });
    // The result is kept rather than asserted at once: a fatal check would return with the thread
    // still joinable, and its destructor would end the whole test program.
    const bool started = zWaitUntil([&] { return runs() == 1; }, 10000);
    // The engine's own state, the manager's choice and both holders change
    // while the program runs; the engine in use is back at each other tick.
    int tick = 0;
    // Tick 1 is odd and selects SpamAssassin, port 7830 and sorting enabled; tick 2 brings back
    // bogofilter, port 7831 and sorting disabled. A call in here that waited for the running
    // classification would delay the timer, which the report then shows.
    const ZTimerLatenessReport report = zServeWithTimerUntil([&] { return done.load(); }, 60000, 10, [&] {
        const bool odd = ++tick % 2;
        manager.setName(odd ? spamAssassin->name() : bogofilter->name());
        settings->setSpamdPort(odd ? 7830 : 7831);
        junkSettings->setJunkSortingEnabled(odd);
        junkSettings->saveChanges();
        // Asks the very engine that is busy, so the answer must not wait for the exchange to
        // finish.
        EXPECT_TRUE(bogofilter->isAvailable());
        spamAssassin->quit();
    });
    job.join();
    ASSERT_TRUE(started) << "the classifier never started";
    ASSERT_TRUE(report.conditionHeld);
    EXPECT_TRUE(junk);
    // Guards the lateness check below: had the classifier returned early, there would have been
    // nothing to block on. The 500 ms are tolerance, so 4500 ms or more pass.
    EXPECT_GE(tookMs, classificationMs - 500) << "the classifier did not take its time";
    EXPECT_TRUE(zServedThroughout(report, classificationMs));
    // Neither the switching of engines nor the availability checks may have started another run.
    EXPECT_EQ(runs(), 1);
}

TEST_F(ZExternalClassifierEngineTest, ExchangesOfOneEngineTakeTurns)
{
    // Each run sleeps for one second, so two in turn need at least 2000 ms, while overlapping ones
    // would end after about 1000 ms. Which of the two threads goes first does not matter.
    writeFile(recorded("sleep"), "1");
    QElapsedTimer clock;
    clock.start();
    std::thread other([&] { bogofilter->markMessageAsJunk(messageOf(spamBytes)); });
    bogofilter->markMessageAsNotJunk(messageOf(hamBytes));
    other.join();
    EXPECT_EQ(runs(), 2);
    EXPECT_GE(clock.elapsed(), 2000) << "the two runs overlapped";
}

TEST_F(ZExternalClassifierEngineTest, AStoppingDaemonHoldsUpNobodyButTheNextStartOrStop)
{
    // Ends a second after it is asked to, so the stop has to wait for it.
    const QString program = dir.filePath(QStringLiteral("slow-daemon"));
    const QString ready = program + QStringLiteral(".ready");
    const QString asked = program + QStringLiteral(".term");
    // The trap is set before the ready file appears, so a TERM sent after that is sure to meet it.
    // The loop sleeps in short steps because a shell runs its trap only once the current command
    // has ended.
    writeFile(program,
              "#!/bin/sh\ntrap 'touch \"$0.term\"; sleep 1; exit 0' TERM\ntouch \"$0.ready\"\n"
              "while :; do sleep 0.05; done\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ZSpamdDaemon daemon;
    QString error;
    ASSERT_TRUE(daemon.start(program, {}, error)) << error.toStdString();
    const pid_t first = daemon.processId();
    ASSERT_GT(first, 0);
    // Stopping before this file exists could hit the shell without its trap: it would die at once,
    // and there would be no slow stop to observe.
    ASSERT_TRUE(zWaitUntil([&] { return QFile::exists(ready); }, 10000));

    // stop() blocks until the daemon has ended, so it runs on a thread of its own while this one
    // asks questions.
    std::thread stopper([&] { daemon.stop(); });
    const bool stopping = zWaitUntil([&] { return QFile::exists(asked); }, 10000);
    // The thread must be joined before the ASSERT returns from the test, since destroying a
    // joinable thread ends the program.
    if (!stopping)
        stopper.join();
    ASSERT_TRUE(stopping);
    // Answered while the stop still waits: the daemon has not ended yet.
    EXPECT_FALSE(daemon.isRunning());
    EXPECT_EQ(daemon.processId(), 0);
    EXPECT_EQ(::kill(first, 0), 0) << "the questions waited for the stop";

    // A start waits for the stop under way, then starts a new daemon.
    QFile::remove(ready);
    ASSERT_TRUE(daemon.start(program, {}, error)) << error.toStdString();
    // A process that has ended but was not yet waited for still answers signal 0, so this also
    // shows that the first one was reaped before start() returned.
    EXPECT_NE(::kill(first, 0), 0) << "the old daemon is still there";
    const pid_t second = daemon.processId();
    EXPECT_GT(second, 0);
    EXPECT_NE(second, first);
    stopper.join();
    EXPECT_TRUE(zWaitUntil([&] { return QFile::exists(ready); }, 10000));
    daemon.stop();
    // stop() returns only when the process is gone, so no wait is needed before this check.
    EXPECT_NE(::kill(second, 0), 0);
}

TEST_F(ZExternalClassifierEngineTest, ProgramsThatMayNotBeRunAreRefused)
{
    QDir().mkpath(dir.filePath(QStringLiteral("folder")));
    writeFile(dir.filePath(QStringLiteral("plain")), "#!/bin/sh\nexit 0\n", QFile::ReadOwner | QFile::WriteOwner);
    // Differs from a usable program in one bit, write access for others, so that only that rule
    // can refuse it.
    writeFile(dir.filePath(QStringLiteral("shared")), "#!/bin/sh\nexit 0\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteOther);
    struct Case {
        QString configured;
        const char *reason;
    } cases[] = {
        {QStringLiteral("bin/bogofilter"), "is not an absolute path"},
        {dir.filePath(QStringLiteral("missing")), "does not exist"},
        {dir.filePath(QStringLiteral("folder")), "is not a regular file"},
        {dir.filePath(QStringLiteral("plain")), "is not executable"},
        {dir.filePath(QStringLiteral("shared")), "may be changed by others"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.reason);
        // A fresh capture for each row. The path is looked up by isAvailable and again by the
        // training call, yet the refusal is logged once, hence the count of 1 below.
        ZLogCapture log;
        settings->setBogofilterPath(c.configured);
        EXPECT_FALSE(bogofilter->isAvailable());
        EXPECT_TRUE(log.contains(c.configured + QLatin1Char(' ') + QLatin1String(c.reason)));
        EXPECT_EQ(raisedReason([&] { bogofilter->markMessageAsJunk(messageOf(spamBytes)); }),
                  QStringLiteral("NSInternalInconsistencyException: bogofilter could not be found."));
        EXPECT_EQ(log.count(), 1);
    }
    EXPECT_EQ(runs(), 0);

    // Without a configured path, PATH is searched, its relative folders
    // skipped. The program is found once per configured value.
    ZLogCapture log;
    // PATH and the current folder belong to the whole process, so both are put back at the end for
    // the tests that follow.
    const QByteArray oldPath = qgetenv("PATH");
    const QString oldFolder = QDir::currentPath();
    const QString bin = dir.filePath(QStringLiteral("bin"));
    QDir().mkpath(bin);
    QFile::copy(fake, bin + QStringLiteral("/bogofilter"));
    QDir::setCurrent(dir.path());
    // Both entries lead to the same folder, as the current folder is its parent. The relative one
    // must be skipped, and the absolute one supplies the program.
    qputenv("PATH", "bin:" + QFile::encodeName(bin));
    settings->setBogofilterPath(QString());
    EXPECT_TRUE(bogofilter->isAvailable());
    qputenv("PATH", "bin");
    // The lookup is remembered for a configured value, so changing PATH alone would not start a
    // new one. Setting "/", itself refused as it is no regular file, makes the return to an empty
    // path a change that searches again.
    settings->setBogofilterPath(QStringLiteral("/"));
    EXPECT_FALSE(bogofilter->isAvailable());
    settings->setBogofilterPath(QString());
    // "bin" would resolve to the copy from the current folder, so a search that used relative
    // entries would succeed here.
    EXPECT_FALSE(bogofilter->isAvailable());
    EXPECT_TRUE(log.contains(QStringLiteral("bogofilter: the program bogofilter is not on the search path")));
    qputenv("PATH", oldPath);
    QDir::setCurrent(oldFolder);
}

TEST_F(ZExternalClassifierEngineTest, ConfigurationRunsItsCommandElseShowsTheHelpSheet)
{
    QWidget window;
    ZLogCapture log;
    // A relative command is refused under the same rule as a classifier path, and the refusal
    // leads to the help sheet.
    settings->setConfigurationCommand({QStringLiteral("bin/configure")}, QStringLiteral("bogofilter"));
    bogofilter->runConfigurationPalette(&window);
    EXPECT_TRUE(log.contains(QStringLiteral("Executing bin/configure failed.  Error information: is not an absolute path")));
    // The guarded pointer turns null when the box is deleted, which is how the wait below notices
    // that closing the sheet also destroys it.
    QPointer<QMessageBox> sheet = window.findChild<QMessageBox *>();
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->windowTitle(), QStringLiteral("Configure bogofilter"));
    EXPECT_EQ(sheet->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(sheet->informativeText().contains(QStringLiteral("word-list folder")));
    sheet->close();
    EXPECT_TRUE(zServeUntil([&] { return sheet.isNull(); }));

    settings->setConfigurationCommand({fake, QStringLiteral("--configure")}, QStringLiteral("bogofilter"));
    bogofilter->runConfigurationPalette(&window);
    // The command is started without waiting for its end, so its recorded arguments are polled
    // for. The single run below shows that the refused command started nothing.
    EXPECT_TRUE(zWaitUntil([&] { return recordedArguments() == QStringList{QStringLiteral("--configure")}; }));
    EXPECT_EQ(runs(), 1);
    EXPECT_EQ(window.findChild<QMessageBox *>(), nullptr);
}

TEST_F(ZExternalClassifierEngineTest, RealBogofilterLearnsOnAPrivateWordList)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("bogofilter"));
    // An absent program fails the test instead of skipping it, so a machine without bogofilter
    // does not pass unnoticed.
    ASSERT_FALSE(program.isEmpty()) << "bogofilter is not installed (scripts/install-deps)";
    settings->setBogofilterPath(program);
    QDir().mkpath(words);
    ZLogCapture log;
    const auto spam = messageOf(spamBytes);
    const auto ham = messageOf(hamBytes);
    // There is no word list yet, so this check must come out as not junk without raising. The same
    // message is junk after the training below, so the change comes from what was learned.
    EXPECT_FALSE(bogofilter->isJunkMessage(spam, ZJunkRecheck::No));
    bogofilter->markMessageAsJunk(spam);
    bogofilter->markMessageAsNotJunk(ham);
    EXPECT_TRUE(bogofilter->isJunkMessage(spam, ZJunkRecheck::No));
    EXPECT_FALSE(bogofilter->isJunkMessage(ham, ZJunkRecheck::No));
    // Finding the list in the test's folder shows that the configured folder was used, not the
    // user's own word list.
    EXPECT_TRUE(QFile::exists(words + QStringLiteral("/wordlist.db")));
}

// New messages judged together: one bulk run of the real bogofilter gives
// each message the verdict a run of its own gives it.
TEST_F(ZExternalClassifierEngineTest, ABulkRunJudgesEachMessageAsAlone)
{
    const QString program = QStandardPaths::findExecutable(QStringLiteral("bogofilter"));
    ASSERT_FALSE(program.isEmpty()) << "bogofilter is not installed (scripts/install-deps)";
    settings->setBogofilterPath(program);
    QDir().mkpath(words);
    // Besides the two trained messages there are variants of them, one with words not seen in
    // training and one with neither subject nor body, so empty input goes through the bulk run
    // too.
    const QList<std::shared_ptr<ZMessage>> mixed = {
        messageOf(spamBytes),
        messageOf(hamBytes),
        messageOf(spamBytes + "Order pills now, discount for you.\r\n"),
        messageOf("From: x@example.net\r\nSubject: hello\r\n\r\nnothing much\r\n"),
        messageOf(hamBytes + "See you at the next project meeting.\r\n"),
        messageOf("Subject: \r\n\r\n"),
    };
    {
        // Untrained: the run complains for all, once, and none is junk.
        ZLogCapture log;
        const QList<ZJunkVerdict> verdicts = bogofilter->judgeNewMessages(mixed);
        // A list made from a size holds default verdicts: not junk, not failed, no reason. Six
        // messages thus give six plain verdicts, although the run had only a complaint to offer.
        EXPECT_EQ(verdicts, QList<ZJunkVerdict>(mixed.size()));
        EXPECT_EQ(log.count(), 1);
        EXPECT_TRUE(log.contains(QStringLiteral("wordlist.db")));
    }
    bogofilter->markMessageAsJunk(messageOf(spamBytes));
    bogofilter->markMessageAsNotJunk(messageOf(hamBytes));
    // The single checks are the yardstick, taken with the same word list as the bulk run below.
    // Training again in between would make the comparison meaningless.
    QList<ZJunkVerdict> alone;
    for (const auto &message : mixed)
        alone << ZJunkVerdict{bogofilter->isJunkMessage(message, ZJunkRecheck::No), false, QString()};
    // Both verdicts have to occur, otherwise an engine giving the same answer to everything would
    // pass the comparison.
    ASSERT_TRUE(alone.contains(ZJunkVerdict{true, false, QString()}));
    ASSERT_TRUE(alone.contains(ZJunkVerdict{false, false, QString()}));
    EXPECT_EQ(bogofilter->judgeNewMessages(mixed), alone);
    ZJunkSortManager manager({bogofilter});
    QList<bool> junk;
    for (const ZJunkVerdict &verdict : alone) junk << verdict.junk;
    EXPECT_EQ(manager.areJunkNewMessages(mixed), junk);
}

// A run that fails mid-way keeps what it answered; the message it failed on
// fails as alone (not junk, logged), and the rest go to another bulk run.
TEST_F(ZExternalClassifierEngineTest, ABulkRunThatFailsMidWayFailsOnlyItsMessage)
{
    const QString real = QStandardPaths::findExecutable(QStringLiteral("bogofilter"));
    ASSERT_FALSE(real.isEmpty()) << "bogofilter is not installed (scripts/install-deps)";
    // bogofilter, except that it fails (status 9) on a message holding
    // POISON, alone or in a bulk run, which then answers for the messages
    // before it only.
    const QString wrapper = dir.filePath(QStringLiteral("failing-bogofilter"));
    // A bulk run gets file names on its input, one per line. The script gathers them until one
    // holds POISON, has the real program judge those before it, and exits with 9. A single message
    // is saved to a file first, because grep would use up the input that bogofilter still needs.
    writeFile(wrapper,
              "#!/bin/sh\nreal='" + QFile::encodeName(real) + "'\ndir=$(dirname \"$0\")\n"
              "echo run >> \"$dir/runs\"\n"
              "case \" $* \" in *' -b '*)\n"
              "  names=''\n"
              "  while IFS= read -r name; do\n"
              "    if grep -q POISON \"$name\"; then printf '%b' \"$names\" | \"$real\" \"$@\"; exit 9; fi\n"
              "    names=\"$names$name\n\"\n"
              "  done\n"
              "  printf '%b' \"$names\" | exec \"$real\" \"$@\" ;;\n"
              "esac\n"
              "cat > \"$dir/stdin\"\n"
              "grep -q POISON \"$dir/stdin\" && exit 9\n"
              "exec \"$real\" \"$@\" < \"$dir/stdin\"\n",
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    settings->setBogofilterPath(wrapper);
    QDir().mkpath(words);
    bogofilter->markMessageAsJunk(messageOf(spamBytes));
    bogofilter->markMessageAsNotJunk(messageOf(hamBytes));
    // Good mail but for the added line, so only the wrapper's failure sets it apart.
    const auto poison = messageOf(hamBytes + "POISON\r\n");
    const QList<std::shared_ptr<ZMessage>> mixed = {messageOf(hamBytes), messageOf(spamBytes), poison,
                                                    messageOf(spamBytes), messageOf(hamBytes)};
    ZJunkSortManager manager({bogofilter});
    ZLogCapture log;
    // The training above has already been counted, so later runs are measured from here.
    const int before = runs();
    // Checking the message alone first gives the model for the log: its two lines must come again,
    // word for word, from the batch.
    EXPECT_FALSE(manager.isJunkNewMessage(poison));
    ASSERT_EQ(log.count(), 2);
    const QStringList single = log.lines();
    EXPECT_EQ(manager.areJunkNewMessages(mixed), (QList<bool>{false, true, false, true, false}));
    // The bulk run up to the poison, the poison alone, a bulk run for the rest.
    EXPECT_EQ(runs() - before, 1 + 3);
    EXPECT_EQ(log.lines().mid(single.size()), single) << "the batch logs its failure as a single check does";
    const QList<ZJunkVerdict> verdicts = bogofilter->judgeNewMessages(mixed);
    ASSERT_EQ(verdicts.size(), mixed.size());
    // The engine hands the failure back inside the verdict instead of raising, so the other four
    // results are not lost. Position 2 matches the place of the message in the input.
    EXPECT_TRUE(verdicts.at(2).failed);
    EXPECT_EQ(verdicts.at(2).failure, QStringLiteral("Failed in communication with bogofilter."));
}

// Adds a private spamd to the setup above. It is only prepared here, not started: one test starts
// it as the user's daemon, the other leaves that to the engine.
class ZSpamAssassinEngineTest : public ZExternalClassifierEngineTest {
protected:
    void SetUp() override
    {
        ZExternalClassifierEngineTest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with a
        // port that was never set up.
        ASSERT_TRUE(spamd.prepare()) << spamd.failure().toStdString();
        settings->setSpamcPath(ZSpamdServer::spamcPath());
        settings->setSpamdHost(QStringLiteral("127.0.0.1"));
        settings->setSpamdPort(spamd.port());
    }
    ZSpamdServer spamd;
    std::shared_ptr<ZExternalClassifierEngine> spamAssassin =
        std::make_shared<ZExternalClassifierEngine>(std::make_unique<ZSpamAssassinProfile>(settings));
    // The cast holds because the engine above is built with exactly this profile type.
    ZSpamAssassinProfile &profile() const { return static_cast<ZSpamAssassinProfile &>(spamAssassin->profile()); }
};

TEST_F(ZSpamAssassinEngineTest, ClassifiesAndLearnsThroughTheUsersDaemonAndLeavesItRunning)
{
    ASSERT_TRUE(spamd.start()) << spamd.failure().toStdString();
    EXPECT_TRUE(spamAssassin->isJunkMessage(messageOf(gtubeBytes), ZJunkRecheck::No));
    EXPECT_FALSE(spamAssassin->isJunkMessage(messageOf(hamBytes), ZJunkRecheck::No));
    spamAssassin->markMessageAsJunk(messageOf(spamBytes));
    spamAssassin->markMessageAsNotJunk(messageOf(hamBytes));
    // quit() ends only a daemon that the engine started. This one answered from the beginning, so
    // none was started, and the process number stays 0.
    spamAssassin->quit();
    EXPECT_TRUE(spamd.isRunning());
    EXPECT_EQ(profile().daemonProcessId(), 0);
}

TEST_F(ZSpamAssassinEngineTest, StartsItsOwnDaemonOnceAndStopsOnlyThat)
{
    ZLogCapture log;
    // Nothing listens on the port and no command is set, so the exchange fails as a communication
    // error, with the cause only in the log.
    EXPECT_EQ(raisedReason([&] { spamAssassin->isJunkMessage(messageOf(gtubeBytes), ZJunkRecheck::No); }),
              QStringLiteral("NSInternalInconsistencyException: Failed in communication with SpamAssassin."));
    EXPECT_TRUE(log.contains(QStringLiteral("no spamd command is set")));

    // A bare name is no absolute path, so the daemon's program is refused before any start, and
    // the reason differs from a failed launch.
    settings->setSpamdCommand({QStringLiteral("spamd")});
    EXPECT_EQ(raisedReason([&] { spamAssassin->markMessageAsJunk(messageOf(gtubeBytes)); }),
              QStringLiteral("NSInternalInconsistencyException: SpamAssassin could not be found."));

    // The fake stands in for a daemon that exits at once with status 1. Both attempts raise, but
    // the count of 1 shows that the second did not run the command again.
    settings->setSpamdCommand({fake});
    answerWith(1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(raisedReason([&] { spamAssassin->markMessageAsJunk(messageOf(gtubeBytes)); }),
                  QStringLiteral("NSInternalInconsistencyException: SpamAssassin could not be launched."));
    }
    EXPECT_EQ(runs(), 1);
    EXPECT_TRUE(log.contains(QStringLiteral("is not tried again until the command changes")));

    // A changed command lifts the block on starting. The message that found no daemon is then
    // judged in the same call, after the start.
    settings->setSpamdCommand(spamd.command());
    EXPECT_TRUE(spamAssassin->isJunkMessage(messageOf(gtubeBytes), ZJunkRecheck::No));
    const qint64 daemon = profile().daemonProcessId();
    ASSERT_GT(daemon, 0);
    EXPECT_FALSE(spamAssassin->isJunkMessage(messageOf(hamBytes), ZJunkRecheck::No));
    // The same process number as before: the second message used the running daemon, not a new
    // one.
    EXPECT_EQ(profile().daemonProcessId(), daemon);
    spamAssassin->quit();
    EXPECT_EQ(profile().daemonProcessId(), 0);
    // The number kept from before quit() is needed here, as the profile now reports 0. The process
    // itself must be gone, not just forgotten.
    EXPECT_NE(::kill(pid_t(daemon), 0), 0);
}

} // namespace
