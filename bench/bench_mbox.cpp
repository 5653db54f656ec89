// Importing an mbox file: a generated mbox of about 1 GiB (seeded; plain and
// multipart messages, quoted From lines, blank-line runs, CR LF and LF files
// alike are read the same) written to a temporary folder, then read message
// by message: ZMboxReader finds each message and reads its header and body
// (unquoted, CR LF line ends), as an import does; GMime 3's parser in mbox
// mode builds each message from the same file in the same run, when the
// benchmark was built with it. Reports MB/s for both, their ratio and our
// peak memory (the process's high-water mark, reset before our run).
//
// OSTREL_MBOX_BENCH_MB sets the file size in MiB (default 1024);
// OSTREL_MBOX_BENCH_FILE names a file to write it to and keep.

#include "ZMbox/file/ZMboxReader.h"
#include "bench/BenchSupport.h"

#include <QByteArray>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#ifdef OSTREL_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace {

struct Corpus {
    QString path;
    qint64 bytes = 0;
    qint64 messages = 0;
};

QByteArray words(std::mt19937 &random, int count)
{
    static const char *const pool[] = {"the", "report", "meeting", "budget", "From", "quarter", "review",
                                       "server", "please", "attached", "notes", "tomorrow", "build"};
    // Lines never begin with "From" (a writer would have quoted them).
    QByteArray line;
    for (int i = 0; i < count; ++i) {
        unsigned w = random() % 13;
        if (i == 0 && w == 4)
            w = 0;
        line += (i ? " " : "") + QByteArray(pool[w]);
    }
    return line;
}

// Writes messages until the file holds about targetBytes.
Corpus makeCorpus(const QString &path, qint64 targetBytes)
{
    Corpus corpus;
    corpus.path = path;
    std::mt19937 random(3120);
    const int fd = ::open(corpus.path.toLocal8Bit().constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    QByteArray chunk;
    auto flush = [&] {
        if (::write(fd, chunk.constData(), size_t(chunk.size())) != chunk.size())
            std::abort();
        corpus.bytes += chunk.size();
        chunk.clear();
    };
    while (corpus.bytes + chunk.size() < targetBytes) {
        const qint64 n = corpus.messages++;
        const QByteArray who = "user" + QByteArray::number(int(random() % 5000)) + "@example.org";
        chunk += "From " + who + " Mon Jan  1 12:00:00 2007\n";
        chunk += "Return-Path: <" + who + ">\nReceived: from mx.example.org by mail.example.net; Mon, 1 Jan 2007 "
                 "12:00:00 +0000\nFrom: Someone <" + who + ">\nTo: list@example.net\nSubject: " +
                 words(random, 6) + "\nDate: Mon, 1 Jan 2007 12:00:00 +0000\nMessage-ID: <" +
                 QByteArray::number(n) + "@example.org>\nStatus: RO\n";
        const bool multipart = random() % 4 == 0;
        if (multipart)
            chunk += "MIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=\"b" + QByteArray::number(n) +
                     "\"\n\n--b" + QByteArray::number(n) + "\nContent-Type: text/plain\n\n";
        else
            chunk += "Content-Type: text/plain; charset=us-ascii\n\n";
        for (int i = 0, lines = 20 + int(random() % 150); i < lines; ++i) {
            const unsigned kind = random() % 40;
            chunk += kind == 0 ? ">From " + words(random, 5) : kind == 1 ? QByteArray() : words(random, 4 + random() % 10);
            chunk += '\n';
        }
        if (multipart) {
            chunk += "--b" + QByteArray::number(n) + "\nContent-Type: application/octet-stream\n"
                     "Content-Transfer-Encoding: base64\n\n";
            for (int i = 0, lines = 10 + int(random() % 60); i < lines; ++i)
                chunk += QByteArray(57, char('A' + random() % 26)).toBase64() + '\n';
            chunk += "--b" + QByteArray::number(n) + "--\n";
        }
        chunk += '\n';
        if (chunk.size() > (4 << 20))
            flush();
    }
    flush();
    ::close(fd);
    return corpus;
}

const Corpus &corpus()
{
    static QTemporaryDir dir;
    static const Corpus c = [] {
        const char *size = std::getenv("OSTREL_MBOX_BENCH_MB");
        const char *file = std::getenv("OSTREL_MBOX_BENCH_FILE");
        return makeCorpus(file ? QString::fromLocal8Bit(file) : dir.path() + "/bench.mbox",
                          qint64(size ? std::atoll(size) : 1024) << 20);
    }();
    return c;
}

long peakKiB()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 10, '\n');
    }
    return value;
}

double ourPeakMiB = 0;

void BM_MboxImport_Ours(benchmark::State &state)
{
    const Corpus &c = corpus();
    qint64 found = 0;
    std::ofstream("/proc/self/clear_refs") << "5"; // resets the high-water mark
    for (auto _ : state) {
        found = 0;
        const int fd = ::open(c.path.toLocal8Bit().constData(), O_RDONLY);
        ZMboxReader reader(fd);
        ZMboxEntry e;
        while (reader.nextMessage(e)) {
            benchmark::DoNotOptimize(ZMboxReader::headerData(fd, e.headerOffset, e.contentOffset));
            benchmark::DoNotOptimize(ZMboxReader::contentData(
                fd, e.contentOffset, ZMboxReader::chunksForRange(e.contentOffset, e.endOffset)));
            ++found;
        }
        ::close(fd);
    }
    ourPeakMiB = double(peakKiB()) / 1024;
    state.counters["messages"] = double(found);
    state.SetBytesProcessed(state.iterations() * c.bytes);
}

#ifdef OSTREL_HAVE_GMIME
void BM_MboxImport_GMime(benchmark::State &state)
{
    const Corpus &c = corpus();
    qint64 found = 0;
    for (auto _ : state) {
        found = 0;
        const int fd = ::open(c.path.toLocal8Bit().constData(), O_RDONLY);
        GMimeStream *stream = g_mime_stream_fs_new(fd); // owns fd
        GMimeParser *parser = g_mime_parser_new_with_stream(stream);
        g_mime_parser_set_format(parser, GMIME_FORMAT_MBOX);
        while (!g_mime_parser_eos(parser)) {
            GMimeMessage *message = g_mime_parser_construct_message(parser, nullptr);
            if (!message)
                break;
            benchmark::DoNotOptimize(g_mime_parser_get_mbox_marker(parser));
            g_object_unref(message);
            ++found;
        }
        g_object_unref(parser);
        g_object_unref(stream);
    }
    state.counters["messages"] = double(found);
    state.SetBytesProcessed(state.iterations() * c.bytes);
}
#endif

} // namespace

BENCHMARK(BM_MboxImport_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);
#ifdef OSTREL_HAVE_GMIME
BENCHMARK(BM_MboxImport_GMime)->Unit(benchmark::kMillisecond)->Iterations(1);
#endif

int main(int argc, char **argv)
{
#ifdef OSTREL_HAVE_GMIME
    g_mime_init();
#endif
    benchmark::Initialize(&argc, argv);
    std::printf("%lld bytes, %lld messages\n", static_cast<long long>(corpus().bytes),
                static_cast<long long>(corpus().messages));
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    char peak[64];
    std::snprintf(peak, sizeof peak, "; our peak memory %.1f MiB", ourPeakMiB);
    reporter.printRatio("MB/s", "BM_MboxImport_Ours/iterations:1", "BM_MboxImport_GMime/iterations:1", true, 1e6,
                        peak);
    benchmark::Shutdown();
#ifdef OSTREL_HAVE_GMIME
    g_mime_shutdown();
#endif
    return 0;
}
