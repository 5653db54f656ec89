// Opening a local folder of 100,000 messages with a valid index: the time to
// the first 50 rows' summaries and to every row's summary (subject, from,
// date: served from the index's header cache), and the peak memory of the
// process. Targets: under 300 ms, under 1 s, under 150 MB.
//
// Counters: peak_MB, and first_ms, the first run's time. The first run of
// the process takes its memory fresh from the system, the later ones reuse
// what the earlier ones freed; where page faults are dear (a virtual
// machine) the two differ a lot (docs/performance.md).

#include "BenchRuns.h"
#include "ZBasic/files/ZFile.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZLocal/store/ZLocalFolder.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr int messageCount = 100000;
constexpr int firstRows = 50;

QByteArray messageBytes(int i)
{
    return "From: Sender " + QByteArray::number(i % 700) + " <s" + QByteArray::number(i % 700)
           + "@example.org>\r\nTo: me@example.org\r\nSubject: Report " + QByteArray::number(i % 5000)
           + "\r\nDate: Mon, 1 Jan 2007 09:00:00 +0900\r\nMessage-ID: <" + QByteArray::number(i)
           + "@example.org>\r\nContent-Type: text/plain\r\n\r\nBody of message " + QByteArray::number(i)
           + "\r\n";
}

// Writes the folder "Inbox" (Folder 0) with the messages and a valid index
// into root.
void writeStore(const QString &root)
{
    const QString folder = root + "/Folder 0";
    const QString messages = folder + "/Message";
    QDir().mkpath(messages);
    auto property = ZFolderProperty::propertyWithDirectoryPath(folder);
    property->setProperty(QStringLiteral("Inbox"), QStringLiteral("Name"));
    property->synchronize();
    ZFolderProperty::removeProperty(property);
    ZIndexElements elements;
    elements.reserve(messageCount);
    const auto directory = ZFile::fileWithPath(messages);
    for (int i = 0; i < messageCount; ++i) {
        const QString name = "1700000000.1_" + QString::number(i);
        QFile file(messages + "/" + name);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(messageBytes(i));
        file.close();
        elements.append(ZIndexElement::elementWithFile(*ZFile::fileWithParentFile(directory.get(), name)));
    }
    if (!ZMessageIndex::synchronizeElements(elements, messages + "/MessageIndexArchive"))
        std::abort();
    // As the writer leaves it: the directory older than its index.
    zlocal::setModificationTimeIntervalSince1970(
        messages, zlocal::modificationTimeIntervalSince1970(messages + "/MessageIndexArchive") - 1);
}

// The store root, written once for all runs: into a temporary directory, or
// into OSTREL_BENCH_LOCALSTORE when set (kept, and reused when it holds the
// store already: a profiler then sees the opening alone). A child process
// writes it, so the peak memory measured here is the opening's alone.
const QString &storeRoot()
{
    static QTemporaryDir temporary;
    static const QString root = [] {
        const QString kept = qEnvironmentVariable("OSTREL_BENCH_LOCALSTORE");
        const QString path = kept.isEmpty() ? temporary.path() : kept;
        if (QFile::exists(path + "/Folder 0/Message/MessageIndexArchive"))
            return path;
        bench::inChildProcess([&] { writeStore(path); });
        return path;
    }();
    return root;
}

QByteArray summary(ZMessage &message)
{
    return message.headerForName(QStringLiteral("Subject")) + message.headerForName(QStringLiteral("From"))
           + message.headerForName(QStringLiteral("Date"));
}

void openAndSummarise(benchmark::State &state, int rows)
{
    const QString root = storeRoot();
    double firstMilliseconds = -1;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto store = ZLocalStore::storeWithSession(nullptr, ZURL::fileURLWithPath(root));
        store->connect();
        auto folder = std::dynamic_pointer_cast<ZLocalFolder>(store->folderForName(QStringLiteral("Inbox")));
        folder->openWithMode(ZFolder::ReadOnly);
        const ZMessageList messages = folder->messages();
        qint64 bytes = 0;
        for (int i = 0; i < rows && i < messages.size(); ++i)
            bytes += summary(*messages.at(i)).size();
        benchmark::DoNotOptimize(bytes);
        if (firstMilliseconds < 0)
            firstMilliseconds =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        folder->close(false);
        folder.reset(); // the index is loaded anew next time
        state.ResumeTiming();
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_MB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["first_ms"] = firstMilliseconds;
}

void BM_OpenFolderFirst50Summaries(benchmark::State &state) { openAndSummarise(state, firstRows); }
void BM_OpenFolderAllSummaries(benchmark::State &state) { openAndSummarise(state, messageCount); }

} // namespace

BENCHMARK(BM_OpenFolderFirst50Summaries)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenFolderAllSummaries)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK_MAIN();
