// Writes the benchmark corpus to a directory, one .eml file per message, to
// look at or to profile on: bench_corpus <directory> [count] [seed]. The
// corpus is made again on every run and is never committed.

#include "bench/corpus/CorpusGenerator.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char **argv)
{
    if (argc < 2 || argc > 4) {
        std::fprintf(stderr, "usage: %s <directory> [count] [seed]\n", argv[0]);
        return 2;
    }
    const int count = argc > 2 ? std::atoi(argv[2]) : bench::defaultCorpusSize;
    const unsigned seed = argc > 3 ? unsigned(std::strtoul(argv[3], nullptr, 10))
                                   : bench::defaultCorpusSeed;
    const bench::Corpus corpus = bench::generateCorpus(count, seed);
    if (!bench::writeCorpus(corpus, QString::fromLocal8Bit(argv[1]))) return 1;
    std::printf("%zu messages, %lld bytes in %s\n", corpus.messages.size(),
                static_cast<long long>(corpus.bytes), argv[1]);
    for (const auto &[shape, n] : corpus.shapes) std::printf("  %6d %s\n", n, shape.c_str());
    return 0;
}
