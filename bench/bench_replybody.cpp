// A reply to a 2 MB plain-text message of 40,000 lines, from the action to
// its window shown with the quoted text in place (the composer quoting the
// quote pasteboard, rendering the reply's body and filling its text view),
// beside a bare QTextEdit shown with setPlainText of the same quoted text,
// in the same run, the sides taking turns round by round. Offscreen; one
// POP3 account (never connected) in a temporary data folder. Targets: at
// most 3 times the bare text view, and under 1 s.
#include "Ostrel/composer/templates/ZTemplateManager.h"
#include "Ostrel/core/ZTemplateCodes.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "ZMessage/mime/ZMessage.h"
#include "bench/BenchComposer.h"
#include "bench/BenchRuns.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QMimeData>
#include <QTextEdit>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int rounds = 7;
constexpr int lines = 40000;
constexpr double targetRatio = 3;
constexpr double targetMs = 1000;

QString s_body;
std::shared_ptr<ZMessage> s_source;
std::vector<double> s_latencies[2];
bool s_missed = false;
const bench::ComposerWorld *s_world = nullptr;

void makeSource()
{
    QString line = QStringLiteral("%1 The quick brown fox jumps over the lazy dog, line ");
    QStringList body;
    for (int i = 0; i < lines; ++i) body << line.arg(i, 5, 10, QLatin1Char('0')) + QString::number(i);
    s_body = body.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n");
    const QByteArray bytes = "From: Ann <ann@example.org>\r\nTo: me@home.example\r\nSubject: Big\r\n"
                             "Message-ID: <big@example.org>\r\nDate: Mon, 1 Jan 2007 09:00:00 +0000\r\n"
                             "Content-Type: text/plain; charset=us-ascii\r\n\r\n"
                             + s_body.toLatin1();
    s_source = std::make_shared<ZMessage>(nullptr, bytes);
}

// What the viewer leaves on the quote pasteboard for a reply.
void fillQuotePasteboard()
{
    auto *data = new QMimeData;
    data->setText(s_body);
    ostrel::ZQuotePasteboard::quotePasteboard().setContents(data);
}

double oneReply()
{
    fillQuotePasteboard();
    QElapsedTimer clock;
    clock.start();
    ZOEditorDocument *composer = ZODocumentController::sharedDocumentController()->reply(s_source, false, s_world->account);
    QApplication::processEvents();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    if (!composer || composer->textView()->document()->blockCount() < lines) s_missed = true;
    if (composer) composer->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return elapsed;
}

double oneBareTextEdit()
{
    QElapsedTimer clock;
    clock.start();
    auto *view = new QTextEdit;
    view->setAcceptRichText(false);
    view->setGeometry(100, 100, 640, 560);
    view->setPlainText(QStringLiteral("> ") + s_body.trimmed().replace(QStringLiteral("\r\n"), QStringLiteral("\n> ")));
    view->show();
    QApplication::processEvents();
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    delete view;
    return elapsed;
}

void BM_Reply_Ours(benchmark::State &state)
{
    for (auto _ : state) s_latencies[0].push_back(oneReply());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_Reply_QTextEdit(benchmark::State &state)
{
    for (auto _ : state) s_latencies[1].push_back(oneBareTextEdit());
    state.SetItemsProcessed(int64_t(state.iterations()));
}

} // namespace

int main(int argc, char **argv)
{
    const bench::ComposerBench run(argc, argv, "replybody");
    if (!run.isReady()) return 1;
    s_world = &run.world();
    ZTemplateCodes::setSharedTemplateManager(ZTemplateManager::sharedTemplateManager());
    makeSource();
    // One untimed run on each side first: fonts and styles load once.
    oneReply();
    oneBareTextEdit();
    s_latencies[0].clear();
    s_latencies[1].clear();
    bench::registerRounds(rounds, 1,
                          {{"BM_Reply_QTextEdit", BM_Reply_QTextEdit}, {"BM_Reply_Ours", BM_Reply_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "QTextEdit";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double ours = bench::median(s_latencies[0]), bare = bench::median(s_latencies[1]);
    const double ratio = bare > 0 ? ours / bare : 0.0;
    std::printf("Reply to a 2 MB message of %d lines, to its quoted text shown, median ms: ours %.1f, QTextEdit "
                "setPlainText %.1f; ratio ours/QTextEdit %.2f (targets: at most %.0f, under %.0f ms)%s\n",
                lines, ours, bare, ratio, targetRatio, targetMs, s_missed ? "; the quoted text was missing" : "");
    s_source.reset();
    ostrel::ZQuotePasteboard::releaseQuotePasteboardGlobally();
    ZTemplateCodes::setSharedTemplateManager(nullptr);
    return !s_missed && ours < targetMs && ratio <= targetRatio ? 0 : 1;
}
