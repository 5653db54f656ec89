// The process runner: input reaches the program whole (nothing and 20 MB),
// output and errors are cut at the cap while the program runs to its end,
// the time limit kills the program's whole group, and each way a run ends
// is told apart. It runs on job threads as well as on the main thread.
#include "Ostrel/core/ZProcessRunner.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"

#include <QCryptographicHash>
#include <QFile>
#include <csignal>
#include <thread>

namespace {

QString runnerDataPath(const char *name)
{
    return QString::fromLocal8Bit(qgetenv("OSTREL_TEST_DATA")) + QLatin1Char('/') + QLatin1String(name);
}

// A copy of the fake classifier in a private folder, recording beside it.
QString copyFakeClassifier(const ZTempDir &dir)
{
    const QString path = dir.filePath(QStringLiteral("fake-classifier"));
    QFile::copy(runnerDataPath("fake-classifier"), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

bool processIsGone(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return true;
    // A killed child of another parent may wait as a zombie to be reaped.
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close >= 0 && line.mid(close + 2, 1) == "Z";
}

TEST(ZProcessRunnerTest, InputReachesTheProgramWholeOnAnyThread)
{
    for (const qsizetype size : {qsizetype(0), qsizetype(20 * 1024 * 1024)}) {
        SCOPED_TRACE(size);
        QByteArray input(size, '\0');
        for (qsizetype i = 0; i < size; ++i) input[i] = char('a' + i % 23);
        ZProcessRequest request;
        request.program = QStringLiteral("/usr/bin/sha256sum");
        request.input = input;
        const QByteArray expected = QCryptographicHash::hash(input, QCryptographicHash::Sha256).toHex();

        const ZProcessResult onMain = ZProcessRunner::run(request);
        ASSERT_TRUE(onMain.exitedWith(0)) << onMain.errorText.toStdString();
        EXPECT_TRUE(onMain.output.startsWith(expected));

        ZProcessResult onJob;
        std::thread job([&] { onJob = ZProcessRunner::run(request); });
        job.join();
        ASSERT_TRUE(onJob.exitedWith(0)) << onJob.errorText.toStdString();
        EXPECT_TRUE(onJob.output.startsWith(expected));
    }
}

TEST(ZProcessRunnerTest, FloodedOutputIsCutAtTheCapAndTheProgramEnds)
{
    ZTempDir dir;
    ZProcessRequest request;
    request.program = copyFakeClassifier(dir);
    QFile(dir.filePath(QStringLiteral("flood"))).open(QIODevice::WriteOnly);
    QFile exit(dir.filePath(QStringLiteral("exit")));
    ASSERT_TRUE(exit.open(QIODevice::WriteOnly));
    exit.write("5\n");
    exit.close();

    const ZProcessResult result = ZProcessRunner::run(request);
    EXPECT_TRUE(result.exitedWith(5));
    EXPECT_EQ(result.output.size(), ZProcessRequest::defaultOutputCapBytes);
    EXPECT_EQ(result.errors.size(), ZProcessRequest::defaultOutputCapBytes);
    EXPECT_TRUE(result.outputCut);
    EXPECT_TRUE(result.errorsCut);
    EXPECT_EQ(result.output, QByteArray(ZProcessRequest::defaultOutputCapBytes, '\0'));
}

TEST(ZProcessRunnerTest, TimeLimitKillsTheProgramAndWhatItStarted)
{
    ZProcessRequest request;
    request.program = QStringLiteral("/bin/sh");
    // The grandchild keeps the pipes open; only the group kill ends it.
    request.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; wait")};
    request.timeLimitMs = 500;
    const ZProcessResult result = ZProcessRunner::run(request);
    EXPECT_EQ(result.outcome, ZProcessResult::Outcome::TimedOut);
    const qint64 grandchild = result.output.trimmed().toLongLong();
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(zWaitUntil([&] { return processIsGone(grandchild); }, 5000));
}

TEST(ZProcessRunnerTest, TellsHowTheRunEnded)
{
    struct Case {
        const char *name;
        QString program;
        QStringList arguments;
        ZProcessResult::Outcome outcome;
        int exitCode;
    } cases[] = {
        {"exit status", QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 7")},
         ZProcessResult::Outcome::Exited, 7},
        {"signal", QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -SEGV $$")},
         ZProcessResult::Outcome::Crashed, -1},
        {"missing program", QStringLiteral("/nonexistent/program"), {}, ZProcessResult::Outcome::FailedToStart,
         -1},
        {"not a program", QStringLiteral("/dev/null"), {}, ZProcessResult::Outcome::FailedToStart, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZProcessRequest request;
        request.program = c.program;
        request.arguments = c.arguments;
        const ZProcessResult result = ZProcessRunner::run(request);
        EXPECT_EQ(result.outcome, c.outcome);
        if (c.outcome == ZProcessResult::Outcome::Exited) EXPECT_EQ(result.exitCode, c.exitCode);
        else EXPECT_FALSE(result.errorText.isEmpty());
    }
}

} // namespace
