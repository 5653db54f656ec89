// Flowed encoding of the composer's text beside GNU fmt -w 72 (coreutils) on
// the same file, in the same run. The text is mixed English and Japanese
// (seeded): paragraphs as long single lines, as a composer holds them, with
// short lines and blank lines between. Ours reads the file, decodes it,
// encodes it as format=flowed (East Asian context, the default kinsoku
// sets) and encodes the result to UTF-8; fmt reads the file and writes to
// /dev/null. Targets: at 10 MB ours takes at most 3 times fmt's time, and
// 10 MB takes at most 12 times the time of 1 MB. The ratios are printed
// after the table; the program exits 1 when one misses its target. The
// encoding alone, on text already decoded, is timed beside them: it shows
// how much of ours is the file, the UTF-8 conversions and their memory.

#include <QByteArray>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include "BenchSupport.h"
#include "Ostrel/messagetext/text/ZFlowedFormat.h"
#include "Platform/text/ZCharacterSet.h"

extern char **environ;

namespace {

constexpr qsizetype kSmallBytes = 1 << 20;
constexpr qsizetype kLargeBytes = 10 << 20;
constexpr double kTargetRivalRatio = 3.0;
constexpr double kTargetScaleRatio = 12.0;

QTemporaryDir *s_folder = nullptr;

QString flowedBenchFile(qsizetype bytes)
{
    return s_folder->filePath(QStringLiteral("text-%1").arg(bytes));
}

QByteArray mixedText(qsizetype bytes)
{
    static const char *const english[] = {"the", "message", "quoted", "reply", "server", "folder",
                                          "attachment", "from", "wrote", "a", "of", "line", "and",
                                          "flowed", "paragraph", "with", "long", "words"};
    static const char *const japanese[] = {"メール", "を", "送信", "しました。", "返信", "の", "本文",
                                           "、", "日本語", "テキスト", "です。", "「引用」", "添付",
                                           "ファイル", "について"};
    QRandomGenerator random(72);
    QByteArray out;
    out.reserve(bytes + 1024);
    while (out.size() < bytes) {
        const bool inJapanese = random.bounded(3) == 0;
        const int words = int(random.bounded(10, 120));
        for (int i = 0; i < words; ++i) {
            if (inJapanese) {
                out += japanese[random.bounded(int(std::size(japanese)))];
            } else {
                if (i > 0)
                    out += ' ';
                out += english[random.bounded(int(std::size(english)))];
            }
        }
        out += random.bounded(4) == 0 ? "\n\n" : "\n";
    }
    return out;
}

void writeFlowedBenchFiles()
{
    for (const qsizetype bytes : {kSmallBytes, kLargeBytes}) {
        QFile file(flowedBenchFile(bytes));
        if (!file.open(QIODevice::WriteOnly) || file.write(mixedText(bytes)) < 0)
            std::abort();
    }
}

void BM_OursFlowed(benchmark::State &state)
{
    const QString path = flowedBenchFile(state.range(0));
    const ZCharacterSet head = ZCharacterSet::characterSetWithCharactersInString(
        QString::fromUtf8("、。，．・？！ー）」』"));
    const ZCharacterSet end = ZCharacterSet::characterSetWithCharactersInString(
        QString::fromUtf8("（「『"));
    qint64 size = 0;
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        const QByteArray bytes = file.readAll();
        size = bytes.size();
        const QString flowed = ostrel::stringByEncodingFlowedFormatInEastAsianContext(
            QString::fromUtf8(bytes), ZWidthContext::EastAsian, &head, &end);
        benchmark::DoNotOptimize(flowed.toUtf8());
    }
    state.SetBytesProcessed(state.iterations() * size);
}

// The encoding alone, on text already decoded: where ours spends its time.
void BM_OursFlowedEncodingOnly(benchmark::State &state)
{
    QFile file(flowedBenchFile(state.range(0)));
    if (!file.open(QIODevice::ReadOnly))
        std::abort();
    const QString text = QString::fromUtf8(file.readAll());
    const ZCharacterSet head = ZCharacterSet::characterSetWithCharactersInString(
        QString::fromUtf8("、。，．・？！ー）」』"));
    const ZCharacterSet end = ZCharacterSet::characterSetWithCharactersInString(
        QString::fromUtf8("（「『"));
    for (auto _ : state)
        benchmark::DoNotOptimize(ostrel::stringByEncodingFlowedFormatInEastAsianContext(
            text, ZWidthContext::EastAsian, &head, &end));
    state.SetBytesProcessed(state.iterations() * file.size());
}

void BM_GNUFmt(benchmark::State &state)
{
    const QByteArray path = QFile::encodeName(flowedBenchFile(state.range(0)));
    const qint64 size = QFile(QString::fromLocal8Bit(path)).size();
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        char fmt[] = "fmt", width[] = "-w", seventyTwo[] = "72";
        char *argv[] = {fmt, width, seventyTwo, const_cast<char *>(path.constData()), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "fmt", &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("fmt could not be started");
            posix_spawn_file_actions_destroy(&actions);
            return;
        }
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("fmt failed");
            return;
        }
    }
    state.SetBytesProcessed(state.iterations() * size);
}

BENCHMARK(BM_OursFlowed)->Arg(kSmallBytes)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_OursFlowedEncodingOnly)->Arg(kSmallBytes)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_GNUFmt)->Arg(kSmallBytes)->Arg(kLargeBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir folder;
    s_folder = &folder;
    writeFlowedBenchFiles();
    benchmark::Initialize(&argc, argv);
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const auto rate = [&](const char *name, qsizetype bytes) {
        const std::string prefix = std::string(name) + "/" + std::to_string(bytes) + "/";
        for (const auto &[key, value] : reporter.byteRates)
            if (key.rfind(prefix, 0) == 0)
                return value;
        return 0.0;
    };
    const double oursSmall = rate("BM_OursFlowed", kSmallBytes);
    const double oursLarge = rate("BM_OursFlowed", kLargeBytes);
    const double fmtLarge = rate("BM_GNUFmt", kLargeBytes);
    const double encodingLarge = rate("BM_OursFlowedEncodingOnly", kLargeBytes);
    if (oursSmall <= 0 || oursLarge <= 0 || fmtLarge <= 0) {
        std::printf("flowed: a run is missing, no ratio\n");
        return 1;
    }
    // Time ratios from the byte rates.
    const double rivalRatio = fmtLarge / oursLarge;
    const double scaleRatio = (double(kLargeBytes) / oursLarge) / (double(kSmallBytes) / oursSmall);
    std::printf("10 MB: ours %.1f MB/s, GNU fmt %.1f MB/s, time ratio ours/fmt %.2f (target %.0f)\n",
                oursLarge / 1e6, fmtLarge / 1e6, rivalRatio, kTargetRivalRatio);
    std::printf("ours: 10 MB takes %.2f times the time of 1 MB (target %.0f)\n", scaleRatio,
                kTargetScaleRatio);
    if (encodingLarge > 0)
        std::printf("10 MB, the encoding alone (text already decoded, result not encoded): "
                    "%.1f MB/s, time ratio to fmt %.2f\n",
                    encodingLarge / 1e6, fmtLarge / encodingLarge);
    return rivalRatio <= kTargetRivalRatio && scaleRatio <= kTargetScaleRatio ? 0 : 1;
}
