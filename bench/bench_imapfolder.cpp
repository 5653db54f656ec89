// Opening an IMAP INBOX of 10,000 messages on a private local Dovecot and
// fetching every message's flags and envelope: through ZIMAPFolder (connect,
// log in, SELECT, one fetch by profile) beside a raw client in the same run
// that logs in and SELECTs over a plain socket, sends the same FETCH and only
// reads until the tagged OK. The raw client is the floor the server sets;
// everything above it is ours. Target: ours at most 1.3 times raw, memory
// proportional to the messages (peak and held bytes per message printed).

#include "BenchMailbox.h"
#include "BenchRuns.h"
#include "Platform/core/ZURL.h"
#include "TestSupport/ZDovecotServer.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/store/ZFetchProfile.h"

#include <QElapsedTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <string>
#include <vector>
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <malloc.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int messageCount = 10000;
const char *const fetchItems = "(ENVELOPE FLAGS)";

// Bytes in use on the heap now: what the open folder holds, without the
// freed buffers of the reply that resident pages still count.
qint64 heapBytes()
{
    return qint64(mallinfo2().uordblks);
}

// The private server with the INBOX filled once per run, outside the timed
// part, its index and cache built by one untimed fetch.
ZDovecotServer &server();
ZDovecotServer *startedServer = nullptr;

// The end of the server's log, to say why it failed.
QString dovecotLog()
{
    return startedServer ? startedServer->log().right(3000) : QString();
}

// The raw client: blocking socket, commands written whole, replies read in
// large blocks and only scanned for the tagged completion.
class RawClient {
public:
    explicit RawClient(quint16 port)
    {
        _fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        sa.sin_port = htons(port);
        if (_fd < 0 || ::connect(_fd, reinterpret_cast<sockaddr *>(&sa), sizeof sa) != 0)
            fail("cannot connect");
        const int one = 1;
        ::setsockopt(_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        readUntil("\r\n", false); // the greeting
    }
    ~RawClient() { ::close(_fd); }
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    // Sends the command and reads to its tagged OK; answers the bytes read.
    qint64 command(const QByteArray &text)
    {
        const QByteArray tag = "r" + QByteArray::number(++_tag);
        const QByteArray line = tag + ' ' + text + "\r\n";
        if (::write(_fd, line.constData(), size_t(line.size())) != line.size())
            fail("cannot write");
        return readUntil(tag + " OK", true);
    }

private:
    [[noreturn]] static void fail(const char *what)
    {
        std::fprintf(stderr, "raw client: %s\n%s\n", what, qPrintable(dovecotLog()));
        std::abort();
    }

    // Reads until the marker starts a line (or, untagged, ends one).
    qint64 readUntil(const QByteArray &marker, bool atLineStart)
    {
        const QByteArray needle = atLineStart ? "\n" + marker : marker;
        qint64 total = 0;
        QByteArray tail = "\n";
        for (;;) {
            const ssize_t got = ::read(_fd, _buffer, sizeof _buffer);
            if (got <= 0)
                fail("connection closed");
            total += got;
            // The marker may straddle two reads: keep the end of the last.
            QByteArray window = tail + QByteArray::fromRawData(_buffer, got);
            const qsizetype at = window.indexOf(needle);
            if (at >= 0 && !atLineStart)
                return total;
            if (at >= 0) {
                const qsizetype lineEnd = window.indexOf('\n', at + needle.size());
                if (lineEnd >= 0)
                    return total;
                // Rare: the completion line itself is split; read its end.
                tail = window.mid(at);
                continue;
            }
            tail = window.right(needle.size());
        }
    }

    int _fd = -1;
    int _tag = 0;
    char _buffer[256 * 1024];
};

ZDovecotServer &server()
{
    static ZDovecotServer dovecot;
    static const bool filled = [] {
        startedServer = &dovecot;
        bench::fillInbox(dovecot, messageCount);
        RawClient warm(dovecot.imapPort());
        warm.command("LOGIN alice secret1");
        warm.command("SELECT INBOX");
        warm.command("FETCH 1:* " + QByteArray(fetchItems));
        warm.command("LOGOUT");
        return true;
    }();
    (void)filled;
    return dovecot;
}

constexpr int rounds = 3;
constexpr int iterationsPerRound = 4;

// Every run's time and its fetch's, in milliseconds, by side.
enum Side { Raw, Ours };
struct Samples {
    std::vector<double> total;
    std::vector<double> fetch;
};
Samples samples[2];

void addSample(Side side, const QElapsedTimer &clock, double fetchStart)
{
    const double end = double(clock.nsecsElapsed());
    samples[side].total.push_back(end / 1e6);
    samples[side].fetch.push_back((end - fetchStart) / 1e6);
}

// Milliseconds per run from the running sums of each phase's end.
void setPhaseCounters(benchmark::State &state, const double (&ends)[3])
{
    const double runs = double(state.iterations()) * 1e6;
    state.counters["login_ms"] = ends[0] / runs;
    state.counters["select_ms"] = (ends[1] - ends[0]) / runs;
    state.counters["fetch_ms"] = (ends[2] - ends[1]) / runs;
}

void BM_OpenAndFetchEnvelopes_Ours(benchmark::State &state)
{
    const quint16 port = server().imapPort();
    const QString url = QStringLiteral("imap://alice:secret1@127.0.0.1:%1").arg(port);
    auto profile = std::make_shared<ZFetchProfile>();
    profile->setItems({ZFetchProfileItemEnvelope, ZFetchProfileItemFlags});
    const qint64 before = heapBytes();
    qint64 held = 0;
    // Where the time goes: connect and log in, SELECT (the table made),
    // the fetch.
    double phases[3] = {0, 0, 0};
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        auto store = ZIMAPStore::storeWithSession(nullptr, ZURL::fromString(url));
        store->setAllowsClearTextLogin(true);
        store->connect();
        phases[0] += double(clock.nsecsElapsed());
        auto folder = store->folderForName(QStringLiteral("INBOX"), ZIMAPFolder::unknownSeparator);
        folder->openWithMode(ZFolder::ReadOnly);
        ZMessageList messages = folder->messages();
        const double fetchStart = double(clock.nsecsElapsed());
        phases[1] += fetchStart;
        folder->fetchItemsInProfile(*profile, messages);
        phases[2] += double(clock.nsecsElapsed());
        addSample(Ours, clock, fetchStart);
        // Closing and letting go are outside the time, as the raw client's
        // LOGOUT is.
        state.PauseTiming();
        if (messages.size() != messageCount)
            state.SkipWithError("the INBOX does not hold every message");
        held = std::max(held, heapBytes() - before);
        folder->close(false);
        store->close();
        messages.clear();
        folder.reset();
        store.reset();
        state.ResumeTiming();
    }
    setPhaseCounters(state, phases);
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.counters["peak_MB"] = bench::peakMegabytes();
    state.counters["held_B_per_msg"] = double(held) / messageCount;
}

void BM_OpenAndFetchEnvelopes_Raw(benchmark::State &state)
{
    const quint16 port = server().imapPort();
    qint64 bytes = 0;
    double phases[3] = {0, 0, 0};
    QElapsedTimer clock;
    for (auto _ : state) {
        clock.start();
        RawClient client(port);
        client.command("LOGIN alice secret1");
        phases[0] += double(clock.nsecsElapsed());
        client.command("SELECT INBOX");
        const double fetchStart = double(clock.nsecsElapsed());
        phases[1] += fetchStart;
        bytes = client.command("FETCH 1:" + QByteArray::number(messageCount) + ' ' + fetchItems);
        phases[2] += double(clock.nsecsElapsed());
        addSample(Raw, clock, fetchStart);
        state.PauseTiming();
        client.command("LOGOUT");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
    state.counters["fetch_bytes"] = double(bytes);
    setPhaseCounters(state, phases);
}

} // namespace

// Wall-clock time: the server runs in other processes.
int main(int argc, char **argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    server(); // filled before the first timed run
    // The two sides take turns, so a change in the machine's load falls on
    // both; the ratio is taken from the medians of every run of each side.
    bench::registerRounds(rounds, iterationsPerRound, {{"BM_OpenAndFetchEnvelopes_Raw", BM_OpenAndFetchEnvelopes_Raw},
                                                       {"BM_OpenAndFetchEnvelopes_Ours", BM_OpenAndFetchEnvelopes_Ours}});
    benchmark::RunSpecifiedBenchmarks();
    const double raw = bench::median(samples[Raw].total), ours = bench::median(samples[Ours].total);
    const double rawFetch = bench::median(samples[Raw].fetch), oursFetch = bench::median(samples[Ours].fetch);
    if (raw > 0 && ours > 0)
        std::printf("medians of %lld runs each: raw %.0f ms (fetch %.0f ms), ours %.0f ms (fetch %.0f ms)\n"
                    "ours / raw: %.2f (target at most 1.3); the fetch alone: %.2f\n"
                    "peak resident: %.1f MB\n",
                    qint64(samples[Ours].total.size()), raw, rawFetch, ours, oursFetch, ours / raw,
                    oursFetch / rawFetch, bench::peakMegabytes());
    benchmark::Shutdown();
    return 0;
}
