// A POP3 mail check downloading 2,000 messages (5 to 100 KB each, sizes
// from a seed) from alice's maildrop on the private Dovecot: our side runs
// ZPOP3CheckMailCommand for a POP3 account with leave-on-server off (no
// rules, no junk test, no notice) into the account's local Inbox; the
// rival, getmail6 (scripts/install-deps --bench), delivers the same
// maildrop into an empty Maildir with delete on. Both log in over POP3S on
// the server's port with TLS, checking its certificate against the test
// root. Before each run the maildrop is emptied and filled again (untimed),
// and afterwards checked (untimed): the Inbox or the Maildir holds every
// message and the server none; then the Inbox or the Maildir is emptied.
// Our time runs from the command's start until the Inbox's index is
// written; getmail's until it exits. The sides take turns and the ratio is
// taken from their medians. Target: ours no slower than getmail. Peak
// memory: this process's high-water mark and getmail's own, read as it
// exits. OSTREL_BENCH_POP3_COUNT sets another message count,
// OSTREL_BENCH_POP3_ROUNDS another number of rounds (getmail takes minutes).

#include "BenchMailbox.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/accountcommands/mail/ZPOP3CheckMailCommand.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/keychain/ZMemoryKeychainStore.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZKeychain.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/store/ZFolder.h"
#include "ZNet/ZCertificateTrust.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <pwd.h>
#include <random>
#include <sys/ptrace.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

int messageCount = 2000;
constexpr unsigned sizeSeed = 68;
constexpr int smallestSize = 5 * 1024;
constexpr int largestSize = 100 * 1024;
int rounds = 3;
constexpr int iterationsPerRound = 1;
const QString user = QStringLiteral("alice");

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "bench_pop3check: %s\n", what);
    std::exit(1);
}

ZDovecotServer &server()
{
    static ZDovecotServer dovecot;
    if (!dovecot.isRunning())
        fail(qPrintable(dovecot.failure()));
    return dovecot;
}

// --- The maildrop

std::vector<int> messageSizes;

// Words of the text parts (mt19937 output only, no library distributions,
// so every machine gets the same bytes).
const char *const words[] = {"the",     "report",  "meeting", "quarter", "budget",  "please",  "review",
                             "attached", "figures", "team",    "project", "schedule", "thanks", "regards",
                             "update",  "draft",   "final",   "numbers", "Monday",  "agenda"};

QByteArray textLines(std::mt19937 &random, int size)
{
    QByteArray text;
    text.reserve(size + 80);
    QByteArray line;
    while (text.size() < size) {
        line += words[random() % (sizeof words / sizeof *words)];
        if (line.size() > 66) {
            text += line + "\r\n";
            line.clear();
        } else {
            line += ' ';
        }
    }
    return text;
}

QByteArray base64Lines(std::mt19937 &random, int encodedSize)
{
    QByteArray raw(encodedSize / 4 * 3, Qt::Uninitialized);
    for (char &c : raw)
        c = char(random() & 0xff);
    const QByteArray encoded = raw.toBase64();
    QByteArray lines;
    lines.reserve(encoded.size() + encoded.size() / 38);
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76) + "\r\n";
    return lines;
}

// Message i at about its seeded size: the mailbox headers, then plain text
// below 20 KB, else a short text and a Base64 attachment, as mail of that
// size mostly is.
QByteArray popMessageBytes(int i)
{
    const int size = messageSizes.at(size_t(i));
    std::mt19937 random(sizeSeed * 7919u + unsigned(i));
    QByteArray message = bench::mailboxMessageBytes(i);
    message.truncate(message.indexOf("MIME-Version:"));
    message += "MIME-Version: 1.0\r\n";
    const int room = std::max(512, size - int(message.size()) - 400);
    if (size < 20 * 1024) {
        message += "Content-Type: text/plain; charset=utf-8\r\n\r\n" + textLines(random, room);
        return message;
    }
    const QByteArray boundary = "=-bench-" + QByteArray::number(i);
    const int text = 1024 + int(random() % 2048);
    message += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n--" + boundary
               + "\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n" + textLines(random, text) + "\r\n--" + boundary
               + "\r\nContent-Type: application/pdf; name=\"report-" + QByteArray::number(i)
               + ".pdf\"\r\nContent-Disposition: attachment; filename=\"report-" + QByteArray::number(i)
               + ".pdf\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + base64Lines(random, room - text) + "--"
               + boundary + "--\r\n";
    return message;
}

qint64 maildropBytes = 0;

// The maildrop emptied and filled with messages 0 to count - 1; no session
// of alice may be open.
void refillMaildrop()
{
    if (!server().clearMail(user))
        fail("the maildrop was not emptied");
    maildropBytes = 0;
    for (int i = 0; i < messageCount; ++i) {
        const QByteArray bytes = popMessageBytes(i);
        maildropBytes += bytes.size();
        if (!server().addMessage(user, bytes))
            fail("a message was not written to the maildrop");
    }
}

qsizetype maildirCount(const QString &folder)
{
    const auto files = QDir::Files | QDir::NoDotAndDotDot;
    return QDir(folder + QStringLiteral("/cur")).entryList(files).size()
           + QDir(folder + QStringLiteral("/new")).entryList(files).size();
}

qsizetype serverCount()
{
    return maildirCount(server().maildirPath(user));
}

QTemporaryDir &root()
{
    static QTemporaryDir made;
    return made;
}

// --- Ours

// Runs the command on a thread of its own, as a job thread runs it; the
// reason when it failed.
QString invokeOnThread(const std::shared_ptr<ZCommand> &command)
{
    QString reason;
    std::thread thread([&] {
        try {
            command->invoke();
        } catch (const ZException &e) {
            reason = e.name() + QStringLiteral(": ") + e.reason();
        } catch (...) {
            reason = QStringLiteral("an unknown exception");
        }
    });
    thread.join();
    return reason;
}

// Settings in memory, a data folder of its own, the test root trusted, the
// POP3 account on alice with its password in an in-memory keychain and
// leave-on-server off; no rules, junk test nor notices.
struct Ours {
    std::shared_ptr<ZPOP3Account> account;

    void prepare()
    {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        qputenv("XDG_DATA_HOME", QFile::encodeName(root().filePath(QStringLiteral("data"))));
        if (!ostrel::prepareApplicationSupportFolder().isNull())
            fail("the data folder was not made");
        ZServiceProperty::setKeychain(std::make_shared<ZKeychain>(std::make_shared<ZMemoryKeychainStore>()));
        ZMiscProperty::sharedProperty()->setUsesKeychain(true);
        ZJunkSortProperty::sharedProperty()->setJunkSortingEnabled(false);
        ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(nullptr, server().anchorsPath()));
        ZJobCenter::mainThreadCenter();

        account = ZAccount::accountWithProperties<ZPOP3Account>(
            QVariantMap{{"Name", "Bench"},
                        {"Receiving", QVariantMap{{"HostName", "127.0.0.1"},
                                                  {"UserName", user},
                                                  {"Port", server().pop3sPort()},
                                                  {"SSLType", 1}}}});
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
        account->POP3Property()->setLeavesOnServer(false);
        ZAccountManager::sharedAccountManager()->addAccount(account);
        makeInbox();
    }

    void makeInbox()
    {
        const auto inbox = account->localInboxFolder();
        if (!inbox || (!inbox->exists() && !inbox->createWithType(ZFolder::HoldsMessages)))
            fail("the local Inbox was not made");
    }

    // The Inbox's message count, then the Inbox emptied (removed and made
    // again); -1 when it cannot be read.
    qint64 checkAndEmptyInbox()
    {
        const auto inbox = account->localInboxFolder();
        qint64 count = -1;
        try {
            inbox->openWithMode(ZFolder::ReadOnly);
            count = qint64(inbox->messages().size());
            inbox->close(false);
            if (!inbox->deleteFolder(true))
                count = -1;
        } catch (const ZException &e) {
            std::fprintf(stderr, "reading the Inbox failed: %s\n", qPrintable(e.reason()));
            return -1;
        }
        makeInbox();
        return count;
    }

    void finish()
    {
        ZMessageIndex::synchronizeMessageIndices();
        if (const auto list = account->UIDList())
            list->archive();
        ZAccountManager::setSharedAccountManager(nullptr);
        ZCertificateTrust::setShared(nullptr);
        ZServiceProperty::setKeychain(nullptr);
        ZUserDefaults::setStandardUserDefaults(nullptr);
    }
};

// --- getmail

QString getmail()
{
    return QStandardPaths::findExecutable(QStringLiteral("getmail"));
}

QString rivalMaildir() { return root().filePath(QStringLiteral("Maildir")); }
QString rivalState() { return root().filePath(QStringLiteral("getmail")); }
QString rivalConfig() { return rivalState() + QStringLiteral("/getmailrc"); }
QString rivalErrors() { return root().filePath(QStringLiteral("getmail.err")); }

// getmail refuses to deliver as root: run as root, it delivers as nobody,
// who owns the Maildir and may pass through the folder above it.
const passwd *deliveryUser()
{
    return ::geteuid() == 0 ? ::getpwnam("nobody") : nullptr;
}

void makeRivalMaildir()
{
    const passwd *nobody = deliveryUser();
    if (nobody && ::chmod(QFile::encodeName(root().path()).constData(), 0711) != 0)
        fail("the benchmark's folder cannot be opened to nobody");
    for (const char *sub : {"", "/cur", "/new", "/tmp"}) {
        const QString path = rivalMaildir() + QLatin1String(sub);
        if (!QDir().mkpath(path)
            || (nobody && ::chown(QFile::encodeName(path).constData(), nobody->pw_uid, nobody->pw_gid) != 0))
            fail("getmail's Maildir was not made");
    }
}

// The same server, port, login and test root as ours; every message read
// and deleted on the server, none of getmail's own logging.
void writeRivalConfig()
{
    QDir().mkpath(rivalState());
    const QString text = QStringLiteral("[retriever]\ntype = SimplePOP3SSLRetriever\nserver = 127.0.0.1\nport = %1\n"
                                        "username = %2\npassword = secret1\nca_certs = %3\n\n"
                                        "[destination]\ntype = Maildir\npath = %4/\n%5\n"
                                        "[options]\nverbose = 0\nread_all = true\ndelete = true\n"
                                        "message_log_syslog = false\n")
                             .arg(server().pop3sPort())
                             .arg(user, server().anchorsPath(), rivalMaildir(),
                                  deliveryUser() ? QStringLiteral("user = nobody\n") : QString());
    QFile file(rivalConfig());
    if (!file.open(QIODevice::WriteOnly) || file.write(text.toUtf8()) < 0)
        fail("getmail's configuration was not written");
}

struct RivalRun {
    bool ok = false;
    double peakMegabytes = 0;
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

// getmail run once; what it says to a file. Its peak memory is read when it
// is about to exit (traced for its exit alone): the resource usage of a
// child started from this process counts this process's peak too.
RivalRun runGetmail()
{
    const QByteArray program = QFile::encodeName(getmail());
    const QByteArray rcfile = "--rcfile=" + QFile::encodeName(rivalConfig());
    const QByteArray state = "--getmaildir=" + QFile::encodeName(rivalState());
    const QByteArray errors = QFile::encodeName(rivalErrors());
    char *const argv[] = {const_cast<char *>(program.constData()), const_cast<char *>(rcfile.constData()),
                          const_cast<char *>(state.constData()), const_cast<char *>("--quiet"), nullptr};
    RivalRun run;
    const pid_t child = ::fork();
    if (child < 0)
        return run;
    if (child == 0) {
        const int err = ::open(errors.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err < 0 || ::dup2(err, 1) < 0 || ::dup2(err, 2) < 0)
            _exit(126);
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::execv(program.constData(), argv);
        _exit(127);
    }
    int status = 0;
    bool first = true;
    while (::waitpid(child, &status, 0) == child) {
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
    return run;
}

// The Maildir's message count, then the Maildir emptied.
qint64 checkAndEmptyRivalMaildir()
{
    const qint64 count = maildirCount(rivalMaildir());
    QDir(rivalMaildir()).removeRecursively();
    makeRivalMaildir();
    return count;
}

// --- The runs

Ours *ours = nullptr;
enum Side { Rival, Our };
std::vector<double> samples[2];
double rivalPeak = 0;

void BM_Check_getmail(benchmark::State &state)
{
    if (getmail().isEmpty()) {
        state.SkipWithError("getmail not found (scripts/install-deps --bench)");
        for (auto _ : state) {
        }
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        refillMaildrop();
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const RivalRun run = runGetmail();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        const qint64 left = serverCount();
        const qint64 count = checkAndEmptyRivalMaildir();
        state.ResumeTiming();
        if (!run.ok || count != messageCount || left != 0) {
            QFile said(rivalErrors());
            said.open(QIODevice::ReadOnly);
            std::fprintf(stderr, "getmail: %lld delivered, %lld left on the server; %s\n",
                         static_cast<long long>(count), static_cast<long long>(left), said.readAll().constData());
            state.SkipWithError("getmail failed");
            break;
        }
        rivalPeak = std::max(rivalPeak, run.peakMegabytes);
        samples[Rival].push_back(ms);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.SetBytesProcessed(state.iterations() * maildropBytes);
    state.counters["peak_MB"] = rivalPeak;
}

void BM_Check_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        state.PauseTiming();
        refillMaildrop();
        auto command = std::make_shared<ZPOP3CheckMailCommand>(ours->account);
        command->setRaisesUserAbortException(true);
        state.ResumeTiming();
        QElapsedTimer clock;
        clock.start();
        const QString reason = invokeOnThread(command);
        ZMessageIndex::synchronizeMessageIndices();
        const double ms = double(clock.nsecsElapsed()) / 1e6;
        state.PauseTiming();
        const qint64 left = serverCount();
        const qint64 count = ours->checkAndEmptyInbox();
        state.ResumeTiming();
        if (!reason.isNull() || count != messageCount || left != 0) {
            std::fprintf(stderr, "ours: %lld received, %lld left on the server; %s\n", static_cast<long long>(count),
                         static_cast<long long>(left), qPrintable(reason));
            state.SkipWithError("the check failed");
            break;
        }
        samples[Our].push_back(ms);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.SetBytesProcessed(state.iterations() * maildropBytes);
    state.counters["peak_MB"] = bench::peakMegabytes();
}

QByteArray loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

} // namespace

// Wall-clock time: the server and the rival run in other processes, ours on
// a thread.
int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    if (const QByteArray count = qgetenv("OSTREL_BENCH_POP3_COUNT"); !count.isEmpty())
        messageCount = count.toInt();
    if (const QByteArray count = qgetenv("OSTREL_BENCH_POP3_ROUNDS"); !count.isEmpty())
        rounds = std::max(1, count.toInt());
    std::mt19937 sizes(sizeSeed);
    for (int i = 0; i < messageCount; ++i)
        messageSizes.push_back(smallestSize + int(sizes() % unsigned(largestSize - smallestSize + 1)));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    server();
    Ours side;
    side.prepare();
    ours = &side;
    writeRivalConfig();
    makeRivalMaildir();
    refillMaildrop();
    std::printf("%d messages, %lld bytes in the maildrop; load average before: %s\n", messageCount,
                static_cast<long long>(maildropBytes), loadAverage().constData());
    bench::registerRounds(rounds, iterationsPerRound,
                          {{"BM_Check_getmail", BM_Check_getmail}, {"BM_Check_Ours", BM_Check_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "getmail";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double rival = bench::median(samples[Rival]), mine = bench::median(samples[Our]);
    if (mine > 0)
        std::printf("%d messages (%.1f MB), medians of %zu runs: getmail %.0f ms (%.0f messages/s), ours %.0f ms "
                    "(%.0f messages/s), ours / getmail %.2f (target at most 1.00); peak resident: ours %.1f MB, "
                    "getmail %.1f MB; load average after: %s\n",
                    messageCount, double(maildropBytes) / (1024.0 * 1024.0), samples[Our].size(), rival,
                    rival > 0 ? messageCount / (rival / 1000) : 0.0, mine, messageCount / (mine / 1000),
                    rival > 0 ? mine / rival : 0.0, bench::peakMegabytes(), rivalPeak, loadAverage().constData());
    side.finish();
    ours = nullptr;
    benchmark::Shutdown();
    return 0;
}
