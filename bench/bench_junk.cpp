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

void BM_Junk_Direct(benchmark::State &state)
{
    JunkBench &b = junkBench();
    const QByteArray program = QFile::encodeName(b.program);
    const QByteArray words = QFile::encodeName(b.words);
    int junk = 0;
    for (auto _ : state)
        for (const QByteArray &message : b.messages) junk += classifyDirectly(program, words, message) == 0;
    state.counters["junk"] = junk;
    state.SetItemsProcessed(state.iterations() * qint64(b.messages.size()));
}

void BM_Junk_Manager(benchmark::State &state)
{
    JunkBench &b = junkBench();
    const auto manager = ZJunkSortManager::sharedJunkSortManager();
    int junk = 0;
    for (auto _ : state)
        for (const auto &message : b.parsed) junk += manager->isJunkMessage(message);
    state.counters["junk"] = junk;
    state.SetItemsProcessed(state.iterations() * qint64(b.parsed.size()));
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

BENCHMARK(BM_Junk_Direct)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Junk_Manager)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Junk_Bulk)->Iterations(1)->Unit(benchmark::kMillisecond);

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
    std::printf("%d messages classified, word list trained with %d junk and %d good\n", classifiedCount,
                trainedPerSide, trainedPerSide);
    bench::RatioReporter reporter;
    reporter.rival = "bogofilter directly";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    reporter.printRatio("messages per second", "BM_Junk_Manager/iterations:1", "BM_Junk_Direct/iterations:1");
    const auto bulk = reporter.rates.find("BM_Junk_Bulk/iterations:1");
    if (bulk != reporter.rates.end())
        std::printf("ceiling, bulk mode (-b, one process): %.0f messages per second\n", bulk->second);
    benchmark::Shutdown();
    return 0;
}
