// Mirroring an IMAP INBOX of 10,000 messages from the private Dovecot: our
// side connects with ZIMAPStore, opens INBOX, fetches what a cache element
// needs by profile with ZIMAPFolder and appends every message, UIDs kept and
// bodies written, into an empty ZOLocalFolder; the rival, mbsync (isync),
// pulls the same folder into an empty Maildir. Both start from nothing on
// disk each run; the sides take turns and the ratio is taken from their
// medians. Target: ours no slower than mbsync. OSTREL_BENCH_MIRROR_COUNT
// sets another message count (one run at 150,000, past
// ZMaxResponsesPerReply, must complete). Printed besides the times: our
// peak resident size above the benchmark's own before its first run, and
// each side's processor time (ours: this process; mbsync: its process tree).

#include "BenchMailbox.h"
#include "BenchMbsync.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Platform/core/ZURL.h"
#include "Platform/runtime/ZObject.h"
#include "TestSupport/ZDovecotServer.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/service/ZSession.h"
#include "ZMessage/store/ZFetchProfile.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>

namespace {

int messageCount = 10000;
constexpr int rounds = 3;
constexpr int iterationsPerRound = 1;

class BenchSession : public ZObject, public ZSession {
public:
    std::shared_ptr<ZPasswordInfo> passwordInfoForURL(const ZURL &) override { return nullptr; }
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &, const QString &, bool) override
    {
        return nullptr;
    }
    void setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &, const ZURL &) override {}
};

ZDovecotServer &server()
{
    static ZDovecotServer dovecot;
    static const bool filled = [] {
        bench::fillInbox(dovecot, messageCount);
        return true;
    }();
    (void)filled;
    return dovecot;
}

enum Side { Rival, Ours };
std::vector<double> samples[2];
// User and system time per run: ours of this process, the rival's of its
// whole process tree (the children this process waited for).
std::vector<double> processor[2];
double peakBefore = 0;

double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_Mirror_Ours(benchmark::State &state)
{
    const QString url = QStringLiteral("imap://alice:secret1@127.0.0.1:%1").arg(server().imapPort());
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        auto session = std::make_shared<BenchSession>();
        if (peakBefore == 0)
            peakBefore = bench::peakMegabytes();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const double cpu = processorSeconds(RUSAGE_SELF);
        auto imap = ZIMAPStore::storeWithSession(session, ZURL::fromString(url));
        imap->setAllowsClearTextLogin(true);
        imap->connect();
        auto inbox = imap->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator);
        inbox->openWithMode(ZFolder::ReadOnly);
        ZMessageList messages = inbox->messages();
        inbox->fetchItemsInProfile(*ZOCacheElement::fetchProfileForMessage(nullptr), messages);
        auto mirror = ZOLocalStore::storeWithSession(session, ZURL::fileURLWithPath(root.path()));
        mirror->connect();
        auto folder = std::dynamic_pointer_cast<ZOLocalFolder>(mirror->folderForName(QStringLiteral("INBOX")));
        folder->createWithType(ZFolder::HoldsMessages);
        folder->appendMessages(messages);
        samples[Ours].push_back(double(clock.nsecsElapsed()) / 1e6);
        processor[Ours].push_back(processorSeconds(RUSAGE_SELF) - cpu);
        state.PauseTiming();
        if (folder->messageCount() != messageCount)
            state.SkipWithError("the mirror does not hold every message");
        messages.clear();
        inbox->close(false);
        imap->close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.counters["peak_MB"] = bench::peakMegabytes();
}

void BM_Mirror_mbsync(benchmark::State &state)
{
    const QString mbsync = bench::mbsyncPath();
    if (mbsync.isEmpty()) {
        state.SkipWithError("mbsync not found (scripts/install-deps --bench)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        QTemporaryDir root;
        const QString config = bench::writeMbsyncConfig(root.path(), server().imapPort(), {{"c", "Pull"}});
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const double cpu = processorSeconds(RUSAGE_CHILDREN);
        if (const QByteArray failure = bench::runMbsync(mbsync, config, QStringLiteral("c")); !failure.isEmpty()) {
            state.SkipWithError(failure.constData());
            break;
        }
        samples[Rival].push_back(double(clock.nsecsElapsed()) / 1e6);
        processor[Rival].push_back(processorSeconds(RUSAGE_CHILDREN) - cpu);
        state.PauseTiming();
        if (bench::maildirMessageCount(bench::mbsyncInbox(root.path())) != messageCount)
            state.SkipWithError("mbsync did not pull every message");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

} // namespace

// Wall-clock time: the server and the rival run in other processes.
int main(int argc, char **argv)
{
    if (const QByteArray count = qgetenv("OSTREL_BENCH_MIRROR_COUNT"); !count.isEmpty())
        messageCount = count.toInt();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    server();
    bench::registerRounds(rounds, iterationsPerRound,
                          {{"BM_Mirror_mbsync", BM_Mirror_mbsync}, {"BM_Mirror_Ours", BM_Mirror_Ours}});
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rival = bench::median(samples[Rival]), ours = bench::median(samples[Ours]);
    if (ours > 0)
        std::printf("%d messages, medians of %zu runs: mbsync %.0f ms, ours %.0f ms, ours / mbsync %.2f "
                    "(target at most 1.00); peak resident %.1f MB\n",
                    messageCount, samples[Ours].size(), rival, ours, rival > 0 ? ours / rival : 0.0,
                    bench::peakMegabytes());
    if (ours > 0)
        std::printf("peak resident of ours above the benchmark's own %.1f MB; processor time (user and system), "
                    "medians: mbsync's process tree %.2f s, ours %.2f s\n",
                    bench::peakMegabytes() - peakBefore, bench::median(processor[Rival]),
                    bench::median(processor[Ours]));
    benchmark::Shutdown();
    return 0;
}
