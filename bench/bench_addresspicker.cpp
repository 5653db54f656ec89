// The address picker's search over a folder of 10,000 generated cards (one
// to three addresses each), All selected: from the search timer firing to
// the right list filled and expanded, beside a QSortFilterProxyModel with a
// case-insensitive contains filter over a QStandardItemModel of the same
// cards (one row per card, its addresses as children) shown in a tree view,
// expanded the same way, in alternating rounds of the same queries.
//
// OSTREL_BENCH_CARDS sets the number of cards (default 10,000).
#include "Platform/core/ZUserDefaults.h"
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/panels/ZABAddressPicker.h"
#include "PlugIns/ZAddressBook/panels/ZABPickerModels.h"
#include "bench/BenchRuns.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QTreeView>
#include <algorithm>
#include <cstdio>

namespace {

// Times how long a query takes to become a filled, expanded list, in the picker and in a plain Qt
// proxy model. prepare() fills the one PickerBench that state points to: in a single pass it
// writes each card to disk for the book and adds the same person to the item model, so both sides
// search equal data. The benchmarks append milliseconds to latencies, from which main prints
// percentiles. main has to set state before prepare() and the runs.
int cardCount = 10000;
constexpr int rounds = 5;

const char *const firstNames[] = {"Anna", "Bob", "Chloé", "Dmitri", "Emma", "Farid", "Grete", "Hiro", "Ines", "Jonas"};
const char *const lastNames[] = {"Smith", "Müller", "Yamada", "Okafor", "García", "Novak", "Lindqvist", "Rossi"};
const char *const domains[] = {"example.org", "mail.example.com", "work.example.net"};
// Broad and narrow, a miss, and one that matches only some lines of a card.
const QStringList queries{"anna", "smith", "o", "mail.example", "jonas.12", "nobody-here", "müller", "work"};

// Index 0 of the arrays is our side, 1 the proxy. Members are destroyed in reverse order, so the
// view goes before the proxy and the proxy before its items. picker is not owned; main deletes it.
struct PickerBench {
    QTemporaryDir dir;
    std::shared_ptr<ABAddressBook> book;
    ZABAddressPicker *picker = nullptr;
    QStandardItemModel items;
    QSortFilterProxyModel proxy;
    QTreeView view;
    std::vector<double> latencies[2];
    qint64 shown[2] = {0, 0};
};
// A pointer, because the struct holds a QTreeView and a widget cannot be made before the
// QApplication in main.
PickerBench *state = nullptr;

void prepare()
{
    QRandomGenerator random(87);
    for (int n = 0; n < cardCount; ++n) {
        const QByteArray first = firstNames[random.bounded(int(std::size(firstNames)))];
        const QByteArray last = lastNames[random.bounded(int(std::size(lastNames)))];
        QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:person-" + QByteArray::number(n) + "\r\nFN:" + first + ' '
                          + last + "\r\nN:" + last + ';' + first + ";;;\r\n";
        auto *row = new QStandardItem(QString::fromUtf8(first + ' ' + last));
        const int addresses = 1 + random.bounded(3);
        for (int i = 0; i < addresses; ++i) {
            const QByteArray address = first.toLower() + '.' + QByteArray::number(n) + '@' + domains[i];
            card += QByteArray("EMAIL;TYPE=") + (i == 0 ? "work" : "home") + ":" + address + "\r\n";
            row->appendRow({new QStandardItem(i == 0 ? "work" : "home"), new QStandardItem(QString::fromUtf8(address))});
        }
        card += "END:VCARD\r\n";
        QFile file(state->dir.filePath(QStringLiteral("p%1.vcf").arg(n)));
        // Each file closes as its pass ends, so the cards are complete on disk when the book reads
        // the folder below.
        if (!file.open(QIODevice::WriteOnly) || file.write(card) != card.size())
            std::abort();
        state->items.appendRow(row);
    }
    state->book = ABAddressBook::addressBookWithFolder(state->dir.path());
    state->picker = ZABAddressPicker::sharedAddressPicker();
    state->picker->setAddressBook(state->book);
    state->picker->window()->show();

    state->proxy.setSourceModel(&state->items);
    state->proxy.setFilterCaseSensitivity(Qt::CaseInsensitive);
    // -1 filters on all columns; the addresses stand in the second column of the child rows.
    state->proxy.setFilterKeyColumn(-1);
    // Keeps a card when one of its children matches: jonas.12 occurs just in addresses, so without
    // this no top row would pass. For smith, found just in names, the row stays and its children
    // are filtered out.
    state->proxy.setRecursiveFilteringEnabled(true);
    state->view.setModel(&state->proxy);
    state->view.show();
}

void BM_PickerSearch_Ours(benchmark::State &s)
{
    for (auto _ : s) {
        for (const QString &query : queries) {
            {
                // Keeps the field's signals in while the text is set, so nothing connected to it
                // starts a search of its own; the block ends before the clock starts.
                const QSignalBlocker quiet(state->picker->searchTextField());
                state->picker->searchTextField()->setText(query);
            }
            QElapsedTimer clock;
            clock.start();
            // Called directly, so the timer's delay is not in the figure.
            state->picker->timerTicked();
            state->latencies[0].push_back(double(clock.nsecsElapsed()) / 1e6);
            state->shown[0] += state->picker->addressModel()->rowCount();
        }
    }
    s.SetItemsProcessed(int64_t(s.iterations()) * queries.size());
}

void BM_PickerSearch_QSortFilterProxyModel(benchmark::State &s)
{
    for (auto _ : s) {
        for (const QString &query : queries) {
            QElapsedTimer clock;
            clock.start();
            // Taken as plain text, so the dot in jonas.12 matches a dot and nothing else.
            state->proxy.setFilterFixedString(query);
            // Rows that return to the filtered model come back collapsed, so expanding belongs to
            // every search.
            state->view.expandAll();
            state->latencies[1].push_back(double(clock.nsecsElapsed()) / 1e6);
            state->shown[1] += state->proxy.rowCount();
        }
    }
    s.SetItemsProcessed(int64_t(s.iterations()) * queries.size());
}

// Picks one value by rank, without averaging. Forty values, from five rounds of eight queries,
// give index 20 for 0.5 and index 38 for 0.95; the min keeps a p of 1 in range.
double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

} // namespace

int main(int argc, char **argv)
{
    // Has to come before the QApplication is constructed, as that picks the platform. A value
    // already in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // Unset, zero, negative or unreadable values keep the default.
    if (const int n = qEnvironmentVariableIntValue("OSTREL_BENCH_CARDS"); n > 0)
        cardCount = n;
    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    // Declared after the application, so its view is destroyed while the application still exists.
    PickerBench bench;
    state = &bench;
    QElapsedTimer setup;
    setup.start();
    prepare();
    std::printf("%d cards, %lld queries; ready in %.0f ms\n", cardCount, qlonglong(queries.size()),
                double(setup.elapsed()));

    // The local bench does not hide the namespace, since a name before :: is looked up among
    // namespaces and types only.
    bench::registerRounds(rounds, 1,
                          {{"BM_PickerSearch_QSortFilterProxyModel", BM_PickerSearch_QSortFilterProxyModel},
                           {"BM_PickerSearch_Ours", BM_PickerSearch_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "QSortFilterProxyModel";
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = percentile(bench.latencies[0], 0.5), theirs = percentile(bench.latencies[1], 0.5);
    const double ours95 = percentile(bench.latencies[0], 0.95), theirs95 = percentile(bench.latencies[1], 0.95);
    std::printf("search to filled list, p50/p95 in ms: ours %.2f/%.2f, QSortFilterProxyModel %.2f/%.2f; "
                "p50 ours/QSortFilterProxyModel %.2f (targets: under 100 ms, at most 1.5)\n",
                ours, ours95, theirs, theirs95, theirs > 0 ? ours / theirs : 0.0);
    // Deleted while the application and the struct holding the book still exist; both go when main
    // returns.
    ZABAddressPicker::deleteSharedAddressPicker();
    state = nullptr;
    return 0;
}
