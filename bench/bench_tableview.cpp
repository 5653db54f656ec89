// A message list of 100,000 rows: a ZTableView over a table model of that
// many messages (subject, sender, date, size, five columns with the flags),
// painted by the offscreen platform, with alternating rows and a per-row
// background hook as the message list uses them (every seventh row carries
// a label colour). Measures the time from making the view to the end of its
// first paint, then scrolls from the top to the bottom one page at a time,
// timing each page from the scroll to the end of its paint, and reports the
// slowest and the median page and the peak memory of the process.
// Targets: first paint under 100 ms, every page under 16 ms.

#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewDelegate.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int messageCount = 100000;
constexpr QSize windowSize(1000, 800);

struct Message {
    QString subject;
    QString sender;
    QDateTime date;
    qint64 size;
    QString flags;
};

class MessageModel : public QAbstractTableModel {
public:
    MessageModel()
    {
        std::mt19937 random(1729);
        const auto pick = [&](int n) { return int(random() % unsigned(n)); };
        static const char *const words[] = {"Re:", "meeting", "invoice", "quarterly", "report", "lunch", "draft",
                                            "release", "notes", "question", "about", "the", "new", "budget"};
        static const char *const names[] = {"Ann Lee", "Bob Smith", "Carla Okafor", "Dieter Nguyen",
                                            "Eve Schmidt", "Frank Rossi", "Grace Kowalski"};
        const QDateTime start(QDate(2020, 1, 1), QTime(8, 0));
        m_messages.reserve(messageCount);
        for (int i = 0; i < messageCount; ++i) {
            QStringList subject;
            for (int w = 0, n = 3 + pick(6); w < n; ++w)
                subject << QString::fromLatin1(words[pick(14)]);
            m_messages.push_back({subject.join(QLatin1Char(' ')), QString::fromLatin1(names[pick(7)]),
                                  start.addSecs(qint64(i) * 900), 1000 + pick(200000),
                                  pick(3) == 0 ? QStringLiteral("Unread") : QString()});
        }
    }
    int rowCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : messageCount; }
    int columnCount(const QModelIndex &parent) const override { return parent.isValid() ? 0 : 5; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        const Message &m = m_messages[size_t(index.row())];
        switch (index.column()) {
        case 0: return m.flags;
        case 1: return m.subject;
        case 2: return m.sender;
        case 3: return QLocale::c().toString(m.date, QStringLiteral("yyyy-MM-dd HH:mm"));
        default: return QString::number(m.size / 1024) + QStringLiteral(" KB");
        }
    }

private:
    std::vector<Message> m_messages;
};

class LabelColours : public QObject, public ZTableViewDrawBackgroundForRow {
public:
    void tableViewDrawBackgroundForRow(ZTableView *view, QPainter *painter, qint64 row, const QRect &clip) override
    {
        if (row % 7 == 0)
            painter->fillRect(QRect(0, view->rowViewportPosition(int(row)), clip.width(), view->rowHeight(int(row)))
                                  .intersected(clip),
                              QColor(255, 230, 200));
    }
};

// Tells when a paint of the rows has ended.
class TimedTable : public ZTableView {
public:
    bool painted = false;

protected:
    void paintEvent(QPaintEvent *event) override
    {
        ZTableView::paintEvent(event);
        painted = true;
    }
};

MessageModel &model()
{
    static MessageModel messages;
    return messages;
}

std::unique_ptr<TimedTable> makeTable(LabelColours &colours)
{
    auto view = std::make_unique<TimedTable>();
    view->setModel(&model());
    view->setUsesAlternatingRowBackgroundColors(true);
    view->setDelegate(&colours);
    view->setColumnWidth(0, 60);
    view->setColumnWidth(1, 420);
    view->setColumnWidth(2, 180);
    view->setColumnWidth(3, 150);
    view->resize(windowSize);
    return view;
}

// Spins the event loop until the rows have been painted since the flag was
// cleared.
void waitForPaint(TimedTable &view)
{
    while (!view.painted)
        QCoreApplication::processEvents(QEventLoop::AllEvents);
}

double peakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_TableFirstPaint(benchmark::State &state)
{
    LabelColours colours;
    model();
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        auto view = makeTable(colours);
        view->show();
        waitForPaint(*view);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
    }
    state.counters["peak_MB"] = peakMegabytes();
}

void BM_TableScrollByPages(benchmark::State &state)
{
    LabelColours colours;
    auto view = makeTable(colours);
    view->show();
    waitForPaint(*view);
    std::vector<double> pages;
    for (auto _ : state) {
        pages.clear();
        QScrollBar *bar = view->verticalScrollBar();
        view->painted = false;
        bar->setValue(0);
        view->viewport()->update();
        waitForPaint(*view);
        double total = 0;
        while (bar->value() < bar->maximum()) {
            QElapsedTimer timer;
            timer.start();
            view->painted = false;
            bar->setValue(bar->value() + bar->pageStep());
            waitForPaint(*view);
            const double ms = double(timer.nsecsElapsed()) / 1e6;
            pages.push_back(ms);
            total += ms;
        }
        state.SetIterationTime(total / 1e3);
    }
    std::vector<double> sorted = pages;
    std::sort(sorted.begin(), sorted.end());
    state.counters["pages"] = double(pages.size());
    state.counters["rows_per_page"] = double(view->verticalScrollBar()->pageStep());
    state.counters["median_page_ms"] = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    state.counters["p99_page_ms"] = sorted.empty() ? 0 : sorted[sorted.size() * 99 / 100];
    state.counters["max_page_ms"] = sorted.empty() ? 0 : sorted.back();
    state.counters["peak_MB"] = peakMegabytes();
}

} // namespace

BENCHMARK(BM_TableFirstPaint)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_TableScrollByPages)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char **argv)
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    QElapsedTimer timer;
    timer.start();
    model();
    std::printf("%d messages made in %lld ms\n", messageCount, static_cast<long long>(timer.elapsed()));
    benchmark::RunSpecifiedBenchmarks();
    std::printf("peak memory of the process: %.1f MB\n", peakMegabytes());
    benchmark::Shutdown();
    return 0;
}
