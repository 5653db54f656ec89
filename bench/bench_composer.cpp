// New Message as the user meets it: from the action to a shown composer
// window with the caret in To (the document controller making the composer,
// its header view, sender controls and text, the frame and cascade, the
// window shown and its events served), 100 times a round, each composer
// closed before the next; beside a bare QMainWindow built and shown with the
// same widgets (five labelled line edits, a line, three filled combo boxes,
// a text edit) and focus put into its first field, in the same run, the
// sides taking turns round by round. Offscreen; one POP3 account (never
// connected) in a temporary data folder. Targets: our p95 under 100 ms and
// at most 2 times the bare window's p95.
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "bench/BenchComposer.h"
#include "bench/BenchRuns.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFormLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QTextEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdio>

namespace {

constexpr int composersPerRound = 100;
constexpr int rounds = 5;
constexpr double targetRatio = 2;
constexpr double targetP95Ms = 100;

std::vector<double> s_latencies[2];
bool s_caretMissed = false;

// Serves the loop until the widget has the caret (or a generous limit).
void serveUntilFocused(QWidget *widget)
{
    QElapsedTimer limit;
    limit.start();
    while (QApplication::focusWidget() != widget && limit.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    if (QApplication::focusWidget() != widget) s_caretMissed = true;
}

// One composer to the caret in To, closed afterwards; the milliseconds.
double oneComposer()
{
    QElapsedTimer clock;
    clock.start();
    ZOEditorDocument *composer = ZODocumentController::sharedDocumentController()->newMessage(nullptr);
    composer->window()->activateWindow();
    QApplication::setActiveWindow(composer->window());
    serveUntilFocused(composer->headerView()->fieldForHeaderWithTag(OSTHeaderView::ToTag));
    const double elapsed = double(clock.nsecsElapsed()) / 1e6;
    composer->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return elapsed;
}

// The bare window alike.
double oneBareWindow()
{
            QElapsedTimer clock;
            clock.start();
            auto *window = new QMainWindow;
            auto *central = new QWidget(window);
            auto *column = new QVBoxLayout(central);
            auto *form = new QFormLayout;
            QLineEdit *first = nullptr;
            for (const char *name : {"To:", "Cc:", "Bcc:", "Reply-To:", "Subject:"}) {
                auto *field = new QLineEdit(central);
                if (!first) first = field;
                form->addRow(QString::fromLatin1(name), field);
            }
            column->addLayout(form);
            auto *line = new QFrame(central);
            line->setFrameShape(QFrame::HLine);
            column->addWidget(line);
            auto *senders = new QHBoxLayout;
            for (const char *label : {"Account:", "From:", "Signature:"}) {
                senders->addWidget(new QLabel(QString::fromLatin1(label), central));
                auto *popUp = new QComboBox(central);
                popUp->addItem(QStringLiteral("Home"));
                senders->addWidget(popUp, 1);
            }
            column->addLayout(senders);
            column->addWidget(new QTextEdit(central), 1);
            window->setCentralWidget(central);
            window->setGeometry(100, 100, 640, 560);
            window->show();
            window->activateWindow();
            QApplication::setActiveWindow(window);
            first->setFocus();
            serveUntilFocused(first);
            const double elapsed = double(clock.nsecsElapsed()) / 1e6;
            window->close();
            delete window;
            return elapsed;
}

void BM_NewMessage_Ours(benchmark::State &state)
{
    for (auto _ : state)
        for (int i = 0; i < composersPerRound; ++i)
            s_latencies[0].push_back(oneComposer());
    state.SetItemsProcessed(int64_t(state.iterations()) * composersPerRound);
}

void BM_NewMessage_QMainWindow(benchmark::State &state)
{
    for (auto _ : state)
        for (int i = 0; i < composersPerRound; ++i)
            s_latencies[1].push_back(oneBareWindow());
    state.SetItemsProcessed(int64_t(state.iterations()) * composersPerRound);
}

} // namespace

int main(int argc, char **argv)
{
    const bench::ComposerBench run(argc, argv, "composer");
    if (!run.isReady()) return 1;
    // One untimed window on each side first: fonts and styles load once.
    oneComposer();
    oneBareWindow();
    bench::registerRounds(rounds, 1,
                          {{"BM_NewMessage_QMainWindow", BM_NewMessage_QMainWindow},
                           {"BM_NewMessage_Ours", BM_NewMessage_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "QMainWindow";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double ours95 = bench::percentile(s_latencies[0], 0.95), bare95 = bench::percentile(s_latencies[1], 0.95);
    const double ratio = bare95 > 0 ? ours95 / bare95 : 0.0;
    std::printf("New Message to the caret in To, p50/p95 in ms: ours %.2f/%.2f, QMainWindow %.2f/%.2f; p95 "
                "ours/QMainWindow %.2f (targets: p95 under %.0f ms, at most %.0f)%s\n",
                bench::percentile(s_latencies[0], 0.5), ours95, bench::percentile(s_latencies[1], 0.5), bare95, ratio, targetP95Ms,
                targetRatio, s_caretMissed ? "; the caret was not in To every time" : "");
    return !s_caretMissed && ours95 < targetP95Ms && ratio <= targetRatio ? 0 : 1;
}
