// Address completion as the user meets it: 200 queries of 1 to 4 letters
// (names, addr-spec starts, and "@domain" parts) typed after one address,
// from keystroke to candidates (the data source alone: no pop-up), over a
// generated folder of 10,000 vCard files read by the address book and an
// address history of 2,000 entries; beside QCompleter filtering with
// Qt::MatchContains over a QStringListModel of the same addresses, in the
// same run, the sides taking turns round by round. Targets: our p95 under
// 50 ms and at most 2 times QCompleter's p95.
//
// OSTREL_BENCH_CARDS sets the number of cards (default 10,000).
#include "Ostrel/composer/addressing/ZAddressCompletionDataSource.h"
#include "Ostrel/composer/addressing/ZAddressHistory.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "Platform/core/ZUserDefaults.h"
#include "bench/BenchRuns.h"
#include "bench/BenchSupport.h"

#include <QApplication>
#include <QCompleter>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QStringListModel>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Not constant, because main() may replace it from the environment. That has to happen before
// prepare(), which writes this many cards and draws history entries from them.
int cardCount = 10000;
constexpr int historyCount = 2000;
constexpr int queryCount = 200;
constexpr int rounds = 5;

const char *const firstNames[] = {"Ann", "Bob", "Carla", "David", "Eva", "Frank", "Gina", "Hugo", "Ines", "Jon",
                                  "Kim", "Lena", "Marc", "Nora", "Omar", "Pia", "Quinn", "Rosa", "Sven", "Tara"};
const char *const lastNames[] = {"Lee", "Smith", "Meyer", "Okafor", "Rossi", "Tanaka", "Novak", "Silva",
                                 "Berg", "Dubois", "Kowalski", "Haddad", "Jensen", "Ivanova", "Moreau"};
const char *const domains[] = {"example.org", "mail.example.com", "corp.example.net", "uni.example.edu",
                               "shop.example", "dev.example.io"};

// The array length is deduced from the argument, so the index stays within 0 to N-1 whichever list
// is passed.
template <typename T, size_t N> const T &pick(QRandomGenerator &random, const T (&list)[N])
{
    return list[random.bounded(int(N))];
}

// Everything both sides need, built once by prepare(). Members are destroyed in reverse order, so
// the completer goes before its model, and the card folder is removed last.
struct CompletionBench {
    QTemporaryDir cards;
    QStringList addressTexts;
    QStringList queries;
    std::shared_ptr<ZObject> book;
    std::shared_ptr<ZComposeProperty> settings;
    std::shared_ptr<ZAddressHistory> history;
    std::unique_ptr<ZAddressCompletionDataSource> source;
    QStringListModel model;
    QCompleter completer;
    // Milliseconds per query: index 0 is ours, index 1 QCompleter.
    std::vector<double> latencies[2];
};

// Points to the bench object in main(), because benchmark functions take no argument of their own
// for it. Valid from just before prepare() until main() clears it.
CompletionBench *state = nullptr;

// The order matters: the cards must be on disk before the book opens their folder, and the model
// is filled last because the history loop still adds addresses. The fixed seed gives the same data
// on every run with the same number of cards.
void prepare()
{
    QRandomGenerator random(79);
    for (int i = 0; i < cardCount; ++i) {
        const QString first = QString::fromLatin1(pick(random, firstNames));
        const QString last = QString::fromLatin1(pick(random, lastNames));
        const QString email = QStringLiteral("%1.%2%3@%4")
                                  .arg(first.toLower(), last.toLower())
                                  .arg(i)
                                  .arg(QString::fromLatin1(pick(random, domains)));
        // Pads the number to five digits, so card 7 becomes card00007.vcf.
        QFile file(state->cards.filePath(QStringLiteral("card%1.vcf").arg(i, 5, 10, QLatin1Char('0'))));
        if (!file.open(QIODevice::WriteOnly)) qFatal("cannot write the cards");
        // The number goes in first, then last name, first name and address as %2 to %4; FN uses %3
        // before %2 to read "Ann Lee". The file is closed at the end of each pass, so its data is
        // written out before the book is opened.
        file.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:4.0\r\nUID:c%1\r\nN:%2;%3;;;\r\nFN:%3 %2\r\nEMAIL:%4\r\n"
                                  "END:VCARD\r\n")
                       .arg(i)
                       .arg(last, first, email)
                       .toUtf8());
        state->addressTexts << QStringLiteral("%1 %2 <%3>").arg(first, last, email);
    }
    state->book = ABAddressBook::addressBookWithFolder(state->cards.path());

    state->settings = std::make_shared<ZComposeProperty>();
    // Set to the number of entries added below, and before they are added, so the limit leaves
    // room for all of them.
    state->settings->setMaxNumberOfAddressHistory(historyCount);
    double when = 700000000;
    state->history = ZAddressHistory::historyWithFolder(QString(), state->settings, [&when] {
        when += 60;
        return ZDate::withTimeIntervalSinceReferenceDate(when);
    });
    for (int i = 0; i < historyCount; ++i) {
        // Half of them people from the book, half others.
        const QString text = i % 2 ? state->addressTexts[random.bounded(cardCount)]
                                   : QStringLiteral("%1 %2 <h%3@%4>")
                                         .arg(QString::fromLatin1(pick(random, firstNames)),
                                              QString::fromLatin1(pick(random, lastNames)))
                                         .arg(i)
                                         .arg(QString::fromLatin1(pick(random, domains)));
        state->history->addElementsWithAddresses({ZInetAddress::initMailboxWithString(text)});
        // Card addresses are already in the list, so only the new ones are added. With 10,000
        // cards the model ends up with 11,000 strings.
        if (!(i % 2)) state->addressTexts << text;
    }
    state->source = std::make_unique<ZAddressCompletionDataSource>(state->history, state->settings,
                                                                   [] { return state->book; });

    // Length repeats every 4 queries and kind every 3, so each kind meets each length within 12.
    // Query 0 is one letter of a first name, query 1 two letters of a last name in lower case,
    // query 2 "@" plus three letters of a domain.
    for (int i = 0; i < queryCount; ++i) {
        const int letters = 1 + i % 4;
        QString query;
        switch (i % 3) {
        case 0: query = QString::fromLatin1(pick(random, firstNames)).left(letters); break;
        case 1: query = QString::fromLatin1(pick(random, lastNames)).toLower().left(letters); break;
        default: query = QLatin1Char('@') + QString::fromLatin1(pick(random, domains)).left(letters); break;
        }
        state->queries << query;
    }
    state->model.setStringList(state->addressTexts);
    state->completer.setModel(&state->model);
    state->completer.setFilterMode(Qt::MatchContains);
    // Needed because the queries differ in case from the names: last names are typed in lower case
    // but stored with a capital.
    state->completer.setCaseSensitivity(Qt::CaseInsensitive);
}

// Takes a copy, so sorting leaves the caller's samples in order. The index is p times the count,
// rounded down: for 10 values and p = 0.5 it is 5, the sixth smallest. The clamp keeps p = 1
// inside the vector, and no samples give 0.
double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(p * double(values.size())))];
}

void BM_Completion_Ours(benchmark::State &s)
{
    qint64 found = 0;
    for (auto _ : s) {
        for (const QString &query : std::as_const(state->queries)) {
            ZRange range;
            QElapsedTimer clock;
            clock.start();
            // The query follows a finished address and a comma, so the source has to work out
            // which part is being typed. Joining the two strings falls within the timed span.
            const QVariantList candidates = state->source->completionControllerCandidatesForString(
                nullptr, QStringLiteral("ann@example.org, ") + query, &range);
            // The clock is read before push_back runs, so growth of the vector is not counted.
            state->latencies[0].push_back(double(clock.nsecsElapsed()) / 1e6);
            found += candidates.size();
        }
    }
    s.SetItemsProcessed(int64_t(s.iterations()) * queryCount);
    // Average number of candidates for one pass over all queries, which shows whether the two
    // sides found comparable amounts.
    s.counters["candidates"] = double(found) / double(s.iterations());
}

void BM_Completion_QCompleter(benchmark::State &s)
{
    qint64 found = 0;
    for (auto _ : s) {
        for (const QString &query : std::as_const(state->queries)) {
            QElapsedTimer clock;
            clock.start();
            state->completer.setCompletionPrefix(query);
            // Asking for the count makes QCompleter find all matches, not just the first few;
            // without it the timing would leave out much of the filtering.
            found += state->completer.completionCount();
            state->latencies[1].push_back(double(clock.nsecsElapsed()) / 1e6);
        }
    }
    s.SetItemsProcessed(int64_t(s.iterations()) * queryCount);
    s.counters["candidates"] = double(found) / double(s.iterations());
}

} // namespace

int main(int argc, char **argv)
{
    // Must come before QApplication, which picks its platform plugin when constructed. A value
    // already set by the user is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    // An unset, non-numeric, zero or negative value leaves the default in place.
    if (const int n = qEnvironmentVariableIntValue("OSTREL_BENCH_CARDS"); n > 0) cardCount = n;
    // Installed before prepare() creates the settings, the history and the book, so anything they
    // read from the standard defaults comes from this new object.
    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    // Created after the application, so its completer and model are destroyed before the
    // application is.
    CompletionBench bench;
    state = &bench;
    QElapsedTimer setup;
    setup.start();
    prepare();
    std::printf("%d cards, %d history entries, %d queries; ready in %.0f ms\n", cardCount, historyCount, queryCount,
                double(setup.elapsed()));

    bench::registerRounds(rounds, 1,
                          {{"BM_Completion_QCompleter", BM_Completion_QCompleter},
                           {"BM_Completion_Ours", BM_Completion_Ours}});
    bench::RatioReporter reporter;
    reporter.rival = "QCompleter";
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours95 = percentile(bench.latencies[0], 0.95), theirs95 = percentile(bench.latencies[1], 0.95);
    // The targets are only printed; the exit code stays 0 even when one is missed. The ratio shows
    // as 0 if QCompleter has no samples, for example when a filter left it out.
    std::printf("keystroke to candidates, p50/p95 in ms: ours %.2f/%.2f, QCompleter %.2f/%.2f; p95 ours/QCompleter "
                "%.2f (targets: p95 under 50 ms, at most 2)\n",
                percentile(bench.latencies[0], 0.5), ours95, percentile(bench.latencies[1], 0.5), theirs95,
                theirs95 > 0 ? ours95 / theirs95 : 0.0);
    // Cleared before bench goes out of scope, so the pointer never refers to a destroyed object.
    state = nullptr;
    return 0;
}
