// A whole mail check of an IMAP account whose INBOX holds 10,000 messages,
// from a copy synchronized before: our side runs ZIMAPCheckMailCommand over
// the account's mirror (bodies kept, no rules, no junk test); the rival,
// mbsync (isync), pulls the same folder into its Maildir copy with
// "Sync Pull" and "Expunge Near". Before each round the server changes as
// mail does elsewhere (doveadm): 200 messages arrive, 200 are expunged and
// 1,000 change their \Flagged flag; then each side catches up once, and
// both must hold what the server holds. Each side logs in afresh every run.
// The first full synchronization of each side is timed once and printed
// too. The sides take turns and the ratio is taken from their medians.
// Target: ours no slower than mbsync. OSTREL_BENCH_IMAPCHECK_COUNT sets
// another message count for a quick run.

#include "BenchMailbox.h"
#include "BenchMbsync.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/accountcommands/imap/ZIMAPCheckMailCommand.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"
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
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <thread>

namespace {

int messageCount = 10000;
constexpr int rounds = 3;
constexpr int iterationsPerRound = 1;
constexpr int arrivals = 200;
constexpr int expunges = 200;
constexpr int flagChanges = 1000;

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

QByteArray doveadm(const QStringList &arguments)
{
    QString failure;
    const QByteArray output = server().doveadm(arguments, &failure);
    if (output.isNull())
        fail(qPrintable(failure));
    return output;
}

qsizetype serverCount(const char *query)
{
    return doveadm({"search", "-u", "alice", "mailbox", "INBOX", query}).count('\n');
}

// The changes of one round, made elsewhere: new mail at the end, the
// oldest messages expunged, a block in the middle flagged or unflagged.
int nextMessage = 0;
int changedRounds = 0;
void changeServer()
{
    for (int i = 0; i < arrivals; ++i)
        if (!server().addMessage(QStringLiteral("alice"), bench::mailboxMessageBytes(nextMessage++)))
            fail("a new message was not written");
    doveadm({"expunge", "-u", "alice", "mailbox", "INBOX", QStringLiteral("1:%1").arg(expunges)});
    const QString block = QStringLiteral("%1:%2").arg(messageCount / 4).arg(messageCount / 4 + flagChanges - 1);
    doveadm({"flags", changedRounds++ % 2 ? "remove" : "add", "-u", "alice", "\\Flagged", "mailbox", "INBOX", block});
}

class BenchCommand : public ZCommand {
public:
    explicit BenchCommand(std::function<void(ZCommand &)> work) : m_work(std::move(work)) {}

protected:
    void doInvoke() override { m_work(*this); }

private:
    std::function<void(ZCommand &)> m_work;
};

bool invokeOnThread(const std::shared_ptr<ZCommand> &command)
{
    bool raised = false;
    std::thread thread([&] {
        try {
            command->invoke();
        } catch (const ZException &e) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(e.name()), qPrintable(e.reason()));
            raised = true;
        } catch (...) {
            raised = true;
        }
    });
    thread.join();
    return !raised;
}

// The program's side: settings in memory, a data folder of its own, the
// IMAP account online with its password in an in-memory keychain and its
// INBOX mirror keeping bodies; no rules, junk test nor notices.
struct Ours {
    QTemporaryDir data;
    std::shared_ptr<ZIMAPAccount> account;
    std::shared_ptr<ZOLocalFolder> inbox;
    double firstSyncMs = 0;

    void prepare()
    {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        if (!ostrel::prepareApplicationSupportFolder().isNull())
            fail("the data folder was not made");
        ZServiceProperty::setKeychain(std::make_shared<ZKeychain>(std::make_shared<ZMemoryKeychainStore>()));
        ZMiscProperty::sharedProperty()->setUsesKeychain(true);
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(false);
        ZJobCenter::mainThreadCenter();
        ZProgramWiring::installLocalStoreMaker();
        ZProgramWiring::installOnlineStatusCommandMaker();
        auto services = std::make_shared<ZIMAPCommandServices>();
        services->setPostsFlushedUpdates(false);
        ZIMAPRoad::setServices(services);

        const QVariantMap receiving{{"HostName", "127.0.0.1"},
                                    {"UserName", "alice"},
                                    {"Port", server().imapPort()},
                                    {"AllowClearTextLogin", true}};
        account = ZAccount::accountWithProperties<ZIMAPAccount>(
            QVariantMap{{"Name", "Bench"}, {"Online", true}, {"Receiving", receiving}});
        const auto settings = account->receivingProperty();
        bool announced = false;
        ZNotificationCenter::defaultCenter().addObserver(&announced, ZPropertyDidChangeNotification, settings.get(),
                                                         [&announced](const ZNotification &) { announced = true; });
        settings->setPassword(QStringLiteral("secret1"));
        const bool stored = zServeUntil([&announced] { return announced; });
        ZNotificationCenter::defaultCenter().removeObserver(&announced);
        if (!stored)
            fail("the password was not stored");
        settings->setPlaysSound(false);
        settings->setChangesDockIcon(false);
        settings->setBouncesDockIcon(false);
        settings->setGrowlActiveType(0);
        settings->setGrowlInactiveType(0);
        ZAccountManager::sharedAccountManager()->addAccount(account);

        inbox = std::dynamic_pointer_cast<ZOLocalFolder>(account->localStore()->folderForName(QStringLiteral("INBOX")));
        if (!inbox || (!inbox->exists() && !inbox->createWithType(ZFolder::HoldsMessages)))
            fail("the mirror folder was not made");
        inbox->setCacheEnabled(true);
        QElapsedTimer clock;
        clock.start();
        if (!check())
            fail("the first check failed");
        firstSyncMs = double(clock.nsecsElapsed()) / 1e6;
        if (!matchesServer())
            fail("the first check left the mirror unlike the server");
    }

    bool check()
    {
        account->removeAllCachedStores();
        auto command = std::make_shared<ZIMAPCheckMailCommand>(account);
        command->setRaisesUserAbortException(true);
        return invokeOnThread(command);
    }

    bool matchesServer()
    {
        inbox->openWithMode(ZFolder::ReadOnly);
        qsizetype flagged = 0;
        const ZMessageList messages = inbox->messages();
        for (const auto &message : messages)
            if (message->flags() && message->flags()->containsSystemFlags(ZFlags::Flagged))
                ++flagged;
        inbox->close(false);
        return messages.size() == serverCount("all") && flagged == serverCount("flagged");
    }

    void finish()
    {
        ZMessageIndex::synchronizeMessageIndices();
        account->removeAllCachedStores();
        ZIMAPRoad::setServices(nullptr);
        ZAccountManager::setSharedAccountManager(nullptr);
        ZServiceProperty::setKeychain(nullptr);
        ZUserDefaults::setStandardUserDefaults(nullptr);
    }
};

// The rival's side: its Maildir copy, pulled once at the start.
struct Rival {
    QString mbsync = bench::mbsyncPath();
    QTemporaryDir root;
    QString config;
    double firstSyncMs = 0;

    bool prepare()
    {
        if (mbsync.isEmpty())
            return false;
        config = bench::writeMbsyncConfig(root.path(), server().imapPort(), {{"check", "Pull\nExpunge Near"}});
        QElapsedTimer clock;
        clock.start();
        if (const QByteArray failure = bench::runMbsync(mbsync, config, QStringLiteral("check")); !failure.isEmpty())
            fail(failure.constData());
        firstSyncMs = double(clock.nsecsElapsed()) / 1e6;
        return bench::maildirMessageCount(bench::mbsyncInbox(root.path())) == serverCount("all");
    }
};

Ours *ours = nullptr;
Rival *rival = nullptr;

enum Side { TheRival, Our };
std::vector<double> samples[2];

void BM_Check_mbsync(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        // The round's changes come before its first side.
        changeServer();
        if (!rival) {
            state.SkipWithError("mbsync not found (scripts/install-deps --bench)");
            state.ResumeTiming();
            continue;
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const QByteArray failure = bench::runMbsync(rival->mbsync, rival->config, QStringLiteral("check"));
        samples[TheRival].push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        if (!failure.isEmpty())
            state.SkipWithError(failure.constData());
        else if (bench::maildirMessageCount(bench::mbsyncInbox(rival->root.path())) != serverCount("all"))
            state.SkipWithError("mbsync's copy is unlike the server");
        state.ResumeTiming();
    }
}

void BM_Check_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        ours->account->removeAllCachedStores();
        auto command = std::make_shared<ZIMAPCheckMailCommand>(ours->account);
        command->setRaisesUserAbortException(true);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const bool done = invokeOnThread(command);
        samples[Our].push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        if (!done)
            state.SkipWithError("the check failed");
        else if (!ours->matchesServer())
            state.SkipWithError("the mirror is unlike the server");
        state.ResumeTiming();
    }
}

} // namespace

// Wall-clock time: the server and the rival run in other processes.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (const QByteArray count = qgetenv("OSTREL_BENCH_IMAPCHECK_COUNT"); !count.isEmpty())
        messageCount = count.toInt();
    nextMessage = messageCount;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    server();
    Ours side;
    side.prepare();
    ours = &side;
    Rival other;
    if (other.prepare())
        rival = &other;
    else if (!other.mbsync.isEmpty())
        fail("mbsync's first copy is unlike the server");
    std::printf("first full synchronization of %d messages: mbsync %.0f ms, ours %.0f ms\n", messageCount,
                other.firstSyncMs, side.firstSyncMs);
    bench::registerRounds(rounds, iterationsPerRound,
                          {{"BM_Check_mbsync", BM_Check_mbsync}, {"BM_Check_Ours", BM_Check_Ours}});
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double theirs = bench::median(samples[TheRival]), mine = bench::median(samples[Our]);
    if (mine > 0)
        std::printf("check of %d messages after %d new, %d expunged, %d flag changes, medians of %zu runs: "
                    "mbsync %.0f ms, ours %.0f ms, ours / mbsync %.2f (target at most 1.00); peak memory %.0f MB\n",
                    messageCount, arrivals, expunges, flagChanges, samples[Our].size(), theirs, mine,
                    theirs > 0 ? mine / theirs : 0.0, bench::peakMegabytes());
    side.finish();
    ours = nullptr;
    rival = nullptr;
    benchmark::Shutdown();
    return 0;
}
