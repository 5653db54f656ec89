// A 2 MB HTML message with 200 related images shown by the message view on
// the web path (MIME walk, the images written to the message's private
// directory, the part served to the web-view plug-in's page and the view
// fitted to its document: its place in the stack as tall as the document,
// the view itself covering what is in sight) beside a bare QWebEngineView of
// the same width fed the same HTML and images by a plain scheme handler (a
// page set from a string stops at 2 MB), waited for until loaded and its
// contents' size known, in the same run, offscreen. Target: ours takes at most 1.2 times the bare view's time.
// Prints the ratio of the medians and the peak memory of the process; exits
// 1 when the target is missed. Runs the engine without its sandbox (benchmarks
// run as root, where it cannot start) and without a GPU.

#include <QApplication>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

#include "BenchNewsletter.h"
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/viewer/html/ZOPrivateDirectory.h"
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

constexpr int imageCount = bench::Newsletter::imageCount;
constexpr int layoutWidth = 800;
constexpr double targetRatio = 1.2;
constexpr int repetitions = 5;
constexpr int waitLimitMs = 180000; // one showing took 47 s at load 24 on 8 cores

QByteArray s_bareHtml; // the newsletter with the bare view's image URLs
QByteArray s_png;
QByteArray s_message;

void makeMessage()
{
    const bench::Newsletter newsletter = bench::Newsletter::make();
    s_png = newsletter.png;
    s_message = newsletter.message;
    s_bareHtml = bench::Newsletter::htmlWithImages(
        [](int i) { return "bench://m/image" + QByteArray::number(i) + ".png"; });
}

bool serveUntil(const std::function<bool()> &done)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > waitLimitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The rival's plain handler: the page, and each image by its name.
class BareSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        auto *buffer = new QBuffer(job);
        if (job->requestUrl().path().endsWith(QLatin1String(".png"))) {
            buffer->setData(s_png);
            job->reply("image/png", buffer);
        } else {
            buffer->setData(s_bareHtml);
            job->reply("text/html;charset=utf-8", buffer);
        }
    }
};

ZOMessageView *s_ours = nullptr;
QWebEngineView *s_bare = nullptr;

bool oursFitted()
{
    if (s_ours->webViews().size() != 1 || s_ours->isLoading())
        return false;
    ZWebView *web = s_ours->webViews().constFirst();
    const int height = int(std::ceil(web->contentsSize().height()));
    return height > 1 && s_ours->webViewPlace(web).height() == height;
}

void showOurs()
{
    ostrel::ZODisplayAttributes attributes = ostrel::ZOViewerTextAttributesDictionary();
    attributes.showHTML = true;
    s_ours->setMessage(std::make_shared<ZMessage>(nullptr, s_message), attributes);
    if (!serveUntil(oursFitted)) {
        const bool one = s_ours->webViews().size() == 1;
        std::fprintf(stderr, "webview: our view did not finish (views %d, loading %d, contents %.1f, widget %d)\n",
                     int(s_ours->webViews().size()), int(s_ours->isLoading()),
                     one ? s_ours->webViews().constFirst()->contentsSize().height() : -1.0,
                     one ? s_ours->webViewPlace(s_ours->webViews().constFirst()).height() : -1);
        std::exit(2);
    }
}

void showBare()
{
    bool finished = false;
    const auto connection =
        QObject::connect(s_bare, &QWebEngineView::loadFinished, [&finished](bool) { finished = true; });
    s_bare->load(QUrl(QStringLiteral("bench://m/")));
    const bool done = serveUntil([&] { return finished && s_bare->page()->contentsSize().height() > 1; });
    QObject::disconnect(connection);
    if (!done) {
        std::fprintf(stderr, "webview: the bare view did not finish\n");
        std::exit(2);
    }
}

void BM_OursWebRelated(benchmark::State &state)
{
    for (auto _ : state)
        showOurs();
    state.SetItemsProcessed(state.iterations());
}

void BM_BareWebEngineView(benchmark::State &state)
{
    for (auto _ : state)
        showBare();
    state.SetItemsProcessed(state.iterations());
}

// Repetitions in random interleaved order (see main): the load of a shared
// machine drifts within seconds. The ratio is of medians.
BENCHMARK(BM_OursWebRelated)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(repetitions);
BENCHMARK(BM_BareWebEngineView)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1)->Repetitions(repetitions);

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QWebEngineUrlScheme scheme("bench");
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    QWebEngineUrlScheme::registerScheme(scheme);
    QApplication application(argc, argv);
    ZProgramWiring::installMessageContent();
    if (!ostrel::ZShouldUseWebKit()) {
        std::printf("webview: the web-view plug-in did not load, no ratio\n");
        return 1;
    }
    makeMessage();
    ZOMessageView ours;
    ours.resize(layoutWidth, 600);
    ours.show();
    s_ours = &ours;
    QWebEngineProfile profile;
    BareSchemeHandler handler;
    profile.installUrlSchemeHandler("bench", &handler);
    QWebEnginePage page(&profile);
    QWebEngineView bare;
    bare.setPage(&page);
    bare.resize(layoutWidth, 600);
    bare.show();
    s_bare = &bare;
    // One untimed showing on each side first: the engine's processes, fonts
    // and image decoders start once per process, and would otherwise fall on
    // whichever side runs first.
    showOurs();
    showBare();
    std::vector<char *> arguments(argv, argv + argc);
    static char interleave[] = "--benchmark_enable_random_interleaving=true";
    arguments.insert(arguments.begin() + 1, interleave);
    int count = int(arguments.size());
    benchmark::Initialize(&count, arguments.data());
    bench::RatioReporter reporter;
    reporter.rival = "QWebEngineView";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    ours.clearContents();
    bare.setPage(nullptr);
    ostrel::waitForPrivateDirectoryRemovals();
    ZRemoveTemporaryFolder();
    const auto median = [&](const std::string &name) {
        double single = 0;
        for (const auto &[key, value] : reporter.rates)
            if (key.rfind(name, 0) == 0) {
                if (key.size() > 7 && key.compare(key.size() - 7, 7, "_median") == 0)
                    return value;
                single = value;
            }
        return single;
    };
    const double oursRate = median("BM_OursWebRelated");
    const double bareRate = median("BM_BareWebEngineView");
    if (oursRate <= 0 || bareRate <= 0) {
        std::printf("webview: a run is missing, no ratio\n");
        return 1;
    }
    const double ratio = bareRate / oursRate;
    std::printf("2 MB HTML, %d related images: time ratio ours/QWebEngineView %.2f (target %.1f), peak resident "
                "%.1f MB\n",
                imageCount, ratio, targetRatio, bench::peakMegabytes());
    return ratio <= targetRatio ? 0 : 1;
}
