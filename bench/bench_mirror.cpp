// Mirroring an IMAP INBOX of 10,000 messages from the private Dovecot: our
// side runs the program's folder update (ZIMAPRoad::updateMessagesInFolder,
// as a check does) for the INBOX of an IMAP account whose mirror folder is
// empty, so the new messages come in windows, each appended with its bodies,
// indexed and written before the next; the rival, mbsync (isync), pulls the
// same folder into an empty Maildir. Both start from nothing on disk each
// run; the sides take turns and the ratio is taken from their medians.
// Target: ours no slower than mbsync. OSTREL_BENCH_MIRROR_COUNT sets another
// message count (one run at 150,000, past ZMaxResponsesPerReply, must
// complete). Junk sorting is off, as a user who does not want it sets it
// (with it, each new unread message of the Inbox is judged by the junk
// engine one by one); OSTREL_BENCH_MIRROR_JUNK=1 keeps it on. Printed
// besides the times: our peak resident size above the
// benchmark's own before its first run, beside the mirror folder's index
// file, and each side's processor time (ours: this process; mbsync: its
// process tree).

#include "BenchMailbox.h"
#include "BenchMbsync.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mirror/cache/ZOMessageCache.h"
#include "Ostrel/mirror/cache/ZOMessageCacheIndex.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/keychain/ZMemoryKeychainStore.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZKeychain.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/store/ZStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <sys/resource.h>
#include <thread>

namespace {

int messageCount = 10000;
// OSTREL_BENCH_ROUNDS sets another number (the long mode's runs are long).
int rounds = 3;
constexpr int iterationsPerRound = 1;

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

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

enum Side { Rival, Ours };
std::vector<double> samples[2];
// User and system time per run: ours of this process, the rival's of its
// whole process tree (the children this process waited for).
std::vector<double> processor[2];
double peakBefore = 0;
double indexSize = 0;
// Bytes per element of the mirror folder's index as its file is read.
double indexBytesPerMessage = 0;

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

// Starts the peak resident size (VmHWM) again from the resident size now.
void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

// Per run of ours: its peak resident size above the resident size at its start.
std::vector<double> runPeaks;

double processorSeconds(int who)
{
    rusage usage{};
    getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs its work as its invocation.
class BenchCommand : public ZCommand {
public:
    explicit BenchCommand(std::function<void(ZCommand &)> work) : m_work(std::move(work)) {}

protected:
    void doInvoke() override { m_work(*this); }

private:
    std::function<void(ZCommand &)> m_work;
};

// Runs the work as a command on a thread of its own, as a job thread does;
// false when it raised.
bool onThread(std::function<void(ZCommand &)> work)
{
    auto command = std::make_shared<BenchCommand>(std::move(work));
    command->setRaisesUserAbortException(true);
    bool raised = false;
    std::thread thread([&] {
        try {
            command->invoke();
        } catch (const ZException &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.reason()));
            raised = true;
        } catch (...) {
            raised = true;
        }
    });
    thread.join();
    return !raised;
}

// The program's side: settings in memory, a data folder of its own, the
// IMAP account online with its password in an in-memory keychain, the
// account commands as the road's services.
struct Program {
    QTemporaryDir data;
    std::shared_ptr<ZIMAPAccount> account;

    void prepare()
    {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        if (!ostrel::prepareApplicationSupportFolder().isNull())
            fail("the data folder was not made");
        ZServiceProperty::setKeychain(std::make_shared<ZKeychain>(std::make_shared<ZMemoryKeychainStore>()));
        ZMiscProperty::sharedProperty()->setUsesKeychain(true);
        ZJobCenter::mainThreadCenter();
        ZProgramWiring::installLocalStoreMaker();
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(qgetenv("OSTREL_BENCH_MIRROR_JUNK") == "1");
        auto services = std::make_shared<ZIMAPCommandServices>();
        services->setPostsFlushedUpdates(false);
        ZIMAPRoad::setServices(services);
        const QVariantMap receiving{{"HostName", "127.0.0.1"},
                                    {"UserName", "alice"},
                                    {"Port", server().imapPort()},
                                    {"AllowClearTextLogin", true}};
        account = ZAccount::accountWithProperties<ZIMAPAccount>(
            QVariantMap{{"Name", "Bench"}, {"Online", true}, {"Receiving", receiving}});
        bool announced = false;
        const auto settings = account->receivingProperty();
        ZNotificationCenter::defaultCenter().addObserver(&announced, ZPropertyDidChangeNotification, settings.get(),
                                                         [&announced](const ZNotification &) { announced = true; });
        settings->setPassword(QStringLiteral("secret1"));
        const bool stored = zServeUntil([&announced] { return announced; });
        ZNotificationCenter::defaultCenter().removeObserver(&announced);
        if (!stored)
            fail("the password was not stored");
        ZAccountManager::sharedAccountManager()->addAccount(account);
    }

    // An empty mirror: the account's mirror store removed from disk.
    void forgetMirror()
    {
        account->removeAllCachedStores();
        ZMessageIndex::synchronizeMessageIndices();
        const auto store = std::dynamic_pointer_cast<ZOLocalStore>(account->localStore());
        if (!store)
            fail("the account has no mirror store");
        const QString path = store->path();
        account->removeAllCachedStores();
        // What is in it goes; the account's directory stays, as the account made it.
        const QDir directory(path);
        for (const QFileInfo &entry : directory.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
    }

    std::shared_ptr<ZOLocalFolder> emptyInbox()
    {
        forgetMirror();
        auto inbox =
            std::dynamic_pointer_cast<ZOLocalFolder>(account->localStore()->folderForName(QStringLiteral("INBOX")));
        if (!inbox || (!inbox->exists() && !inbox->createWithType(ZFolder::HoldsMessages)))
            fail("the mirror folder was not made");
        inbox->openWithMode(ZFolder::ReadWrite);
        if (inbox->messageCount() != 0)
            fail("the mirror folder is not empty");
        return inbox;
    }

    // Reads the mirror INBOX's index file as the folder's open does and
    // notes the memory its elements take: the growth of the resident size,
    // the heap's free pages given back first (elements may also lie in a
    // block mapped for them).
    void measureIndex(const QString &cacheDirectory)
    {
        ::malloc_trim(0);
        const double before = statusMegabytes("VmRSS:") * 1048576.0;
        const ZOMessageCacheIndex::Contents contents = ZOMessageCacheIndex(cacheDirectory).read();
        const double after = statusMegabytes("VmRSS:") * 1048576.0;
        if (!contents.elements.isEmpty())
            indexBytesPerMessage = (after - before) / double(contents.elements.size());
    }

    void finish()
    {
        forgetMirror();
        ZIMAPRoad::setServices(nullptr);
        ZAccountManager::setSharedAccountManager(nullptr);
        ZServiceProperty::setKeychain(nullptr);
        ZUserDefaults::setStandardUserDefaults(nullptr);
    }
};

Program *program = nullptr;

void BM_Mirror_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        auto inbox = program->emptyInbox();
        if (peakBefore == 0)
            peakBefore = bench::peakMegabytes();
        const auto account = program->account;
        resetPeak();
        const double residentBefore = statusMegabytes("VmRSS:");
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const double cpu = processorSeconds(RUSAGE_SELF);
        const bool updated =
            onThread([&](ZCommand &command) { ZIMAPRoad::updateMessagesInFolder(command, inbox, account); });
        samples[Ours].push_back(double(clock.nsecsElapsed()) / 1e6);
        processor[Ours].push_back(processorSeconds(RUSAGE_SELF) - cpu);
        state.PauseTiming();
        runPeaks.push_back(statusMegabytes("VmHWM:") - residentBefore);
        if (!updated)
            state.SkipWithError("the folder update failed");
        else if (inbox->messageCount() != messageCount)
            state.SkipWithError("the mirror does not hold every message");
        if (const auto &cache = inbox->messageCache())
            indexSize = double(QFileInfo(cache->path() + u'/' + ZOMessageCache::cacheFileName()).size())
                        / (1024.0 * 1024.0);
        const QString cacheDirectory = inbox->messageCache() ? inbox->messageCache()->path() : QString();
        inbox->close(false);
        inbox.reset();
        program->measureIndex(cacheDirectory);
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
    QCoreApplication application(argc, argv);
    if (const QByteArray count = qgetenv("OSTREL_BENCH_MIRROR_COUNT"); !count.isEmpty())
        messageCount = count.toInt();
    if (const int wanted = qEnvironmentVariableIntValue("OSTREL_BENCH_ROUNDS"); wanted > 0)
        rounds = wanted;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    server();
    Program side;
    side.prepare();
    program = &side;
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
        std::printf("peak resident of ours above the benchmark's own %.1f MB, beside the folder's index file "
                    "%.2f MB; processor time (user and system), medians: mbsync's process tree %.2f s, ours %.2f s\n",
                    bench::peakMegabytes() - peakBefore, indexSize, bench::median(processor[Rival]),
                    bench::median(processor[Ours]));
    if (ours > 0)
        std::printf("peak resident of each run of ours above the resident size at its start: median %.1f MB, "
                    "largest %.1f MB\n",
                    bench::median(runPeaks), *std::max_element(runPeaks.begin(), runPeaks.end()));
    if (ours > 0)
        std::printf("the mirror folder's index read from its file: %.0f bytes per element (heap and resident mapped "
                    "memory)\n",
                    indexBytesPerMessage);
    side.finish();
    program = nullptr;
    benchmark::Shutdown();
    return 0;
}
