// A 2 MB HTML message with 200 related images rendered by the message view on
// the import path (MIME walk, the images written to the message's private
// directory and their references rewritten, the HTML imported into a text
// view with the images loaded from there, laid out at 800 pixels) beside a
// bare QTextDocument::setHtml of the same HTML bytes laid out at the same
// width, in the same run, offscreen. Target: ours takes at most 1.3 times
// the bare call's time. Prints the ratio of the medians, the processor-time
// ratio (the process's, so the thread that removes the last rendering's
// directory counts) and the peak memory of the process; exits 1 when the
// target is missed.

#include <QApplication>
#include <QTextDocument>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

#include "BenchNewsletter.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/viewer/html/ZOPrivateDirectory.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

constexpr int imageCount = bench::Newsletter::imageCount;
constexpr int layoutWidth = 800;
constexpr double targetRatio = 1.3;
constexpr int repetitions = 5;

QByteArray s_html;
QByteArray s_message;

void makeMessage()
{
    const bench::Newsletter newsletter = bench::Newsletter::make();
    s_html = newsletter.html;
    s_message = newsletter.message;
}

void BM_OursRenderRelated(benchmark::State &state)
{
    ZOMessageView view;
    view.resize(layoutWidth, 600);
    ostrel::ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
    attributes.addAttributes = true;
    attributes.showHTML = true;
    for (auto _ : state) {
        view.setMessage(std::make_shared<ZMessage>(nullptr, s_message), attributes);
        benchmark::DoNotOptimize(view.sizeHint());
    }
    view.setMessage(nullptr, attributes);
    state.SetItemsProcessed(state.iterations());
}

void BM_BareSetHtml(benchmark::State &state)
{
    for (auto _ : state) {
        QTextDocument document;
        document.setHtml(QString::fromUtf8(s_html));
        document.setTextWidth(layoutWidth);
        benchmark::DoNotOptimize(document.size());
    }
    state.SetItemsProcessed(state.iterations());
}

// The rates, and the processor time per iteration of each benchmark.
class ZViewerReporter : public bench::RatioReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        RatioReporter::ReportRuns(runs);
        for (const Run &run : runs)
            processorTimes[run.benchmark_name()] = run.GetAdjustedCPUTime();
    }
    std::map<std::string, double> processorTimes;
};

// Five repetitions a side, run in random interleaved order (see main): on a
// shared machine the load drifts within seconds, and a side run as one block
// after the other would meet a different machine. The ratio is of medians.
BENCHMARK(BM_OursRenderRelated)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(1)
    ->Repetitions(repetitions);
BENCHMARK(BM_BareSetHtml)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime()
    ->MinTime(1)
    ->Repetitions(repetitions);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    ZProgramWiring::installMessageContent();
    makeMessage();
    // One untimed rendering on each side first: the fonts, the shaper and the
    // image plug-ins load once per process, and would otherwise fall on
    // whichever side runs first.
    {
        ZOMessageView view;
        view.resize(layoutWidth, 600);
        ostrel::ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
        attributes.showHTML = true;
        view.setMessage(std::make_shared<ZMessage>(nullptr, s_message), attributes);
        QTextDocument document;
        document.setHtml(QString::fromUtf8(s_html));
        document.setTextWidth(layoutWidth);
        benchmark::DoNotOptimize(document.size());
    }
    // Interleaved unless the command line says otherwise (a later flag wins).
    std::vector<char *> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    ZViewerReporter reporter;
    reporter.rival = "setHtml";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // As the application does at quit: the renderings' directories still
    // queued for removal go (closed views do not wait for them), then the
    // private temporary folder.
    ostrel::waitForPrivateDirectoryRemovals();
    ZRemoveTemporaryFolder();
    // The median of the repetitions (the only run when repetitions are turned off).
    const auto find = [](const std::map<std::string, double> &table, const std::string &name) {
        double single = 0;
        for (const auto &[key, value] : table)
            if (key.rfind(name, 0) == 0) {
                if (key.size() > 7 && key.compare(key.size() - 7, 7, "_median") == 0)
                    return value;
                if (key.size() > 9 && key.compare(key.size() - 9, 9, "real_time") == 0)
                    single = value;
            }
        return single;
    };
    const auto rate = [&](const std::string &name) { return find(reporter.rates, name); };
    const double ours = rate("BM_OursRenderRelated");
    const double bare = rate("BM_BareSetHtml");
    if (ours <= 0 || bare <= 0) {
        std::printf("viewer: a run is missing, no ratio\n");
        return 1;
    }
    const double timeRatio = bare / ours;
    const double bareProcessor = find(reporter.processorTimes, "BM_BareSetHtml");
    const double processorRatio =
        bareProcessor > 0 ? find(reporter.processorTimes, "BM_OursRenderRelated") / bareProcessor : 0;
    std::printf("2 MB HTML, %d related images: time ratio ours/setHtml %.2f (target %.1f), processor-time ratio "
                "%.2f, peak resident %.1f MB\n",
                imageCount, timeRatio, targetRatio, processorRatio, bench::peakMegabytes());
    return timeRatio <= targetRatio ? 0 : 1;
}
