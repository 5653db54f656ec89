#pragma once
// What the benchmarks that compare two sides share: the sides take turns,
// round by round, so a change in the machine's load falls on both, and
// their ratio is taken from the medians of every run of each; data is
// prepared in a child process, so the peak memory of the benchmark's process
// is what it measures alone.

#include <QtGlobal>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace bench {

inline double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// The peak resident memory of this process.
inline double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

struct Side {
    std::string name;
    void (*function)(benchmark::State &);
};

// Registers the sides for each round, in the order given, each run
// `iterations` times in wall-clock milliseconds ("<name>/round:<n>").
inline void registerRounds(int rounds, int iterations, const std::vector<Side> &sides)
{
    for (int round = 1; round <= rounds; ++round) {
        const std::string suffix = "/round:" + std::to_string(round);
        for (const Side &side : sides)
            benchmark::RegisterBenchmark((side.name + suffix).c_str(), side.function)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime()
                ->Iterations(iterations);
    }
}

// Runs work in a child process and waits for it; aborts when it fails.
inline void inChildProcess(const std::function<void()> &work)
{
    const pid_t child = fork();
    if (child == 0) {
        work();
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        std::abort();
}

} // namespace bench
