// Opening a folder of an IMAP account's offline mirror with 100,000
// messages and a valid index, to every message's summary (UID, flags, size,
// received date and the envelope's headers: served from the message cache,
// no message file opened), beside Dovecot's own tool reading the same
// summaries of the same messages from its index and cache:
//   doveadm fetch 'uid flags size.virtual date.received imap.envelope'
//     mailbox INBOX all
// on the private Dovecot, its output to /dev/null, warmed once. The two
// sides take turns; the ratio is taken from their medians. Target: ours no
// slower than doveadm. Peak memory of this process printed (the mirror
// folder is written by a child process, so it is the opening's).

#include "BenchMailbox.h"
#include "BenchRuns.h"
#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/cache/ZOMessageCache.h"
#include "Ostrel/mirror/cache/ZOMessageCacheFile.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZDovecotServer.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZMessage.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int messageCount = 100000;
constexpr int rounds = 3;
constexpr int iterationsPerRound = 2;

// Writes the "Message" directory of a mirror folder: one UID-named file per
// message and the index as the last close leaves it.
void writeMirrorFolder(const QString &messages)
{
    QDir().mkpath(messages);
    ZOCacheElements elements;
    elements.reserve(messageCount);
    for (int i = 0; i < messageCount; ++i) {
        const QByteArray bytes = bench::mailboxMessageBytes(i);
        const QString path = messages + u'/' + QString::number(i + 1);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            std::abort();
        file.close();
        auto element = ZOCacheElement::elementWithMessage(std::make_shared<ZMessage>(nullptr, bytes));
        element->setUid(i + 1);
        element->setFlags(ZFlags::flagsWithSystemFlags(i % 3 ? ZFlags::Seen : 0));
        element->setSize(quint32(bytes.size()));
        element->setHeaderSize(quint32(bytes.indexOf("\r\n\r\n") + 2));
        element->setLastModifiedTimeInterval(zlocal::modificationTimeIntervalSince1970(path));
        elements.append(element);
    }
    const QString index = messages + QStringLiteral("/MessageCache");
    QFile file(index);
    if (!file.open(QIODevice::WriteOnly) || file.write(ZOMessageCacheFile::dataWithElements(elements)) < 0)
        std::abort();
    file.close();
    ZPropertyList::writeFile(QVariantMap{{QStringLiteral("MESSAGES"), messageCount}},
                             messages + QStringLiteral("/MessageStatus"), ZPropertyList::Format::XML);
    zlocal::setModificationTimeIntervalSince1970(messages, zlocal::modificationTimeIntervalSince1970(index) - 1);
}

const QString &mirrorFolder()
{
    static QTemporaryDir temporary;
    static const QString messages = [] {
        const QString path = temporary.path() + QStringLiteral("/Folder 0/Message");
        bench::inChildProcess([&] { writeMirrorFolder(path); });
        return path;
    }();
    return messages;
}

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

// Runs doveadm over the INBOX, its output to /dev/null; false when it fails.
bool runDoveadm()
{
    const QByteArray config = QFile::encodeName(server().configurationPath());
    const pid_t child = fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, STDOUT_FILENO);
        ::execlp("doveadm", "doveadm", "-c", config.constData(), "fetch", "-u", "alice",
                 "uid flags size.virtual date.received imap.envelope", "mailbox", "INBOX", "all",
                 static_cast<char *>(nullptr));
        _exit(127);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

enum Side { Doveadm, Ours };
std::vector<double> samples[2];

// What a message list shows of one message.
qint64 summarise(ZOMessageCache &cache, const std::shared_ptr<ZOCacheElement> &element)
{
    static const QString envelope[] = {ZStrDate, ZStrSubject, ZStrFrom,      ZStrSender,   ZStrReplyTo,
                                       ZStrTo,   ZStrCc,      ZStrBcc,       ZStrInReplyTo, ZStrMessageID};
    qint64 bytes = cache.uidForElement(element) + cache.sizeForElement(element);
    const auto flags = cache.flagsForElement(element);
    bytes += flags ? flags->systemFlags() : 0;
    double received = 0;
    cache.getReceivedTimeIntervalSince1970(&received, nullptr, element);
    bytes += qint64(received);
    for (const QString &name : envelope)
        bytes += cache.headerDataForName(name, element).size();
    return bytes;
}

void BM_OpenMirrorFolder_Ours(benchmark::State &state)
{
    const QString messages = mirrorFolder();
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        ZOMessageCache cache(messages);
        cache.open();
        const ZOCacheElements elements = cache.elements();
        qint64 bytes = 0;
        for (const auto &element : elements)
            bytes += summarise(cache, element);
        benchmark::DoNotOptimize(bytes);
        samples[Ours].push_back(double(clock.nsecsElapsed()) / 1e6);
        state.PauseTiming();
        if (elements.size() != messageCount)
            state.SkipWithError("the folder does not list every message");
        cache.close();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.counters["peak_MB"] = bench::peakMegabytes();
}

void BM_FetchSummaries_Doveadm(benchmark::State &state)
{
    server();
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        if (!runDoveadm())
            state.SkipWithError("doveadm failed");
        samples[Doveadm].push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

} // namespace

// Wall-clock time: doveadm runs in a process of its own.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    mirrorFolder();
    server();
    // Warmed once: Dovecot's index and cache built, our files in the page cache.
    if (!runDoveadm()) {
        std::fprintf(stderr, "doveadm failed\n%s\n", qPrintable(server().log().right(3000)));
        return 1;
    }
    {
        ZOMessageCache warm(mirrorFolder());
        warm.open();
        warm.close();
    }
    bench::registerRounds(rounds, iterationsPerRound, {{"BM_FetchSummaries_Doveadm", BM_FetchSummaries_Doveadm},
                                                       {"BM_OpenMirrorFolder_Ours", BM_OpenMirrorFolder_Ours}});
    benchmark::RunSpecifiedBenchmarks();
    const double doveadm = bench::median(samples[Doveadm]), ours = bench::median(samples[Ours]);
    if (doveadm > 0 && ours > 0)
        std::printf("medians of %lld runs each: doveadm %.0f ms, ours %.0f ms\n"
                    "ours / doveadm: %.2f (target at most 1.0)\npeak resident: %.1f MB\n",
                    qint64(samples[Ours].size()), doveadm, ours, ours / doveadm, bench::peakMegabytes());
    benchmark::Shutdown();
    return 0;
}
