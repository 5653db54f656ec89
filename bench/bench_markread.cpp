// Marking a whole IMAP INBOX of 10,000 messages read, online: our side runs
// ZMessageFlagsChangeCommand over every message of the account's mirror
// folder (made once by the road's folder update), which sends the server one
// UID STORE over the coalesced UID set and then sets the flag in the mirror;
// the rival, mbsync (isync), pushes the same Seen flags from a Maildir copy
// of the folder (pulled by mbsync, every file then renamed ":2,S") with
// "Sync Push Flags". Before every run the server's messages are made unread
// again (doveadm) and the side's copy is made unread; after it the server
// must hold no unread message. Each side logs in afresh every run. The
// sides take turns and the ratio is taken from their medians. Target: ours
// no slower than mbsync. OSTREL_BENCH_MARKREAD_COUNT sets another message
// count for a quick run.

#include "BenchMailbox.h"
#include "BenchMbsync.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/message/ZMessageStatusCommands.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/keychain/ZMemoryKeychainStore.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZKeychain.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/store/ZStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <exception>
#include <thread>

namespace {

int messageCount = 10000;
constexpr int rounds = 3;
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

// Runs doveadm on the server; its output, or aborts when it fails.
QByteArray doveadm(const QStringList &arguments)
{
    QString failure;
    const QByteArray output = server().doveadm(arguments, &failure);
    if (output.isNull()) {
        std::fprintf(stderr, "%s\n", qPrintable(failure));
        std::abort();
    }
    return output;
}

void makeServerUnread()
{
    doveadm({"flags", "remove", "-u", "alice", "\\Seen", "mailbox", "INBOX", "all"});
}

qsizetype serverUnreadCount()
{
    return doveadm({"search", "-u", "alice", "mailbox", "INBOX", "unseen"}).count('\n');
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

// Invokes the command on a thread of its own, as a job thread does; false
// when it raised.
bool invokeOnThread(const std::shared_ptr<ZCommand> &command)
{
    bool raised = false;
    std::thread thread([&] {
        try {
            command->invoke();
        } catch (...) {
            raised = true;
        }
    });
    thread.join();
    return !raised;
}

// The program's side: settings in memory, a data folder of its own, the
// IMAP account online with its password in an in-memory keychain, the
// account commands as the road's services, and the account's
// mirror of INBOX brought up to date once.
struct Ours {
    QTemporaryDir data;
    std::shared_ptr<ZIMAPAccount> account;
    std::shared_ptr<ZOLocalFolder> inbox;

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

        inbox = std::dynamic_pointer_cast<ZOLocalFolder>(account->localStore()->folderForName(QStringLiteral("INBOX")));
        if (!inbox || (!inbox->exists() && !inbox->createWithType(ZFolder::HoldsMessages)))
            fail("the mirror folder was not made");
        inbox->openWithMode(ZFolder::ReadWrite);
        auto folder = inbox;
        auto imap = account;
        if (!invokeOnThread(std::make_shared<BenchCommand>(
                [&](ZCommand &command) { ZIMAPRoad::updateMessagesInFolder(command, folder, imap); }))
            || inbox->messageCount() != messageCount)
            fail("the mirror of INBOX was not brought up to date");
    }

    void finish()
    {
        inbox->close(false);
        ZMessageIndex::synchronizeMessageIndices();
        account->removeAllCachedStores();
        ZIMAPRoad::setServices(nullptr);
        ZAccountManager::setSharedAccountManager(nullptr);
        ZServiceProperty::setKeychain(nullptr);
        ZUserDefaults::setStandardUserDefaults(nullptr);
    }
};

Ours *ours = nullptr;

enum Side { Rival, Our };
std::vector<double> samples[2];

void BM_MarkRead_Ours(benchmark::State &state)
{
    const auto seen = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
    // Kept from run to run, so that letting them go is not timed.
    ZMessageList messages;
    std::shared_ptr<ZMessageFlagsChangeCommand> command;
    for (auto _ : state) {
        state.PauseTiming();
        ours->account->removeAllCachedStores();
        makeServerUnread();
        messages = ours->inbox->messages();
        ours->inbox->removeFlags(seen, messages);
        if (ours->inbox->unreadMessageCount() != messageCount)
            state.SkipWithError("the mirror was not made unread");
        command = std::make_shared<ZMessageFlagsChangeCommand>(messages, ZFolderList{ours->inbox}, seen, nullptr);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const bool done = invokeOnThread(command);
        samples[Our].push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        if (!done)
            state.SkipWithError("the command failed");
        else if (ours->inbox->unreadMessageCount() != 0 || serverUnreadCount() != 0)
            state.SkipWithError("messages are left unread");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

// Renames every file of the Maildir folder to "<name>:2,S" in cur.
bool markMaildirRead(const QString &folder)
{
    QDir dir(folder);
    for (const QString &sub : {QStringLiteral("cur"), QStringLiteral("new")}) {
        for (const QString &name : QDir(folder + '/' + sub).entryList(QDir::Files)) {
            const QString base = name.section(QStringLiteral(":2,"), 0, 0);
            if (!dir.rename(sub + '/' + name, QStringLiteral("cur/") + base + QStringLiteral(":2,S")))
                return false;
        }
    }
    return true;
}

void BM_MarkRead_mbsync(benchmark::State &state)
{
    const QString mbsync = bench::mbsyncPath();
    if (mbsync.isEmpty()) {
        state.SkipWithError("mbsync not found (scripts/install-deps --bench)");
        for (auto _ : state) {
        }
        return;
    }
    // Kept from run to run, so that removing the Maildir is not timed.
    std::unique_ptr<QTemporaryDir> root;
    for (auto _ : state) {
        state.PauseTiming();
        makeServerUnread();
        root = std::make_unique<QTemporaryDir>();
        const QString config = bench::writeMbsyncConfig(root->path(), server().imapPort(),
                                                        {{"copy", "Pull"}, {"push", "Push Flags"}});
        const QString maildir = bench::mbsyncInbox(root->path());
        if (const QByteArray failure = bench::runMbsync(mbsync, config, QStringLiteral("copy")); !failure.isEmpty()) {
            state.SkipWithError(failure.constData());
            break;
        }
        if (bench::maildirMessageCount(maildir) != messageCount || !markMaildirRead(maildir)) {
            state.SkipWithError("the Maildir copy was not made read");
            break;
        }
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const QByteArray failure = bench::runMbsync(mbsync, config, QStringLiteral("push"));
        samples[Rival].push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        if (!failure.isEmpty())
            state.SkipWithError(failure.constData());
        else if (serverUnreadCount() != 0)
            state.SkipWithError("mbsync left messages unread");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

} // namespace

// Wall-clock time: the server and the rival run in other processes.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (const QByteArray count = qgetenv("OSTREL_BENCH_MARKREAD_COUNT"); !count.isEmpty())
        messageCount = count.toInt();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    server();
    Ours side;
    side.prepare();
    ours = &side;
    bench::registerRounds(rounds, iterationsPerRound,
                          {{"BM_MarkRead_mbsync", BM_MarkRead_mbsync}, {"BM_MarkRead_Ours", BM_MarkRead_Ours}});
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rival = bench::median(samples[Rival]), mine = bench::median(samples[Our]);
    if (mine > 0)
        std::printf("%d messages marked read, medians of %zu runs: mbsync %.0f ms, ours %.0f ms, "
                    "ours / mbsync %.2f (target at most 1.00)\n",
                    messageCount, samples[Our].size(), rival, mine, rival > 0 ? mine / rival : 0.0);
    side.finish();
    ours = nullptr;
    benchmark::Shutdown();
    return 0;
}
