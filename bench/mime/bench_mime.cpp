// The message model against GMime 3 on the realistic corpus (see
// corpus/CorpusGenerator.h): envelopes, full structure with every text
// decoded, and writing unchanged messages back, side by side in one process
// (MimeBench.h describes the workloads). Prints messages and megabytes per
// second of each side and the ratio ours/GMime, then the peak memory of the
// structure workload with the whole corpus held.
//
// The corpus is generated (seeded) into a temporary folder and read back
// from it; OSTREL_BENCH_CORPUS=<directory> reads one written by
// bench_corpus instead; OSTREL_BENCH_MEMORY=0 leaves the memory figures out.

#include "bench/mime/MimeBench.h"

#include "bench/BenchSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

const bench::Corpus &corpus()
{
    static const bench::Corpus c = [] {
        const QString given = qEnvironmentVariable("OSTREL_BENCH_CORPUS");
        if (!given.isEmpty()) return bench::readCorpus(given);
        QTemporaryDir directory;
        bench::Corpus generated = bench::generateCorpus();
        if (!directory.isValid() || !bench::writeCorpus(generated, directory.path()))
            return generated;
        std::map<std::string, int> shapes = std::move(generated.shapes);
        generated = {}; // only the bytes read back stay
        bench::Corpus read = bench::readCorpus(directory.path());
        read.shapes = std::move(shapes);
        return read;
    }();
    return c;
}

void report(benchmark::State &state, const bench::Tally &tally)
{
    const bench::Corpus &c = corpus();
    state.SetItemsProcessed(state.iterations() * qint64(c.messages.size()));
    state.SetBytesProcessed(state.iterations() * c.bytes);
    state.counters["read"] = double(tally.messages);
    if (tally.addresses) state.counters["addresses"] = double(tally.addresses);
    if (tally.parts) state.counters["parts"] = double(tally.parts);
    if (tally.texts) {
        state.counters["texts"] = double(tally.texts);
        state.counters["text_bytes"] = double(tally.textBytes);
    }
    if (tally.bytes) {
        state.counters["identical"] = double(tally.identical);
        state.counters["written"] = double(tally.bytes);
    }
}

template <bench::Tally (*work)(const bench::Corpus &)>
void run(benchmark::State &state)
{
    bench::Tally tally;
    for (auto _ : state) tally = work(corpus());
    report(state, tally);
}

bench::Tally envelopesOurs(const bench::Corpus &c) { return bench::envelopesOurs(c); }
bench::Tally structureOurs(const bench::Corpus &c) { return bench::structureOurs(c); }
bench::Tally writeBackOurs(const bench::Corpus &c) { return bench::writeBackOurs(c); }
#ifdef OSTREL_HAVE_GMIME
bench::Tally envelopesGMime(const bench::Corpus &c) { return bench::envelopesGMime(c); }
bench::Tally structureGMime(const bench::Corpus &c) { return bench::structureGMime(c); }
bench::Tally writeBackGMime(const bench::Corpus &c) { return bench::writeBackGMime(c); }
#endif

// A field of /proc/self/status in kB; -1 when absent.
long statusKB(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith(field)) return line.mid(qstrlen(field)).trimmed().split(' ').first().toLong();
    return -1;
}

// Runs the workload in a child process (so neither side inherits the
// other's freed memory) and answers how far its peak resident size rose
// above what the child held before (the corpus): -1 when it cannot tell.
long peakAboveStartKB(bench::Tally (*work)(const bench::Corpus &, const std::function<void()> &),
                      bool holdAll)
{
    corpus();
    int fds[2];
    if (pipe(fds) != 0) return -1;
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        close(fds[0]);
        long peak = -1;
        QFile clear(QStringLiteral("/proc/self/clear_refs"));
        // "5" resets the peak to the resident size now.
        if (clear.open(QIODevice::WriteOnly) && clear.write("5") == 1) {
            clear.close();
            const long start = statusKB("VmRSS:");
            long held = -1;
            if (holdAll)
                work(corpus(), [&] { held = statusKB("VmHWM:"); });
            else
                work(corpus(), {});
            peak = std::max(held, statusKB("VmHWM:")) - start;
        }
        const bool written = write(fds[1], &peak, sizeof peak) == sizeof peak;
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    long peak = -1;
    if (read(fds[0], &peak, sizeof peak) != sizeof peak) peak = -1;
    close(fds[0]);
    waitpid(child, nullptr, 0);
    return peak;
}

void printRatio(const bench::RatioReporter &reporter, const char *work, const char *ours, const char *gmime)
{
    const auto o = reporter.rates.find(std::string(ours) + "/iterations:3");
    const auto g = reporter.rates.find(std::string(gmime) + "/iterations:3");
    if (o == reporter.rates.end()) return;
    const double mb = double(corpus().bytes) / double(corpus().messages.size()) / 1e6;
    if (g == reporter.rates.end()) {
        std::printf("%-10s ours %8.0f msg/s %7.1f MB/s (built without GMime)\n", work, o->second,
                    o->second * mb);
        return;
    }
    std::printf("%-10s ours %8.0f msg/s %7.1f MB/s   GMime %8.0f msg/s %7.1f MB/s   ratio %.2f\n",
                work, o->second, o->second * mb, g->second, g->second * mb, o->second / g->second);
}

} // namespace

BENCHMARK(run<envelopesOurs>)->Name("Envelopes_Ours")->Unit(benchmark::kMillisecond)->Iterations(3);
#ifdef OSTREL_HAVE_GMIME
BENCHMARK(run<envelopesGMime>)->Name("Envelopes_GMime")->Unit(benchmark::kMillisecond)->Iterations(3);
#endif
BENCHMARK(run<structureOurs>)->Name("Structure_Ours")->Unit(benchmark::kMillisecond)->Iterations(3);
#ifdef OSTREL_HAVE_GMIME
BENCHMARK(run<structureGMime>)->Name("Structure_GMime")->Unit(benchmark::kMillisecond)->Iterations(3);
#endif
BENCHMARK(run<writeBackOurs>)->Name("WriteBack_Ours")->Unit(benchmark::kMillisecond)->Iterations(3);
#ifdef OSTREL_HAVE_GMIME
BENCHMARK(run<writeBackGMime>)->Name("WriteBack_GMime")->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

int main(int argc, char **argv)
{
#ifdef OSTREL_HAVE_GMIME
    bench::gmimeInit();
#endif
    benchmark::Initialize(&argc, argv);
    const bench::Corpus &c = corpus();
    std::printf("%zu messages, %.1f MB\n", c.messages.size(), double(c.bytes) / 1e6);
    for (const auto &[shape, n] : c.shapes) std::printf("  %6d %s\n", n, shape.c_str());
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\n");
    printRatio(reporter, "envelopes", "Envelopes_Ours", "Envelopes_GMime");
    printRatio(reporter, "structure", "Structure_Ours", "Structure_GMime");
    printRatio(reporter, "write-back", "WriteBack_Ours", "WriteBack_GMime");

    // Off for profiling: the children's copy-on-write faults would swamp the
    // profile.
    if (qEnvironmentVariable("OSTREL_BENCH_MEMORY") == QLatin1String("0")) {
        benchmark::Shutdown();
        return 0;
    }
    std::printf("\nPeak resident memory of the structure run over the corpus, above the corpus:\n");
    std::printf("  ours:  %6ld MB one message at a time, %6ld MB with every message held\n",
                peakAboveStartKB(bench::structureOurs, false) / 1024,
                peakAboveStartKB(bench::structureOurs, true) / 1024);
#ifdef OSTREL_HAVE_GMIME
    std::printf("  GMime: %6ld MB one message at a time, %6ld MB with every message held\n",
                peakAboveStartKB(bench::structureGMime, false) / 1024,
                peakAboveStartKB(bench::structureGMime, true) / 1024);
#endif
    benchmark::Shutdown();
    return 0;
}
