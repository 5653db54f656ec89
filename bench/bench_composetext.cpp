// Typing into a long message: 1 MB of text with 50 attachments in a shown
// composer with its status bar, a keystroke timed from the key to the moment
// the application is idle again (the text normalised, the status line
// redrawn, the spelling underline done); beside a bare QTextEdit holding the
// same text, shown alike, in the same run, the sides taking turns round by
// round. Each round types 100 characters at the end of the text and 100 in
// its middle on each side (500 of each in all). Offscreen; one POP3 account
// (never connected) in a temporary data folder. Targets: our p95 under 16 ms
// and at most 2 times the bare view's p95.
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/editor/ZOEditorStatusBar.h"
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "bench/BenchComposer.h"
#include "bench/BenchRuns.h"
#include "bench/BenchSupport.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int keysPerPlace = 100;
constexpr int rounds = 5;
constexpr int attachmentCount = 50;
constexpr qsizetype textBytes = 1024 * 1024;
constexpr double targetRatio = 2;
constexpr double targetP95Ms = 16;

std::vector<double> s_latencies[2];
QTextEdit *s_views[2] = {nullptr, nullptr};

QString longText()
{
    const QString line = QStringLiteral("The quick brown fox jumps over the lazy dog while the mail is written.\n");
    QString text;
    text.reserve(textBytes + line.size());
    while (text.size() < textBytes) text += line;
    return text;
}

// Serves the loop until its dispatcher is about to wait: the work of the
// keystroke, and what waits for an idle moment, is done.
void serveUntilIdle()
{
    bool idle = false;
    auto *dispatcher = QAbstractEventDispatcher::instance();
    const auto connection = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher,
                                             [&idle] { idle = true; }, Qt::DirectConnection);
    // Wakes the wait that follows the idle moment.
    QTimer wake;
    wake.start(1);
    while (!idle) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QObject::disconnect(connection);
}

double oneKeystroke(QTextEdit *view, int position)
{
    QTextCursor caret(view->document());
    caret.setPosition(position);
    view->setTextCursor(caret);
    serveUntilIdle();
    QElapsedTimer clock;
    clock.start();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(view, &press);
    QApplication::sendEvent(view, &release);
    serveUntilIdle();
    return double(clock.nsecsElapsed()) / 1e6;
}

void typeInto(int side, benchmark::State &state)
{
    QTextEdit *view = s_views[side];
    for (auto _ : state) {
        for (int i = 0; i < keysPerPlace; ++i) {
            const int end = view->document()->characterCount() - 1;
            s_latencies[side].push_back(oneKeystroke(view, end));
            s_latencies[side].push_back(oneKeystroke(view, end / 2));
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * keysPerPlace * 2);
}

void BM_Keystroke_Ours(benchmark::State &state)
{
    typeInto(0, state);
}

void BM_Keystroke_QTextEdit(benchmark::State &state)
{
    typeInto(1, state);
}

} // namespace

int main(int argc, char **argv)
{
    const bench::ComposerBench run(argc, argv, "composetext");
    if (!run.isReady()) return 1;
    const bench::ComposerWorld &world = run.world();

    ZOEditorDocument *composer = ZODocumentController::sharedDocumentController()->newMessage(world.account);
    composer->setShowsStatus(true);
    ZMessageEditor *ours = composer->textView();
    const QString text = longText();
    composer->replaceCharactersInRange(ZRange(0, 0), text);
    // The attachments, one every so many lines.
    QTextDocument *document = ours->document();
    const int step = document->blockCount() / (attachmentCount + 1);
    for (int i = attachmentCount; i >= 1; --i) {
        const QString path = world.filePath(QStringLiteral("attachment-%1.txt").arg(i));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly)) return 1;
        file.write(QByteArray(1024, 'a'));
        file.close();
        QTextCursor at(document->findBlockByNumber(i * step));
        at.insertText(zak::attachmentString(), zak::textAttachmentWithFileWrapper(ZFileWrapper::fileWrapperWithPath(path)));
    }
    document->clearUndoRedoStacks();
    composer->window()->show();

    QTextEdit bare;
    bare.setPlainText(text);
    bare.resize(composer->window()->size());
    bare.show();
    s_views[0] = ours;
    s_views[1] = &bare;
    // One untimed keystroke on each side first, after the first layout.
    serveUntilIdle();
    oneKeystroke(ours, 0);
    oneKeystroke(&bare, 0);

    bench::registerRounds(rounds, 1,
                          {{"BM_Keystroke_QTextEdit", BM_Keystroke_QTextEdit}, {"BM_Keystroke_Ours", BM_Keystroke_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "QTextEdit";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const bool drawn = composer->statusBar()->statusField()->text().contains(QStringLiteral("Character:"));
    const double ours95 = bench::percentile(s_latencies[0], 0.95), bare95 = bench::percentile(s_latencies[1], 0.95);
    const double ratio = bare95 > 0 ? ours95 / bare95 : 0.0;
    std::printf("Keystroke to idle in 1 MB with %d attachments, p50/p95 in ms: ours %.2f/%.2f, QTextEdit %.2f/%.2f; "
                "p95 ours/QTextEdit %.2f (targets: p95 under %.0f ms, at most %.0f)%s\n",
                attachmentCount, bench::percentile(s_latencies[0], 0.5), ours95, bench::percentile(s_latencies[1], 0.5), bare95,
                ratio, targetP95Ms, targetRatio, drawn ? "" : "; the status line was never drawn");
    composer->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return drawn && ours95 < targetP95Ms && ratio <= targetRatio ? 0 : 1;
}
