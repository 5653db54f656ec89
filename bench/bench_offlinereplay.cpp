// Replaying 1,000 operations made offline on three folders of an IMAP
// account (appends with and without Message-ID, copies, moves, flag changes,
// deletes; seeded), when the account goes online: our side records them
// through the road into the offline log of a fresh mirror, then the account's
// change-online command replays the log on the private Dovecot (every step
// saved durably; the time spent saving is reported as a share). The rival,
// mbsync (isync), pushes the same changes made to a Maildir copy of the
// folders (pulled by mbsync beforehand): new files, copied files, files moved
// between folders, renamed for their flags and removed, pushed with
// "Sync Push" and "Expunge Both". Before every run the server is refilled;
// after it the server must hold what the operations leave. The sides take
// turns and the ratio is taken from their medians. Target: ours at most 1.5
// of mbsync, durable saves included. OSTREL_BENCH_REPLAY_COUNT sets another
// operation count.

#include "BenchMbsync.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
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
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>
#include <thread>

namespace {

// main may overwrite this before planOperations runs. The plan, the item counts and the printed
// summary all read it, so it must not change after that.
int operationCount = 1000;
// Used by the plan, by refillServer and by the mirror check in Ours::record, which must agree:
// three folders of 200 make 600 messages before the first operation.
constexpr int messagesPerFolder = 200;
constexpr int rounds = 3;
// The numbers std::mt19937 gives for a seed are fixed by the C++ standard, so the same seed and
// operation count give the same plan on each run.
constexpr unsigned seed = 20261217;
// The order matters: index 0 must stay INBOX, since refillServer and MaildirCopy::folderPath treat
// index 0 apart. The count of three is also built into the random draws (% 3) and into
// MaildirCopy::m_files.
const QStringList folderNames{QStringLiteral("INBOX"), QStringLiteral("Work"), QStringLiteral("Archive")};

// For setup that cannot go on. std::abort runs no destructors, so a temporary folder in use at
// that moment stays on disk. A failed measurement is reported through SkipWithError instead.
[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

ZDovecotServer &server()
{
    // Started at the first call and shared by both sides. The running check is made on each call,
    // so a server that has stopped ends the program here with its own message.
    static ZDovecotServer dovecot;
    if (!dovecot.isRunning())
        fail(qPrintable(dovecot.failure()));
    return dovecot;
}

// A message whose subject is its token (unique within a folder), with CR LF
// line ends as the server keeps them, or LF as a Maildir does.
QByteArray messageBytes(const QByteArray &token, bool withMessageID, bool crlf = true)
{
    QByteArray bytes = "From: Ann <ann@example.org>\nTo: me@example.net\nSubject: " + token
                       + "\nDate: Mon, 1 Jan 2007 09:00:00 +0900\n";
    if (withMessageID)
        bytes += "Message-ID: <" + token + "@bench.example.org>\n";
    bytes += "\nBody of " + token + "\n";
    // Must come after the last line is added, and the text must hold bare LF until then: a CR LF
    // already in it would become CR CR LF.
    if (crlf)
        bytes.replace("\n", "\r\n");
    return bytes;
}

// Which fields count depends on the kind: Append reads to, token and withMessageID; Copy and Move
// read from, to and token; Flag reads from, token and flag; Delete reads from and token. The kind
// has no default, so it must be set before an operation is used.
struct Operation {
    enum Kind { Append, Copy, Move, Flag, Delete } kind;
    int from = 0;
    int to = 0;
    QByteArray token;
    int flag = 0;
    bool withMessageID = true;
};

std::shared_ptr<ZFlags> flagOf(int flag)
{
    // The index is Operation::flag, 0 to 2, and is not checked. The order must match the letters
    // S, F, R in MaildirCopy::apply, or the two sides would set different flags.
    static const quint32 flags[] = {ZFlags::Seen, ZFlags::Flagged, ZFlags::Answered};
    return ZFlags::flagsWithSystemFlags(flags[flag]);
}

// The same seeded operations for both sides, drawn over a model of the
// folders (their tokens); *left gets what each folder holds at the end.
QList<Operation> planOperations(QList<QList<QByteArray>> *left)
{
    QList<QList<QByteArray>> folders(folderNames.size());
    // The tokens run from f0-0 to f2-199 and must be built just as refillServer builds them,
    // because both sides later find a message by its token.
    for (int f = 0; f < folderNames.size(); ++f)
        for (int i = 0; i < messagesPerFolder; ++i)
            folders[f] << "f" + QByteArray::number(f) + "-" + QByteArray::number(i);
    std::mt19937 random(seed);
    QList<Operation> plan;
    int made = 0;
    // A draw that cannot be carried out is dropped without being counted, so the loop ends with
    // exactly operationCount operations. Each pass takes from, to and kind in this order; adding
    // or reordering a draw changes the whole plan after it.
    while (plan.size() < operationCount) {
        Operation op;
        op.from = int(random() % 3);
        op.to = int(random() % 3);
        // Of the six values 0 and 1 append, 2 copies, 3 moves, 4 sets a flag and 5 deletes, so an
        // append is drawn twice as often as each of the others.
        const int kind = int(random() % 6);
        QList<QByteArray> &from = folders[op.from];
        if (kind < 2) {
            op.kind = Operation::Append;
            op.token = "n" + QByteArray::number(made++);
            // made has been raised already by the line above: n0 is tested with made at 1 and gets
            // no Message-ID, n1 with made at 2 and gets one, and so on in turn.
            op.withMessageID = made % 2 == 0;
            folders[op.to] << op.token;
            plan << op;
            continue;
        }
        // Besides having no message to offer, an empty folder would make the remainder below a
        // division by zero.
        if (from.isEmpty())
            continue;
        op.token = from[qsizetype(random() % from.size())];
        if (kind == 2 || kind == 3) {
            // Keeps a token unique within its folder. Were f0-5 copied to a folder that holds it
            // already, a later operation on f0-5 there could not tell which of the two is meant.
            if (op.from == op.to || folders[op.to].contains(op.token))
                continue;
            op.kind = kind == 2 ? Operation::Copy : Operation::Move;
            folders[op.to] << op.token;
            if (op.kind == Operation::Move)
                from.removeOne(op.token);
        } else if (kind == 4) {
            // The model keeps tokens and no flags, so nothing in it changes. The same flag may be
            // drawn again for the same message, and both sides must cope with that.
            op.kind = Operation::Flag;
            op.flag = int(random() % 3);
        } else {
            op.kind = Operation::Delete;
            from.removeOne(op.token);
        }
        plan << op;
    }
    *left = folders;
    return plan;
}

// Set once in main before the benchmarks run and then just read. It holds for every run of either
// side because each run starts from the same refilled server and applies the same operations.
QList<QList<QByteArray>> expectedFolders;
QList<Operation> operations;

void refillServer()
{
    // Clearing comes first because the run before, of either side, has left its own result on the
    // server.
    if (!server().clearMail(QStringLiteral("alice")))
        fail("the server's mail was not cleared");
    for (int f = 0; f < folderNames.size(); ++f)
        for (int i = 0; i < messagesPerFolder; ++i)
            if (!server().addMessage(QStringLiteral("alice"),
                                     messageBytes("f" + QByteArray::number(f) + "-" + QByteArray::number(i), true),
                                     f == 0 ? QString() : folderNames[f]))
                fail("a message was not put on the server");
}

// True when every folder on the server holds as many messages as the
// operations leave.
bool serverHoldsWhatIsLeft()
{
    // Compares message counts alone; flags and contents are not looked at. The first folder that
    // differs is printed with both numbers and ends the check.
    for (int f = 0; f < folderNames.size(); ++f) {
        QString failure;
        const QByteArray out = server().doveadm(
            {"-f", "flow", "mailbox", "status", "-u", "alice", "messages", folderNames[f]}, &failure);
        // "<name> messages=<n>" (the name comes first in some versions)
        const qsizetype at = out.isNull() ? -1 : out.indexOf("messages=");
        // The 9 skips "messages=": from "Work messages=212" the text "212" is left and compared
        // with the model's count. Null output was turned into -1 above and fails here too.
        if (at < 0 || out.mid(at + 9).trimmed().toLongLong() != expectedFolders[f].size()) {
            std::fprintf(stderr, "%s: %s (%lld expected) %s\n", qPrintable(folderNames[f]), out.trimmed().constData(),
                         static_cast<long long>(expectedFolders[f].size()), qPrintable(failure));
            return false;
        }
    }
    return true;
}

// Runs its work as its invocation.
class BenchCommand : public ZCommand {
public:
    explicit BenchCommand(std::function<void(ZCommand &)> work) : m_work(std::move(work)) {}

protected:
    // The road calls take the command they run under, so the work is handed this object to pass
    // on.
    void doInvoke() override { m_work(*this); }

private:
    std::function<void(ZCommand &)> m_work;
};

// Invokes the command on a thread of its own, as a job thread does; false
// when it raised.
bool invokeOnThread(const std::shared_ptr<ZCommand> &command)
{
    // Written by the thread and read after join, which puts the two in order, so no lock is
    // needed.
    bool raised = false;
    std::thread thread([&] {
        // An exception must not leave the thread's function, as that would end the program through
        // std::terminate. ZException is turned into a false result here; other types are not
        // caught.
        try {
            command->invoke();
        } catch (const ZException &e) {
            std::fprintf(stderr, "%s\n", qPrintable(e.reason()));
            raised = true;
        }
    });
    thread.join();
    return !raised;
}

bool onThread(std::function<void(ZCommand &)> work)
{
    auto command = std::make_shared<BenchCommand>(std::move(work));
    command->setRaisesUserAbortException(true);
    return invokeOnThread(command);
}

// The program's side: settings in memory, a data folder of its own, the
// IMAP account with its password in an in-memory keychain, the program's
// road services and offline log.
struct Ours {
    // Declared before the account and so destroyed after it: the folder is still there while the
    // account is released.
    QTemporaryDir data;
    std::shared_ptr<ZIMAPAccount> account;

    void prepare()
    {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        // Must be set before the application support folder is made on the next line, so that the
        // folder lands in the temporary directory and not among the user's own data.
        qputenv("XDG_DATA_HOME", QFile::encodeName(data.path()));
        if (!ostrel::prepareApplicationSupportFolder().isNull())
            fail("the data folder was not made");
        // Has to be in place before setPassword below. The password is then held in memory and the
        // user's real keychain is left alone.
        ZServiceProperty::setKeychain(std::make_shared<ZKeychain>(std::make_shared<ZMemoryKeychainStore>()));
        ZMiscProperty::sharedProperty()->setUsesKeychain(true);
        ZJobCenter::mainThreadCenter();
        ZProgramWiring::installLocalStoreMaker();
        ZProgramWiring::installRoadServices();
        // Nobody is there to answer a question during a benchmark, so each one is printed and
        // answered with Other at once.
        ZSystemAlert::setResponder([](const ZSystemAlert::Request &request) {
            std::fprintf(stderr, "asked: %s\n", qPrintable(request.message));
            return ZSystemAlert::Response::Other;
        });
        const QVariantMap receiving{{"HostName", "127.0.0.1"},
                                    {"UserName", "alice"},
                                    {"Port", server().imapPort()},
                                    {"AllowClearTextLogin", true}};
        account = ZAccount::accountWithProperties<ZIMAPAccount>(
            QVariantMap{{"Name", "Bench"}, {"Online", true}, {"Receiving", receiving}});
        // Storing the password is announced by a notification, so the observer is added before
        // setPassword, or the announcement could be missed. The observer holds a reference to this
        // local flag and uses its address as its key, so it must be removed before the function
        // returns.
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

    std::shared_ptr<ZIMAPCommandCache> cache() const
    {
        return std::dynamic_pointer_cast<ZIMAPCommandCache>(ZIMAPRoad::services()->offlineCache(account));
    }

    // A fresh mirror of the refilled server, then the operations recorded
    // offline.
    void record()
    {
        account->removeAllCachedStores();
        const QString path = std::dynamic_pointer_cast<ZOLocalStore>(account->localStore())->path();
        // What is in it goes; the account's directory stays, as the account made it.
        const QDir directory(path);
        // Clears the mirror of the run before. A link to a directory is removed as a file, so what
        // it points to is not emptied.
        for (const QFileInfo &entry : directory.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
            if (entry.isDir() && !entry.isSymLink())
                QDir(entry.filePath()).removeRecursively();
            else
                QFile::remove(entry.filePath());
        // The mirror can be filled from the server just while the account is online. It goes
        // offline again further down, before the first operation is recorded.
        if (!onThread([&](ZCommand &) { account->setOnline(true); }))
            fail("the account did not go online");
        QList<std::shared_ptr<ZOLocalFolder>> folders;
        for (const QString &name : folderNames) {
            auto folder = std::dynamic_pointer_cast<ZOLocalFolder>(account->localStore()->folderForName(name));
            if (!folder || (!folder->exists() && !folder->createWithType(ZFolder::HoldsMessages)))
                fail("a mirror folder was not made");
            folder->openWithMode(ZFolder::ReadWrite);
            // The count must be exactly messagesPerFolder: an incomplete mirror would lack
            // messages the plan names, and the replay would start from another state than the
            // server's.
            if (!onThread([&](ZCommand &command) { ZIMAPRoad::updateMessagesInFolder(command, folder, account); })
                || folder->messageCount() != messagesPerFolder)
                fail("a mirror folder was not brought up to date");
            folders << folder;
        }
        account->removeAllCachedStores();
        if (!onThread([&](ZCommand &) { account->setOnline(false); }))
            fail("the account did not go offline");
        // Looks through the mirror folder as it stands at this point of the recording, so a
        // message appended, copied or moved in by an earlier operation must be there already. No
        // match ends the program, since the mirror and the plan have then drifted apart.
        const auto find = [&](int f, const QByteArray &token) -> std::shared_ptr<ZMessage> {
            for (const auto &message : folders[f]->messages())
                if (message->subject() == QString::fromLatin1(token))
                    return message;
            fail("a message of the plan is not in its mirror folder");
        };
        // The operations run one after the other in plan order on a single thread, because a later
        // one may act on a message an earlier one brought: n0 can be appended to Work and then
        // flagged there.
        const bool recorded = onThread([&](ZCommand &command) {
            for (const Operation &op : operations) {
                const auto from = folders[op.from], to = folders[op.to];
                switch (op.kind) {
                case Operation::Append:
                    ZIMAPRoad::appendMessages(
                        command, {std::make_shared<ZMessage>(nullptr, messageBytes(op.token, op.withMessageID))}, to,
                        true, account);
                    break;
                case Operation::Copy:
                    ZIMAPRoad::copyUIDMessages(command, {find(op.from, op.token)}, from, to, account);
                    break;
                case Operation::Move:
                    ZIMAPRoad::moveUIDMessages(command, {find(op.from, op.token)}, from, to, account);
                    break;
                case Operation::Flag:
                    ZIMAPRoad::addFlags(command, flagOf(op.flag), nullptr, {find(op.from, op.token)}, from, account);
                    break;
                case Operation::Delete:
                    ZIMAPRoad::deleteUIDMessages(command, {find(op.from, op.token)}, from, account);
                    break;
                }
            }
        });
        if (!recorded)
            fail("the operations were not recorded");
        for (const auto &folder : folders)
            folder->close(false);
        // Done here, while the benchmark's timing is paused, so this work does not count as replay
        // time.
        ZMessageIndex::synchronizeMessageIndices();
    }

    void finish()
    {
        // Uses the account while the shared services are still set; these are cleared after it,
        // one by one. main calls this before the object and its data folder are destroyed.
        account->removeAllCachedStores();
        ZIMAPRoad::setServices(nullptr);
        ZAccountManager::setSharedAccountManager(nullptr);
        ZServiceProperty::setKeychain(nullptr);
        ZUserDefaults::setStandardUserDefaults(nullptr);
    }
};

// Benchmark functions receive nothing but the State, so they reach the prepared side through this
// pointer. It is set after prepare() and cleared after finish(), and does not own the object.
Ours *ours = nullptr;

enum Side { Rival, Our };
// Milliseconds per run, indexed by Side. A run is added after its result has been checked on the
// server, so failed runs do not enter the medians.
std::vector<double> samples[2];
// Fractions of the elapsed time, one for each good run of ours; main multiplies the median by 100
// for the printout.
std::vector<double> savingShares;

void BM_Replay_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        refillServer();
        ours->record();
        const auto cache = ours->cache();
        // Has to be read before the replay, which is expected to leave the log empty.
        const qint64 steps = cache->arguments().size();
        // The counter is a running total, so its value before the replay is subtracted afterwards.
        // With 40 ms of saving in a replay of 500 ms the share is 0.08.
        const qint64 savedBefore = cache->savingNanoseconds();
        auto command = std::make_shared<ZIMAPChangeOnlineStatusCommand>(ours->account, 1);
        command->setRaisesUserAbortException(true);
        state.ResumeTiming();
        // A clock separate from the State's, since the medians and the ratio in main are worked
        // out from these samples. It covers the thread's start and join along with the command.
        QElapsedTimer clock;
        clock.start();
        const bool done = invokeOnThread(command);
        const double elapsed = double(clock.nsecsElapsed());
        state.PauseTiming();
        const double saving = double(cache->savingNanoseconds() - savedBefore) / elapsed;
        state.counters["steps"] = double(steps);
        // The first condition that holds gives the message, and null means a good run. The server
        // is asked last, once the command has succeeded and the log is empty.
        const char *error = !done || !ours->account->isOnline() ? "the replay failed"
                            : !cache->arguments().isEmpty()     ? "steps are left in the log"
                            : !serverHoldsWhatIsLeft()          ? "the server does not hold what the operations leave"
                                                                : nullptr;
        if (error) {
            state.SkipWithError(error);
            break;
        }
        samples[Our].push_back(elapsed / 1e6);
        savingShares.push_back(saving);
        // The timer must be running again when the iteration ends, because the next one begins
        // with PauseTiming.
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * operationCount);
}

// The Maildir side: each folder's files by token, and the operations
// applied to them as a mail program on a Maildir would.
class MaildirCopy {
public:
    explicit MaildirCopy(QString root) : m_root(std::move(root)) {}

    // Must run once after the pull and before the first apply(), which finds files through the map
    // filled here. It reads both cur and new, as a message may lie in either.
    bool index()
    {
        for (int f = 0; f < folderNames.size(); ++f) {
            const QString folder = folderPath(f);
            for (const QString &sub : {QStringLiteral("cur"), QStringLiteral("new")}) {
                for (const QString &name : QDir(folder + u'/' + sub).entryList(QDir::Files)) {
                    QFile file(folder + u'/' + sub + u'/' + name);
                    if (!file.open(QIODevice::ReadOnly))
                        return false;
                    // The subject is in the headers, so the first 4096 bytes are enough. From
                    // "Subject: f1-17" the 9 characters of the field name and blank are skipped,
                    // and trimmed() drops a CR at the line's end.
                    const QByteArray bytes = file.read(4096);
                    const qsizetype at = bytes.indexOf("Subject: ");
                    if (at < 0)
                        return false;
                    const qsizetype end = bytes.indexOf('\n', at);
                    m_files[f].insert(bytes.mid(at + 9, end - at - 9).trimmed(), sub + u'/' + name);
                }
            }
        }
        return true;
    }

    // Each case changes the files first and then m_files, so the map follows what is on disk.
    // False means a file operation failed, and the caller then stops applying.
    bool apply(const Operation &op)
    {
        switch (op.kind) {
        case Operation::Append: return write(op.to, messageBytes(op.token, op.withMessageID, false), op.token);
        case Operation::Copy: {
            QFile file(path(op.from, op.token));
            return file.open(QIODevice::ReadOnly) && write(op.to, file.readAll(), op.token);
        }
        case Operation::Move: {
            // The file gets a fresh base name from the counter and keeps its flags: a message with
            // S moved as the seventh file made becomes cur/7.bench:2,S. Whatever else the old name
            // carried, such as a UID that mbsync put there, stays behind.
            const QString name = QStringLiteral("cur/%1.bench:2,%2").arg(++m_made).arg(info(op.from, op.token));
            if (!QFile::rename(path(op.from, op.token), folderPath(op.to) + u'/' + name))
                return false;
            m_files[op.from].remove(op.token);
            m_files[op.to].insert(op.token, name);
            return true;
        }
        case Operation::Flag: {
            static const char letters[] = {'S', 'F', 'R'};
            QString flags = info(op.from, op.token);
            if (!flags.contains(QLatin1Char(letters[op.flag])))
                flags += QLatin1Char(letters[op.flag]);
            // Maildir wants the flag letters in ASCII order. Adding F to cur/9.bench:2,S gives SF,
            // sorted to FS, and so cur/9.bench:2,FS. A file in new moves to cur, where flags
            // belong: new/12.bench with S becomes cur/12.bench:2,S.
            std::sort(flags.begin(), flags.end());
            const QString old = m_files[op.from].value(op.token);
            const QString name = QStringLiteral("cur/") + old.section(u'/', 1).section(QStringLiteral(":2,"), 0, 0)
                                 + QStringLiteral(":2,") + flags;
            // A flag the message has already: its name stays.
            if (name != old && !QFile::rename(folderPath(op.from) + u'/' + old, folderPath(op.from) + u'/' + name))
                return false;
            m_files[op.from].insert(op.token, name);
            return true;
        }
        case Operation::Delete:
            if (!QFile::remove(path(op.from, op.token)))
                return false;
            m_files[op.from].remove(op.token);
            return true;
        }
        return false;
    }

private:
    QString folderPath(int f) const
    {
        // Must match the Path and Inbox lines of writeConfig, or the changes would be made where
        // mbsync does not look.
        return f == 0 ? bench::mbsyncInbox(m_root) : m_root + QStringLiteral("/mail/") + folderNames[f];
    }
    QString path(int f, const QByteArray &token) const { return folderPath(f) + u'/' + m_files[f].value(token); }
    QString info(int f, const QByteArray &token) const
    {
        // Gives the letters after ":2,", or an empty string for a name without that part, as with
        // the files write() puts in new.
        const QString name = m_files[f].value(token);
        return name.contains(QStringLiteral(":2,")) ? name.section(QStringLiteral(":2,"), 1) : QString();
    }
    bool write(int f, const QByteArray &bytes, const QByteArray &token)
    {
        const QString name = QStringLiteral("new/%1.bench").arg(++m_made);
        QFile file(folderPath(f) + u'/' + name);
        // A short write counts as a failure, and the token is then not entered in the map.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            return false;
        m_files[f].insert(token, name);
        return true;
    }

    QString m_root;
    QHash<QByteArray, QString> m_files[3]; // token -> "cur/<name>" or "new/<name>"
    // Raised before each use by both write() and Move, across all three folders, so no two files
    // made by this copy share a base name.
    int m_made = 0;
};

// mbsync's configuration for the three folders: a pull channel and a push
// channel over the same state.
QString writeConfig(const QString &root)
{
    const QString maildir = root + QStringLiteral("/mail");
    QDir().mkpath(maildir);
    QString text = QStringLiteral("IMAPAccount a\nHost 127.0.0.1\nPort %1\nUser alice\nPass secret1\n"
                                  "SSLType None\nAuthMechs LOGIN\n\nIMAPStore r\nAccount a\n\n"
                                  "MaildirStore l\nPath %2/\nInbox %2/INBOX\n")
                       .arg(server().imapPort())
                       .arg(maildir);
    // The channels differ in their Sync line alone; the push entry carries its Expunge line along
    // after a line break. With "SyncState *" the state lies in the local mailbox, so the push
    // knows the pulled messages as already paired and sends just what has changed since.
    for (const auto &[name, sync] : {std::pair{"pull", "Pull"}, std::pair{"push", "Push\nExpunge Both"}})
        text += QStringLiteral("\nChannel %1\nFar :r:\nNear :l:\nPatterns %2\nCreate Near\nSync %3\nSyncState *\n")
                    .arg(QLatin1String(name), folderNames.join(u' '), QLatin1String(sync));
    const QString config = root + QStringLiteral("/mbsyncrc");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        fail("mbsync's configuration was not written");
    return config;
}

void BM_Replay_mbsync(benchmark::State &state)
{
    const QString mbsync = bench::mbsyncPath();
    // With the error set, the loop below runs no iteration and the rival gets no sample. Our side
    // is still measured.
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
        refillServer();
        // Each run needs a new Maildir, since the last push left both the files and the sync state
        // changed. The old directory is removed by this assignment, while timing is paused.
        root = std::make_unique<QTemporaryDir>();
        const QString config = writeConfig(root->path());
        if (const QByteArray failure = bench::runMbsync(mbsync, config, QStringLiteral("pull")); !failure.isEmpty()) {
            state.SkipWithError(failure.constData());
            break;
        }
        MaildirCopy copy(root->path());
        bool applied = copy.index();
        if (!applied)
            std::fprintf(stderr, "the Maildir copy could not be read\n");
        // The first operation that fails ends the loop, because later ones may depend on the file
        // it should have made or moved.
        for (qsizetype i = 0; applied && i < operations.size(); ++i)
            if (!copy.apply(operations[i])) {
                std::fprintf(stderr, "operation %lld (kind %d, token %s) could not be made to the Maildir copy\n",
                             static_cast<long long>(i), int(operations[i].kind), operations[i].token.constData());
                applied = false;
            }
        if (!applied) {
            state.SkipWithError("the Maildir copy was not changed");
            break;
        }
        state.ResumeTiming();
        // Times the whole mbsync process, its start and login included, in milliseconds like our
        // samples.
        QElapsedTimer clock;
        clock.start();
        const QByteArray failure = bench::runMbsync(mbsync, config, QStringLiteral("push"));
        const double elapsed = double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        if (!failure.isEmpty()) {
            state.SkipWithError(failure.constData());
            break;
        }
        if (!serverHoldsWhatIsLeft()) {
            state.SkipWithError("mbsync left the server short");
            break;
        }
        samples[Rival].push_back(elapsed);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * operationCount);
}

} // namespace

// Wall-clock time: the server and the rival run in other processes.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (const QByteArray count = qgetenv("OSTREL_BENCH_REPLAY_COUNT"); !count.isEmpty())
        operationCount = count.toInt();
    // Takes the benchmark library's own options out of argv; any argument left over ends the
    // program before the server is started.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Needs the final operationCount and must precede the benchmarks, as both sides read the plan
    // and the expected folders.
    operations = planOperations(&expectedFolders);
    // Started before the side is made. Being a static object, the server also outlives it, so it
    // is still up while the account is shut down.
    server();
    Ours side;
    side.prepare();
    ours = &side;
    bench::registerRounds(rounds, 1, {{"BM_Replay_mbsync", BM_Replay_mbsync}, {"BM_Replay_Ours", BM_Replay_Ours}});
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // The ratio is ours over the rival's, so smaller is better: 360 ms against 240 ms gives 1.50,
    // just on target. When the rival's median is not above zero, 0.00 is printed in place of a
    // division by zero.
    const double rival = bench::median(samples[Rival]), mine = bench::median(samples[Our]);
    if (mine > 0)
        std::printf("%d operations replayed, medians of %zu runs: mbsync %.0f ms, ours %.0f ms, ours / mbsync %.2f "
                    "(target at most 1.50); durable saves %.0f %% of ours\n",
                    operationCount, samples[Our].size(), rival, mine, rival > 0 ? mine / rival : 0.0,
                    100 * bench::median(savingShares));
    side.finish();
    ours = nullptr;
    benchmark::Shutdown();
    return 0;
}
