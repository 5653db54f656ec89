// Classifying 2,000 generated messages through the junk manager with the
// bogofilter engine, beside bogofilter spawned directly once per message on
// the same word list (posix_spawn, the message through a pipe, waitpid: the
// least one run per message can cost), in the same run. bogofilter's bulk
// mode ("-b": one process reads every message file) is printed as the
// ceiling that no run per message reaches. Target: the manager at least
// 0.8 times the direct rate.

#include "BenchSupport.h"
#include "Ostrel/rules/junk/ZClassifierProperty.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZMessage/mime/ZMessage.h"
#include "corpus/CorpusGenerator.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

constexpr int classifiedCount = 2000;
constexpr int trainedPerSide = 100;

struct JunkBench {
    QTemporaryDir folder;
    QString program;
    QString words;
    QString files;
    std::vector<QByteArray> messages;
    std::vector<std::shared_ptr<ZMessage>> parsed;
};

JunkBench &junkBench()
{
    static JunkBench bench;
    return bench;
}

// One direct run: bogofilter -d DIR with the message on standard input.
int classifyDirectly(const QByteArray &program, const QByteArray &words, const QByteArray &message)
{
    int input[2];
    if (::pipe2(input, O_CLOEXEC) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char *argv[] = {const_cast<char *>(program.constData()), const_cast<char *>("-d"),
                    const_cast<char *>(words.constData()), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    if (spawned != 0) {
        ::close(input[1]);
        return -1;
    }
    qsizetype written = 0;
    while (written < message.size()) {
        const ssize_t n = ::write(input[1], message.constData() + written, size_t(message.size() - written));
        if (n <= 0) break;
        written += n;
    }
    ::close(input[1]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The two sides take turns over slices of the messages (direct, then ours,
// on the same slice), so a change in the machine's load reaches both.
void junkDirect(benchmark::State &state, size_t first, size_t count)
{
    JunkBench &b = junkBench();
    const QByteArray program = QFile::encodeName(b.program);
    const QByteArray words = QFile::encodeName(b.words);
    int junk = 0;
    for (auto _ : state)
        for (size_t i = first; i < first + count; ++i) junk += classifyDirectly(program, words, b.messages[i]) == 0;
    state.counters["junk"] = junk;
    state.SetItemsProcessed(state.iterations() * qint64(count));
}

void junkManager(benchmark::State &state, size_t first, size_t count)
{
    JunkBench &b = junkBench();
    const auto manager = ZJunkSortManager::sharedJunkSortManager();
    int junk = 0;
    for (auto _ : state)
        for (size_t i = first; i < first + count; ++i) junk += manager->isJunkMessage(b.parsed[i]);
    state.counters["junk"] = junk;
    state.SetItemsProcessed(state.iterations() * qint64(count));
}

void BM_Junk_Bulk(benchmark::State &state)
{
    JunkBench &b = junkBench();
    QByteArray names;
    for (size_t i = 0; i < b.messages.size(); ++i)
        names += QFile::encodeName(QStringLiteral("%1/%2.eml").arg(b.files).arg(i, 6, 10, QLatin1Char('0'))) + '\n';
    for (auto _ : state) {
        QProcess bulk;
        bulk.setStandardOutputFile(QProcess::nullDevice());
        bulk.start(b.program, {QStringLiteral("-d"), b.words, QStringLiteral("-b")});
        bulk.write(names);
        bulk.closeWriteChannel();
        bulk.waitForFinished(-1);
    }
    state.SetItemsProcessed(state.iterations() * qint64(b.messages.size()));
}

constexpr int junkRounds = 4;
constexpr size_t junkSlice = classifiedCount / junkRounds;

std::string junkRoundName(const char *side, int round)
{
    return std::string(side) + "/round:" + std::to_string(round);
}

void registerJunkBenchmarks()
{
    for (int round = 0; round < junkRounds; ++round) {
        const size_t first = size_t(round) * junkSlice;
        benchmark::RegisterBenchmark(junkRoundName("Junk_Direct", round).c_str(), junkDirect, first, junkSlice)
            ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(junkRoundName("Junk_Manager", round).c_str(), junkManager, first, junkSlice)
            ->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("Junk_Bulk", BM_Junk_Bulk)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// Messages per second over every round of a side: all its messages over
// all its time; 0 when a round is missing.
double junkSideRate(const bench::RatioReporter &reporter, const char *side)
{
    double seconds = 0;
    for (int round = 0; round < junkRounds; ++round) {
        const auto rate = reporter.rates.find(junkRoundName(side, round) + "/iterations:1/real_time");
        if (rate == reporter.rates.end() || rate->second <= 0) return 0;
        seconds += double(junkSlice) / rate->second;
    }
    return double(junkSlice * junkRounds) / seconds;
}

bool prepare()
{
    JunkBench &b = junkBench();
    b.program = QStandardPaths::findExecutable(QStringLiteral("bogofilter"));
    if (b.program.isEmpty()) {
        std::fprintf(stderr, "bogofilter is not installed (scripts/install-deps)\n");
        return false;
    }
    b.words = b.folder.filePath(QStringLiteral("words"));
    b.files = b.folder.filePath(QStringLiteral("messages"));
    QDir().mkpath(b.words);
    const bench::Corpus corpus = bench::generateCorpus(classifiedCount + 2 * trainedPerSide);
    const auto settings = ZClassifierProperty::sharedProperty();
    settings->setBogofilterPath(b.program);
    settings->setBogofilterDirectory(b.words);
    const auto manager = ZJunkSortManager::sharedJunkSortManager();
    if (manager->name() != QStringLiteral("bogofilter") || !manager->isAvailable()) {
        std::fprintf(stderr, "the bogofilter engine is not available\n");
        return false;
    }
    // A word list that knows both sides, so classifying reads it whole.
    for (int i = 0; i < 2 * trainedPerSide; ++i) {
        const auto message = std::make_shared<ZMessage>(nullptr, corpus.messages[size_t(i)]);
        if (i < trainedPerSide) manager->markMessageAsJunk(message);
        else manager->markMessageAsNotJunk(message);
    }
    b.messages.assign(corpus.messages.begin() + 2 * trainedPerSide, corpus.messages.end());
    // Warm the program and the word list into the page cache before either
    // side is timed.
    for (int i = 0; i < 20; ++i)
        classifyDirectly(QFile::encodeName(b.program), QFile::encodeName(b.words), b.messages[size_t(i)]);
    for (const QByteArray &bytes : b.messages) b.parsed.push_back(std::make_shared<ZMessage>(nullptr, bytes));
    bench::Corpus classified;
    classified.messages = b.messages;
    return bench::writeCorpus(classified, b.files);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication application(argc, argv);
    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    benchmark::Initialize(&argc, argv);
    if (!prepare()) return 1;
    registerJunkBenchmarks();
    std::printf("%d messages classified, word list trained with %d junk and %d good\n", classifiedCount,
                trainedPerSide, trainedPerSide);
    bench::RatioReporter reporter;
    reporter.rival = "bogofilter directly";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    // The rounds of each side folded into one rate each, then compared as
    // every benchmark here is.
    reporter.rates["Junk_Manager"] = junkSideRate(reporter, "Junk_Manager");
    reporter.rates["Junk_Direct"] = junkSideRate(reporter, "Junk_Direct");
    reporter.printRatio("messages per second", "Junk_Manager", "Junk_Direct", false, 1,
                        " (target: at least 0.80)");
    const auto bulk = reporter.rates.find("Junk_Bulk/iterations:1/real_time");
    if (bulk != reporter.rates.end())
        std::printf("ceiling, bulk mode (-b, one process): %.0f messages per second\n", bulk->second);
    benchmark::Shutdown();
    return 0;
}
