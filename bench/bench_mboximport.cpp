// Importing an mbox file of 10,000 generated messages (the seeded message
// corpus, LF line ends, From lines quoted as the mbox writer quotes them)
// into the local account through ZMessageImportCommand, as the import menu
// item runs it on a job thread, beside mb2md converting the same file into a
// fresh Maildir. Our time runs from the command's start until the new
// folder's index is written (the program writes it a little later; the
// folder is not whole on disk before); mb2md's until it exits. Every run is
// checked afterwards (untimed): the folder and the Maildir hold every
// message; then both are removed. The sides take turns and the ratio is
// taken from their medians. Target: ours no slower than mb2md. Peak memory:
// this process's high-water mark (the file is written by a child process)
// and mb2md's own, read as it exits; also ours above the benchmark's own
// peak before its first import, beside the imported folder's index file.
// Processor time (user and system) of each side's whole process tree: ours
// of this process, mb2md's from wait4. OSTREL_BENCH_IMPORT_COUNT sets
// another message count (400,000 for the long mode).

#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/commands/transfer/ZMboxTransferCommands.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMbox/file/ZMboxWriter.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZMessage/store/ZStore.h"
#include "bench/corpus/CorpusGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>

namespace {

int messageCount = 10000;
constexpr unsigned corpusSeed = 49;
// OSTREL_BENCH_ROUNDS sets another number (the long mode's runs are long).
int rounds = 3;
constexpr int iterationsPerRound = 1;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_mboximport: %s\n", what);
    std::exit(1);
}

struct Paths {
    QString root;
    // Named as the folder it becomes.
    QString mbox() const { return root + "/in/Archive"; }
    QString data() const { return root + "/data"; }
    QString maildir() const { return root + "/Maildir"; }
    QString rivalErrors() const { return root + "/mb2md.err"; }
};

// The corpus as one mbox file; the messages' own CR LF become LF, as a
// Unix mail program writes them.
void writeMbox(const QString &path, qint64 *bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        fail("the mbox file cannot be written");
    QByteArray buffer;
    quint64 offset = 0;
    const ZDate start = ZDate::withTimeIntervalSince1970(1700000000);
    // Made one message at a time: the long mode's file does not fit in memory.
    int i = 0;
    bench::forEachCorpusMessage(messageCount, corpusSeed, [&](const QByteArray &message) {
        QByteArray data = message;
        data.replace("\r\n", "\n");
        const QByteArray from = ZMboxWriter::fromLine("sender" + QByteArray::number(i % 700) + "@example.org",
                                                      start.addingTimeInterval(double(i) * 613), 0);
        ZMboxWriter::appendMessage(buffer, offset, from, data);
        if (buffer.size() > (4 << 20) || i + 1 == messageCount) {
            if (file.write(buffer) != buffer.size())
                fail("the mbox file cannot be written");
            offset += quint64(buffer.size());
            buffer.clear();
        }
        ++i;
    });
    *bytes = qint64(offset);
}

const Paths &paths()
{
    static QTemporaryDir temporary;
    static const Paths made = [] {
        Paths p{temporary.path()};
        bench::inChildProcess([&] {
            qint64 bytes = 0;
            writeMbox(p.mbox(), &bytes);
        });
        return p;
    }();
    return made;
}

// --- Ours

// Settings in memory, a data folder of its own, the local account.
std::shared_ptr<ZFolder> localRoot()
{
    static const std::shared_ptr<ZFolder> root = [] {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        qputenv("XDG_DATA_HOME", QFile::encodeName(paths().data()));
        if (!ostrel::prepareApplicationSupportFolder().isNull())
            fail("the data folder was not made");
        ZJobCenter::mainThreadCenter();
        auto account = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Local")}});
        ZAccountManager::sharedAccountManager()->addAccount(account);
        return account->localStore()->defaultFolder();
    }();
    return root;
}

// Runs the import on a thread of its own, as a job thread runs it; the
// reason when it failed.
QString importOnThread()
{
    auto command = std::make_shared<ZMessageImportCommand>(QStringList{paths().mbox()}, localRoot(), nullptr, true);
    QString reason;
    std::thread thread([&] {
        pthread_setname_np(pthread_self(), "import"); // for the profiler
        try {
            command->invoke();
        } catch (const ZException &e) {
            reason = e.reason();
        } catch (...) {
            reason = QStringLiteral("an unknown exception");
        }
    });
    thread.join();
    return reason;
}

// The imported folder's message count, then the folder removed; -1 when it
// cannot be read or removed.
qint64 checkAndRemoveImport()
{
    auto folder = localRoot()->folderForName(QStringLiteral("Archive"));
    qint64 count = -1;
    try {
        folder->openWithMode(ZFolder::ReadOnly);
        count = qint64(folder->messages().size());
        folder->close(false);
        if (!folder->deleteFolder(true))
            count = -1;
    } catch (const ZException &e) {
        std::fprintf(stderr, "checking the import failed: %s\n", qPrintable(e.reason()));
        return -1;
    }
    return count;
}

// User and system time of this process, in seconds.
double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The size of the imported folder's index file, in MB; 0 when none.
double indexMegabytes()
{
    auto folder = localRoot()->folderForName(QStringLiteral("Archive"));
    const QString directory = folder ? folder->property() ? QFileInfo(folder->property()->path()).path() : QString()
                                     : QString();
    return double(QFileInfo(directory + u'/' + ZMessageIndex::directoryName() + u'/' + ZMessageIndex::indexFileName()).size()) / (1024.0 * 1024.0);
}

// A line of this process's status ("VmRSS:", "VmHWM:") in MB; 0 when missing.
double statusMegabytes(const QByteArray &field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(field.size()).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// Bytes per element of the imported folder's index as its file is loaded:
// the growth of the resident size, the heap's free pages given back first
// (elements may also lie in a block mapped for them); 0 when it cannot be
// read.
double indexBytesPerElement()
{
    auto folder = localRoot()->folderForName(QStringLiteral("Archive"));
    const QString directory = folder && folder->property() ? QFileInfo(folder->property()->path()).path() : QString();
    ::malloc_trim(0);
    const double before = statusMegabytes("VmRSS:") * 1048576.0;
    ZIndexElements elements;
    {
        QFile file(directory + u'/' + ZMessageIndex::directoryName() + u'/' + ZMessageIndex::indexFileName());
        if (!file.open(QIODevice::ReadOnly))
            return 0;
        const QByteArray data = file.readAll();
        try {
            elements = ZMessageIndex::elementsWithArchiveData(data, file.fileName());
        } catch (const ZException &) {
            return 0;
        }
    }
    // The file's bytes are gone again, their pages given back.
    ::malloc_trim(0);
    const double after = statusMegabytes("VmRSS:") * 1048576.0;
    return elements.isEmpty() ? 0 : (after - before) / double(elements.size());
}

// --- mb2md

QString mb2md() { return QStandardPaths::findExecutable(QStringLiteral("mb2md")); }

struct RivalRun {
    bool ok = false;
    double peakMegabytes = 0;
    double processorSeconds = 0; // its process tree's user and system time
};

// The VmHWM line of a process's status: its own peak resident memory.
double processPeakMegabytes(pid_t pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

// mb2md converting the mbox file into a new Maildir; its output to the
// null device, what it says on stderr to a file. Its peak memory is read
// when it is about to exit (traced for its exit alone): the resource usage
// of a child started from this process counts this process's peak too.
RivalRun runMb2md()
{
    const QByteArray program = QFile::encodeName(mb2md());
    const QByteArray source = QFile::encodeName(paths().mbox());
    const QByteArray target = QFile::encodeName(paths().maildir());
    const QByteArray errors = QFile::encodeName(paths().rivalErrors());
    char *const argv[] = {const_cast<char *>(program.constData()), const_cast<char *>("-s"),
                          const_cast<char *>(source.constData()), const_cast<char *>("-d"),
                          const_cast<char *>(target.constData()), nullptr};
    RivalRun run;
    const pid_t child = ::fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const int out = ::open("/dev/null", O_WRONLY);
        const int err = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || ::dup2(out, 1) < 0 || ::dup2(err, 2) < 0)
            _exit(126);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execv(program.constData(), argv);
        _exit(127);
    }
    int status = 0;
    bool first = true;
    rusage usage{};
    while (::wait4(child, &status, 0, &usage) == child) {
        if (WIFEXITED(status) || WIFSIGNALED(status))
            break;
        int forward = 0;
        if (first) {
            first = false;
            ::ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACEEXIT | PTRACE_O_TRACEEXEC | PTRACE_O_EXITKILL);
        } else if (status >> 8 == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
            run.peakMegabytes = processPeakMegabytes(child);
        } else if (status >> 8 != (SIGTRAP | (PTRACE_EVENT_EXEC << 8))) {
            forward = WSTOPSIG(status);
        }
        ::ptrace(PTRACE_CONT, child, nullptr, reinterpret_cast<void *>(intptr_t(forward)));
    }
    run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    // Its own time and that of every child it waited for.
    run.processorSeconds = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
                           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    return run;
}

qint64 checkAndRemoveMaildir()
{
    const auto files = QDir::Files | QDir::NoDotAndDotDot;
    const qint64 count = QDir(paths().maildir() + "/cur").entryList(files).size()
                         + QDir(paths().maildir() + "/new").entryList(files).size();
    QDir(paths().maildir()).removeRecursively();
    return count;
}

// --- The runs

enum Side { Rival, Ours };
std::vector<double> samples[2];
std::vector<double> processor[2];
double rivalPeak = 0;
// This process's peak before its first import (the benchmark's own), the
// imported folder's index file.
double peakBefore = 0;
double indexSize = 0;
double elementBytes = 0;

// Starts the peak resident size (VmHWM) again from the resident size now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Per import of ours: its peak resident size above the resident size at its start.
std::vector<double> runPeaks;

void BM_Import_Ours(benchmark::State &state)
{
    if (peakBefore == 0)
        peakBefore = bench::peakMegabytes();
    for (auto _ : state) {
        state.PauseTiming();
        resetPeak();
        const double residentBefore = statusMegabytes("VmRSS:");
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const double cpu = processorSeconds(RUSAGE_SELF);
        const QString reason = importOnThread();
        ZMessageIndex::synchronizeMessageIndices();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        runPeaks.push_back(statusMegabytes("VmHWM:") - residentBefore);
        processor[Ours].push_back(processorSeconds(RUSAGE_SELF) - cpu);
        // At once: a long run's figures are there even when it is stopped early.
        ::malloc_trim(0);
        std::printf("import of ours: %.0f ms, peak resident above its start %.1f MB, resident after it above its "
                    "start %.1f MB, processor time %.2f s\n",
                    ms, runPeaks.back(), statusMegabytes("VmRSS:") - residentBefore, processor[Ours].back());
        std::fflush(stdout);
        if (!reason.isNull()) {
            state.SkipWithError(qPrintable("the import failed: " + reason));
            break;
        }
        state.PauseTiming();
        indexSize = indexMegabytes();
        elementBytes = indexBytesPerElement();
        const qint64 count = checkAndRemoveImport();
        state.ResumeTiming();
        if (count != messageCount) {
            std::fprintf(stderr, "the folder holds %lld messages\n", static_cast<long long>(count));
            state.SkipWithError("the folder does not hold every message");
            break;
        }
        samples[Ours].push_back(ms);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.counters["peak_MB"] = bench::peakMegabytes();
}

void BM_Import_mb2md(benchmark::State &state)
{
    if (mb2md().isEmpty()) {
        state.SkipWithError("mb2md not found (scripts/install-deps --bench)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const RivalRun run = runMb2md();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        const qint64 count = checkAndRemoveMaildir();
        state.ResumeTiming();
        if (!run.ok || count != messageCount) {
            QFile said(paths().rivalErrors());
            said.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "mb2md: %lld messages; %s\n", static_cast<long long>(count),
                         said.readAll().constData());
            state.SkipWithError("mb2md failed");
            break;
        }
        rivalPeak = std::max(rivalPeak, run.peakMegabytes);
        std::printf("mb2md: %.0f ms, its peak resident %.1f MB, processor time %.2f s\n", ms, run.peakMegabytes,
                    run.processorSeconds);
        std::fflush(stdout);
        processor[Rival].push_back(run.processorSeconds);
        samples[Rival].push_back(ms);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.counters["peak_MB"] = rivalPeak;
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

} // namespace

// Wall-clock time: the rival runs in another process, ours on a thread.
int main(int argc, char **argv)
{
    if (const QByteArray count = qgetenv("OSTREL_BENCH_IMPORT_COUNT"); !count.isEmpty())
        messageCount = count.toInt();
    if (const int wanted = qEnvironmentVariableIntValue("OSTREL_BENCH_ROUNDS"); wanted > 0)
        rounds = wanted;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication application(argc, argv);
    std::printf("%d messages, %lld bytes of mbox; load average before: %s\n", messageCount,
                static_cast<long long>(QFileInfo(paths().mbox()).size()), loadAverage().constData());
    bench::registerRounds(rounds, iterationsPerRound,
                          {{"BM_Import_mb2md", BM_Import_mb2md}, {"BM_Import_Ours", BM_Import_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "mb2md";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rival = bench::median(samples[Rival]), ours = bench::median(samples[Ours]);
    if (ours > 0)
        std::printf("%d messages, medians of %zu runs: mb2md %.0f ms (%.0f messages/s), ours %.0f ms (%.0f "
                    "messages/s), ours / mb2md %.2f (target at most 1.00); peak resident: ours %.1f MB, mb2md "
                    "%.1f MB; load average after: %s\n",
                    messageCount, samples[Ours].size(), rival, rival > 0 ? messageCount / (rival / 1000) : 0.0,
                    ours, messageCount / (ours / 1000), rival > 0 ? ours / rival : 0.0, bench::peakMegabytes(),
                    rivalPeak, loadAverage().constData());
    if (ours > 0)
        std::printf("peak resident of ours above the benchmark's own %.1f MB, beside the folder's index file "
                    "%.1f MB; processor time (user and system, whole process tree), medians: mb2md %.2f s, "
                    "ours %.2f s\n",
                    bench::peakMegabytes() - peakBefore, indexSize, bench::median(processor[Rival]),
                    bench::median(processor[Ours]));
    if (ours > 0)
        std::printf("peak resident of each import of ours above the resident size at its start: median %.1f MB, "
                    "largest %.1f MB\n",
                    bench::median(runPeaks), *std::max_element(runPeaks.begin(), runPeaks.end()));
    if (ours > 0)
        std::printf("the folder's index loaded from its file: %.0f bytes per element (heap and resident mapped memory)\n", elementBytes);
    benchmark::Shutdown();
    return 0;
}
