// The message list's rows over 100,000 generated messages (seeded: subjects
// with and without list tags and reply prefixes, 30% replies to an earlier
// message by In-Reply-To or References): rows built, sorted by date and by
// subject, and threaded, beside the floor of that work: the same values read
// from the same parsed messages into plain arrays, std::stable_sort of those
// keys with the same text order, and one QHash pass that finds each
// message's parent by Message-ID. Both sides read their values inside their
// clocks; the ratio against the floor's sorts and hash pass alone is printed
// too.
//
// Ours threads the rows it sorted (a flat list switched to threads). The
// sides take turns; reports the ratio of their medians (target: ours at most
// 3 times the floor's time), the time until a folder opened in threads, rows
// made from the messages and sorted by latest date, can show its first 50
// rows (target under 300 ms; timed apart, outside the ratio), and the peak
// memory.

#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/mainwindow/rows/ZMessageThreader.h"
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"
#include "Ostrel/messagetext/text/ZSubjectPrefixes.h"
#include "ZMessage/mime/ZMessage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QTimeZone>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <malloc.h>
#include <numeric>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr qint64 messageCount = 100000;
constexpr int iterations = 7;

ZMessageList &messages()
{
    static ZMessageList list = [] {
        std::mt19937 random(4711);
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        static const char *const words[] = {"meeting",  "invoice", "quarterly", "report",
                                            "lunch",    "draft",   "release",   "notes",
                                            "question", "budget",  "plan",      "review"};
        static const char *const tags[] = {"[dev] ", "[users] ", "(announce) ", "", "", ""};
        static const char *const names[] = {"Ann Lee <ann@example.org>", "bob@example.org",
                                            "Carla Okafor <carla@example.net>",
                                            "\"Nguyen, Dieter\" <dn@x.de>"};
        ZMessageList out;
        out.reserve(messageCount);
        for (qint64 i = 0; i < messageCount; ++i) {
            QByteArray subject = tags[pick(6)];
            QByteArray headers;
            if (i > 0 && pick(10) < 3) {
                const qint64 parent = i - 1 - pick(int(std::min<qint64>(i, 500)));
                subject += "Re: ";
                if (pick(2))
                    headers += "In-Reply-To: <m" + QByteArray::number(parent) + "@bench>\r\n";
                headers +=
                    "References: <root@bench> <m" + QByteArray::number(parent) + "@bench>\r\n";
            }
            for (int w = 0, n = 2 + pick(4); w < n; ++w)
                subject += QByteArray(w ? " " : "") + words[pick(12)];
            const qint64 seconds = 1577836800 + i * 600 + pick(3600);
            headers += "Message-ID: <m" + QByteArray::number(i) + "@bench>\r\n" +
                       "Subject: " + subject + "\r\nFrom: " + names[pick(4)] + "\r\nDate: " +
                       QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc())
                           .toString(Qt::RFC2822Date)
                           .toLatin1() +
                       "\r\n\r\nbody\r\n";
            auto message = std::make_shared<ZMessage>(nullptr, headers);
            message->setMessageNumber(i + 1);
            out << message;
        }
        return out;
    }();
    return list;
}

// What the floor sorts and threads by, read from the messages inside its
// clock: our rows read the same values from the same parsed messages inside
// theirs, so neither side gets its keys for free.
struct Keys {
    std::vector<double> dates;
    std::vector<QString> subjects;
    std::vector<QByteArray> ids;
    std::vector<QByteArray> parents;
};

Keys readKeys()
{
    Keys keys;
    keys.dates.reserve(size_t(messageCount));
    keys.subjects.reserve(size_t(messageCount));
    keys.ids.reserve(size_t(messageCount));
    keys.parents.reserve(size_t(messageCount));
    for (const auto &message : messages()) {
        double seconds = 0;
        message->getSentTimeIntervalSince1970(&seconds, nullptr);
        keys.dates.push_back(seconds);
        keys.subjects.push_back(ostrel::stringByRemovingSubjectPrefix(
            ostrel::stringByRemovingTopBrackets(message->subject())));
        keys.ids.push_back(ZMessageTreeNodeCopyBracketedID(message->messageIDHeaderCString()));
        QByteArray parent = ZMessageTreeNodeCopyBracketedID(message->inReplyToHeaderCString());
        if (parent.isNull()) {
            const auto references =
                ZMessageTreeNodeBracketedIDs(message->referencesHeaderCString());
            if (!references.isEmpty()) parent = references.last();
        }
        keys.parents.push_back(parent);
    }
    return keys;
}

quint64 heapInUse()
{
    return mallinfo2().uordblks;
}

double ourHeapMiB = 0;

// Milliseconds of every run of each side, whole and by step.
struct Steps {
    std::vector<double> total, keys, build, byDate, bySubject, thread, sortThreads, firstScreen;
} ourSteps, floorSteps;

void BM_Rows_Floor(benchmark::State &state)
{
    QElapsedTimer clock, whole;
    for (auto _ : state) {
        whole.start();
        clock.start();
        const Keys k = readKeys();
        floorSteps.keys.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        std::vector<qint64> order(static_cast<size_t>(messageCount));
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(), [&k](qint64 a, qint64 b) {
            return k.dates[size_t(a)] < k.dates[size_t(b)];
        });
        floorSteps.byDate.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        std::stable_sort(order.begin(), order.end(), [&k](qint64 a, qint64 b) {
            return QString::localeAwareCompare(k.subjects[size_t(a)], k.subjects[size_t(b)]) < 0;
        });
        floorSteps.bySubject.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
        QHash<QByteArray, qint64> byID;
        byID.reserve(messageCount);
        for (qint64 i = 0; i < messageCount; ++i)
            byID.insert(k.ids[size_t(i)], i);
        std::vector<qint64> parent(static_cast<size_t>(messageCount));
        for (qint64 i = 0; i < messageCount; ++i)
            parent[size_t(i)] = byID.value(k.parents[size_t(i)], -1);
        benchmark::DoNotOptimize(order.data());
        benchmark::DoNotOptimize(parent.data());
        floorSteps.thread.push_back(double(clock.nsecsElapsed()) / 1e6);
        floorSteps.total.push_back(double(whole.nsecsElapsed()) / 1e6);
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

QList<ZTreeNode::Ptr> asNodes(const QList<ZMessageTreeNode::Ptr> &rows)
{
    return QList<ZTreeNode::Ptr>(rows.cbegin(), rows.cend());
}

void BM_Rows_Ours(benchmark::State &state)
{
    QElapsedTimer clock, whole;
    const auto lap = [&clock](std::vector<double> &runs) {
        runs.push_back(double(clock.nsecsElapsed()) / 1e6);
        clock.restart();
    };
    for (auto _ : state) {
        const quint64 before = heapInUse();
        whole.start();
        clock.start();
        const auto root = std::make_shared<ZMessageTreeNode>();
        const QList<ZTreeNode::Ptr> rows =
            asNodes(ZMessageTreeNode::flatNodesWithMessages(messages()));
        root->addChildren(rows);
        lap(ourSteps.build);
        root->sortChildrenUsingFunction(
            ZMessageTreeNode::comparatorWithTag(ZMessageTreeNode::Date, true, false));
        lap(ourSteps.byDate);
        root->sortChildrenUsingFunction(
            ZMessageTreeNode::comparatorWithTag(ZMessageTreeNode::ShortShortSubject, true, false));
        lap(ourSteps.bySubject);

        // The list switched to threads, sorted by latest date, newest
        // first: the rows just sorted become the threads, given in the
        // folder's order as threading from the messages takes them.
        const auto threaded = std::make_shared<ZMessageTreeNode>();
        threaded->addChildren(asNodes(ZMessageTreeNode::threadNodesWithNodes(rows)));
        lap(ourSteps.thread);
        threaded->sortAllChildrenUsingFunction(
            ZMessageTreeNode::comparatorWithTag(ZMessageTreeNode::Date, false, true));
        lap(ourSteps.sortThreads);
        ourSteps.total.push_back(double(whole.nsecsElapsed()) / 1e6);
        ourHeapMiB = std::max(ourHeapMiB, double(heapInUse() - before) / (1024.0 * 1024.0));
        benchmark::DoNotOptimize(threaded->firstChild());

        // A folder opened in threads: rows made from the messages, nothing
        // read before. Timed on its own, outside the ratio.
        clock.restart();
        const auto opened = std::make_shared<ZMessageTreeNode>();
        opened->addChildren(asNodes(ZMessageTreeNode::threadNodesWithMessages(messages())));
        opened->sortAllChildrenUsingFunction(
            ZMessageTreeNode::comparatorWithTag(ZMessageTreeNode::Date, false, true));
        lap(ourSteps.firstScreen);
        benchmark::DoNotOptimize(opened->firstChild());
    }
    state.SetItemsProcessed(state.iterations() * messageCount);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    messages(); // made and their header blocks parsed once, for both sides
    {
        // What the rows cannot do without: the message model reading the
        // five headers they sort and thread by, for every message.
        QElapsedTimer clock;
        clock.start();
        qint64 bytes = 0;
        for (const auto &message : messages()) {
            double seconds = 0;
            message->getSentTimeIntervalSince1970(&seconds, nullptr);
            bytes += qint64(seconds) + message->subject().size() +
                     message->messageIDHeaderCString().size() +
                     message->inReplyToHeaderCString().size() +
                     message->referencesHeaderCString().size();
        }
        benchmark::DoNotOptimize(bytes);
        std::printf("the message model reads Date, Subject, Message-ID, In-Reply-To and References "
                    "of every "
                    "message in %.0f ms\n",
                    double(clock.nsecsElapsed()) / 1e6);
    }
    std::printf("%lld messages, peak resident before the runs %.1f MB\n",
                static_cast<long long>(messageCount), bench::peakMegabytes());
    // The sides take turns, one run each per round, so that the machine's
    // load falls on both alike.
    bench::registerRounds(iterations, 1,
                          {{"BM_Rows_Floor", BM_Rows_Floor}, {"BM_Rows_Ours", BM_Rows_Ours}});
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double ourMedian = bench::median(ourSteps.total),
                 floorMedian = bench::median(floorSteps.total);
    std::vector<double> floorSorts;
    for (size_t i = 0; i < floorSteps.total.size(); ++i)
        floorSorts.push_back(floorSteps.total[i] - floorSteps.keys[i]);
    const double floorSortsMedian = bench::median(floorSorts);
    if (floorMedian > 0 && floorSortsMedian > 0)
        std::printf("medians of %lld runs: ours %.0f ms, floor %.0f ms; ours / floor %.2f (target "
                    "at most 3); against the floor's sorts and hash pass alone (keys handed to "
                    "it, %.0f ms) %.2f\n",
                    static_cast<long long>(iterations), ourMedian, floorMedian,
                    ourMedian / floorMedian, floorSortsMedian, ourMedian / floorSortsMedian);
    std::printf(
        "threaded and sorted by latest date, ready to show (median): %.0f ms (target under 300 "
        "ms)\n"
        "heap held by our rows: %.1f MiB; peak resident of the process: %.1f MB\n",
        bench::median(ourSteps.firstScreen), ourHeapMiB, bench::peakMegabytes());
    std::printf("steps, medians in ms: ours: rows %.0f, by date %.0f, by subject %.0f, threads "
                "%.0f, threads "
                "sorted %.0f; floor: keys %.0f, by date %.0f, by subject %.0f, parents %.0f\n",
                bench::median(ourSteps.build), bench::median(ourSteps.byDate),
                bench::median(ourSteps.bySubject), bench::median(ourSteps.thread),
                bench::median(ourSteps.sortThreads), bench::median(floorSteps.keys),
                bench::median(floorSteps.byDate), bench::median(floorSteps.bySubject),
                bench::median(floorSteps.thread));
    benchmark::Shutdown();
    return 0;
}
