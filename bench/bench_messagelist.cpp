// The message list on a local folder of 100,000 messages (seeded: list tags,
// reply prefixes, 30% replies to an earlier message), threaded and sorted by
// date: the time from choosing the folder to the end of the first paint of
// its rows, then the list paged from the top one screen at a time, beside a
// plain QTableView over a plain table model of the same folder, whose clock
// holds the same store read (the folder opened, every message's Subject,
// From and Date read) and a date sort. Ours also re-sorts (newest first) and
// switches threads off, each timed to the end of its paint. Offscreen; the
// sides take turns, and the ratio is taken from their medians.
// Targets: first screen at most 1.3 times the plain view's and under 1 s;
// median page no slower than its; re-sort and thread switch under 300 ms.
#include "BenchRuns.h"
#include "BenchSupport.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Platform/core/ZURL.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHeaderView>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <random>

namespace {

constexpr int messageCount = 100000;
constexpr int rounds = 5;
constexpr int pages = 30;
constexpr QSize windowSize(1000, 700);

QByteArray messageBytes(int i, std::mt19937 &random)
{
    const auto pick = [&](int n) { return int(random() % unsigned(n)); };
    static const char *const words[] = {"meeting", "invoice", "quarterly", "report", "lunch",  "draft",
                                        "release", "notes",   "question",  "budget", "plan", "review"};
    static const char *const tags[] = {"[dev] ", "[users] ", "(announce) ", "", "", ""};
    static const char *const names[] = {"Ann Lee <ann@example.org>", "bob@example.org",
                                        "Carla Okafor <carla@example.net>", "\"Nguyen, Dieter\" <dn@x.de>"};
    QByteArray subject = tags[pick(6)];
    QByteArray headers;
    if (i > 0 && pick(10) < 3) {
        const int parent = i - 1 - pick(std::min(i, 500));
        subject += "Re: ";
        headers += "In-Reply-To: <m" + QByteArray::number(parent) + "@bench>\r\n";
    }
    for (int w = 0, n = 2 + pick(4); w < n; ++w)
        subject += QByteArray(w ? " " : "") + words[pick(12)];
    const qint64 seconds = 1577836800 + qint64(i) * 600 + pick(3600);
    return headers + "Message-ID: <m" + QByteArray::number(i) + "@bench>\r\nSubject: " + subject
           + "\r\nFrom: " + names[pick(4)] + "\r\nTo: me@example.org\r\nDate: "
           + QDateTime::fromSecsSinceEpoch(seconds, QTimeZone::utc()).toString(Qt::RFC2822Date).toLatin1()
           + "\r\n\r\nBody of message " + QByteArray::number(i) + "\r\n";
}

// The folder "Inbox" (Folder 0) with its messages, a valid index and the
// list's settings: threaded, by date.
void writeStore(const QString &root)
{
    const QString folder = root + "/Folder 0";
    const QString messages = folder + "/Message";
    QDir().mkpath(messages);
    auto property = ZFolderProperty::propertyWithDirectoryPath(folder);
    property->setProperty(QStringLiteral("Inbox"), QStringLiteral("Name"));
    property->setProperty(QStringLiteral("Date"), QStringLiteral("SortID"));
    property->setProperty(true, QStringLiteral("Thread"));
    property->synchronize();
    ZFolderProperty::removeProperty(property);
    ZIndexElements elements;
    elements.reserve(messageCount);
    const auto directory = ZFile::fileWithPath(messages);
    std::mt19937 random(4711);
    for (int i = 0; i < messageCount; ++i) {
        const QString name = "1700000000.1_" + QString::number(i);
        QFile file(messages + "/" + name);
        if (!file.open(QIODevice::WriteOnly))
            std::abort();
        file.write(messageBytes(i, random));
        file.close();
        elements.append(ZIndexElement::elementWithFile(*ZFile::fileWithParentFile(directory.get(), name)));
    }
    if (!ZMessageIndex::synchronizeElements(elements, messages + "/MessageIndexArchive"))
        std::abort();
    zlocal::setModificationTimeIntervalSince1970(
        messages, zlocal::modificationTimeIntervalSince1970(messages + "/MessageIndexArchive") - 1);
}

const QString &storeRoot()
{
    static QTemporaryDir temporary;
    static const QString root = [] {
        bench::inChildProcess([] { writeStore(temporary.path()); });
        return temporary.path();
    }();
    return root;
}

std::shared_ptr<ZFolder> inbox()
{
    auto store = ZLocalStore::storeWithSession(nullptr, ZURL::fileURLWithPath(storeRoot()));
    store->connect();
    return store->folderForName(QStringLiteral("Inbox"));
}

void serveUntil(const std::function<bool()> &done)
{
    QElapsedTimer limit;
    limit.start();
    while (!done()) {
        if (limit.elapsed() > 120000) {
            std::fprintf(stderr, "the list did not finish loading in 120 s\n");
            std::abort();
        }
        QEventLoop loop;
        QTimer::singleShot(1, &loop, &QEventLoop::quit);
        loop.exec();
    }
}

double milliseconds(const QElapsedTimer &clock)
{
    return double(clock.nsecsElapsed()) / 1e6;
}

// Pages down from the top, each page timed to the end of its paint.
void page(QAbstractItemView &view, std::vector<double> &times)
{
    QScrollBar *bar = view.verticalScrollBar();
    bar->setValue(0);
    view.viewport()->repaint();
    QElapsedTimer clock;
    for (int i = 0; i < pages; ++i) {
        clock.start();
        bar->setValue(bar->value() + bar->pageStep());
        view.viewport()->repaint();
        times.push_back(milliseconds(clock));
    }
}

struct Times {
    std::vector<double> first, pages, resort, unthread;
} ours, plain;

void BM_MessageList_Ours(benchmark::State &state)
{
    for (auto _ : state) {
        const std::shared_ptr<ZFolder> folder = inbox();
        ZMessageTableController list;
        QWidget window;
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(list.view());
        window.resize(windowSize);
        window.show();
        QCoreApplication::processEvents(); // shown and exposed before the clock
        QElapsedTimer clock;
        clock.start();
        list.setFolders(ZFolderList{folder});
        serveUntil([&] { return !list.isLoading(); });
        QCoreApplication::processEvents(); // as the plain side: its layout done, the scroll bar shown
        list.messageTable()->viewport()->repaint();
        ours.first.push_back(milliseconds(clock));
        if (list.sortedMessages().size() != messageCount || !list.usesThread())
            std::abort();
        page(*list.messageTable(), ours.pages);
        clock.restart();
        list.setDescending(true);
        list.messageTable()->viewport()->repaint();
        ours.resort.push_back(milliseconds(clock));
        clock.restart();
        list.setUsesThread(false);
        list.messageTable()->viewport()->repaint();
        ours.unthread.push_back(milliseconds(clock));
        list.setFolders(std::nullopt);
    }
}

// A plain table of the folder: subject, sender, date.
class PlainModel : public QAbstractTableModel {
public:
    struct Row {
        QString subject, from;
        double date;
    };
    std::vector<Row> rows;
    int rowCount(const QModelIndex &parent = QModelIndex()) const override
    {
        return parent.isValid() ? 0 : int(rows.size());
    }
    int columnCount(const QModelIndex &parent = QModelIndex()) const override { return parent.isValid() ? 0 : 3; }
    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role != Qt::DisplayRole)
            return QVariant();
        const Row &row = rows[size_t(index.row())];
        switch (index.column()) {
        case 0: return row.subject;
        case 1: return row.from;
        default: return QDateTime::fromSecsSinceEpoch(qint64(row.date)).toString(Qt::ISODate);
        }
    }
    void setRows(std::vector<Row> taken)
    {
        beginResetModel();
        rows = std::move(taken);
        endResetModel();
    }
};

void BM_MessageList_PlainTableView(benchmark::State &state)
{
    for (auto _ : state) {
        PlainModel model;
        QTableView view;
        view.setModel(&model);
        view.setSelectionBehavior(QAbstractItemView::SelectRows);
        view.verticalHeader()->hide();
        view.resize(windowSize);
        view.show();
        QCoreApplication::processEvents();
        QElapsedTimer clock;
        clock.start();
        const std::shared_ptr<ZFolder> folder = inbox();
        folder->openWithMode(ZFolder::ReadOnly);
        std::vector<PlainModel::Row> rows;
        rows.reserve(messageCount);
        for (const auto &message : folder->messages()) {
            double seconds = 0;
            message->getSentTimeIntervalSince1970(&seconds, nullptr);
            rows.push_back({message->subject(), QString::fromUtf8(message->headerForName(QStringLiteral("From"))),
                            seconds});
        }
        std::stable_sort(rows.begin(), rows.end(),
                         [](const PlainModel::Row &a, const PlainModel::Row &b) { return a.date < b.date; });
        model.setRows(std::move(rows));
        view.doItemsLayout(); // as the list does after its reset
        // Its scroll bar shown, as ours is after its load, and painted with
        // each page as ours is.
        QCoreApplication::processEvents();
        view.viewport()->repaint();
        plain.first.push_back(milliseconds(clock));
        page(view, plain.pages);
        folder->close(false);
    }
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // The list's settings holders read and write the user defaults: keep
    // them out of the user's own.
    QTemporaryDir settings;
    qputenv("XDG_CONFIG_HOME", settings.path().toLocal8Bit());
    QApplication application(argc, argv);
    // Job ends come back to the main thread through its job center.
    ZMainThreadJobCenter::prepareForMainThreadCenter();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    storeRoot();
    std::printf("%d messages, peak resident before the runs %.1f MB\n", messageCount, bench::peakMegabytes());
    bench::registerRounds(rounds, 1,
                          {{"BM_MessageList_PlainTableView", BM_MessageList_PlainTableView},
                           {"BM_MessageList_Ours", BM_MessageList_Ours}});
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double first = bench::median(ours.first), plainFirst = bench::median(plain.first);
    if (plainFirst > 0)
        std::printf("first screen (median of %d): ours %.0f ms, plain table %.0f ms, ratio %.2f (target at most "
                    "1.3, and under 1000 ms)\n",
                    rounds, first, plainFirst, first / plainFirst);
    std::printf("page (median of %zu): ours %.2f ms, plain table %.2f ms (target no slower)\n", ours.pages.size(),
                bench::median(ours.pages), bench::median(plain.pages));
    std::printf("re-sort newest first %.0f ms, threads off %.0f ms (medians; target under 300 ms)\n",
                bench::median(ours.resort), bench::median(ours.unthread));
    std::printf("peak resident of the process: %.1f MB\n", bench::peakMegabytes());
    benchmark::Shutdown();
    return 0;
}
