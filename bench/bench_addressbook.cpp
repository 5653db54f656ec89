// The address book on a folder of 10,000 generated vCard 4.0 files (people
// with one to three addresses, and groups of them): our book reading the
// folder (every file read and parsed, records made, members resolved, the
// address index built) beside belcard reading and parsing the same files
// (each card's full name and addresses walked), in alternating rounds;
// then searches on our side, by address prefix and by exact address.
//
// OSTREL_BENCH_CARDS sets the number of cards (default 10,000).
#include "PlugIns/ZAddressBook/book/ABAddressBook.h"
#include "PlugIns/ZAddressBook/book/ABGroup.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "PlugIns/ZAddressBook/book/ABSearchElement.h"
#include "bench/BenchRuns.h"
#include "bench/BenchSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <cstdio>
#include <fstream>
#include <sstream>

#ifdef OSTREL_HAVE_BELCARD
#include <belcard/belcard.hpp>
#include <belcard/belcard_parser.hpp>
#endif

namespace {

// Times loading a folder of vCards into an address book against parsing the same files, then times
// searches in the loaded book. main settles cardCount first, since the writer, the rates and the
// searches depend on it, then has the cards written and runs the sides in turn. The timed
// functions append milliseconds to samples, one vector per side, and main takes its medians from
// there, not from the library's table. Writer and readers get the same path from folder().
int cardCount = 10000;
constexpr int rounds = 5;
constexpr int groupSize = 25;
constexpr int searches = 200;

enum Side { Ours, Rival };
std::vector<double> samples[2];
double ourPeakMB = 0;

const char *const firstNames[] = {"Anna", "Bob", "Chloé", "Dmitri", "Emma", "Farid", "Grete", "Hiro", "Ines", "Jonas"};
const char *const lastNames[] = {"Smith", "Müller", "Yamada", "Okafor", "García", "Novak", "Lindqvist", "Rossi"};
const char *const domains[] = {"example.org", "mail.example.com", "work.example.net"};

QString folder()
{
    static QTemporaryDir *const dir = new QTemporaryDir;
    return dir->path();
}

QByteArray personCard(int n, QRandomGenerator &random)
{
    const QByteArray first = firstNames[random.bounded(int(std::size(firstNames)))];
    const QByteArray last = lastNames[random.bounded(int(std::size(lastNames)))];
    QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:person-" + QByteArray::number(n) + "\r\nFN:" + first
                      + ' ' + last + "\r\nN:" + last + ';' + first + ";;;\r\n";
    const int addresses = 1 + random.bounded(3);
    for (int i = 0; i < addresses; ++i)
        card += QByteArray("EMAIL;TYPE=") + (i == 0 ? "work" : "home") + ":" + first.toLower() + '.'
                + QByteArray::number(n) + '.' + QByteArray::number(i) + '@' + domains[i] + "\r\n";
    card += "TEL;TYPE=cell:+49 30 " + QByteArray::number(1000000 + n) + "\r\n";
    if (n % 3 == 0)
        card += "ORG:Example Works;Sales\r\nNOTE:Met at the fair\\, talked about the order.\r\n";
    return card + "END:VCARD\r\n";
}

QByteArray groupCard(int g)
{
    QByteArray card = "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:group-" + QByteArray::number(g)
                      + "\r\nKIND:group\r\nFN:Group " + QByteArray::number(g) + "\r\n";
    // Members are consecutive numbers, so no person is named by two groups: group 4 names
    // person-100 to person-124.
    for (int m = 0; m < groupSize; ++m)
        card += "MEMBER:urn:uuid:person-" + QByteArray::number(g * groupSize + m) + "\r\n";
    return card + "END:VCARD\r\n";
}

// Written by a child process, so our peak memory is the book's alone.
void writeFolder()
{
    const QString path = folder(); // made here, so that both processes write and read one folder
    bench::inChildProcess([path] {
        // A fixed seed, so runs with the same cardCount write the same cards.
        QRandomGenerator random(20261217);
        const int groups = cardCount / 100;
        for (int n = 0; n < cardCount; ++n) {
            const bool isGroup = n < groups;
            // Zero-padded to five digits, so up to 100,000 files sort by name in card order:
            // card-00099.vcf comes before card-00100.vcf.
            QFile file(path + QStringLiteral("/card-%1.vcf").arg(n, 5, 10, QLatin1Char('0')));
            // The file closes, and so is flushed, at the end of each pass; the child leaves by
            // _exit, which would not do it. An abort here reaches the parent as a failed child,
            // and it aborts too.
            if (!file.open(QIODevice::WriteOnly)
                || file.write(isGroup ? groupCard(n) : personCard(n, random)) < 0)
                std::abort();
        }
    });
}

qint64 ourAddresses(const ABAddressBook &book)
{
    qint64 count = 0;
    for (const auto &person : book.people())
        count += person->emailValues().count();
    return count;
}

void BM_AddressBook_Ours(benchmark::State &state)
{
    qint64 addresses = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        const auto book = ABAddressBook::addressBookWithFolder(folder());
        addresses = ourAddresses(*book);
        // Read while book is still held, so releasing it counts in the library's own time but not
        // in the sample.
        samples[Ours].push_back(double(clock.nsecsElapsed()) / 1e6);
        // Peak memory never falls, so it is taken once, after the first load. This side is
        // registered first; a later reading would include what belcard had used.
        if (ourPeakMB == 0)
            ourPeakMB = bench::peakMegabytes();
    }
    state.counters["addresses"] = double(addresses);
    state.SetItemsProcessed(state.iterations() * cardCount);
}

#ifdef OSTREL_HAVE_BELCARD
void BM_AddressBook_belcard(benchmark::State &state)
{
    const auto parser = belcard::BelCardParser::getInstance();
    qint64 addresses = 0;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        addresses = 0;
        for (const QString &name : QDir(folder()).entryList({QStringLiteral("*.vcf")}, QDir::Files, QDir::Name)) {
            std::ifstream in(QFile::encodeName(folder() + QLatin1Char('/') + name).toStdString(), std::ios::binary);
            std::stringstream text;
            text << in.rdbuf();
            const auto card = parser->parseOne(text.str());
            if (!card)
                continue;
            if (card->getFullName())
                benchmark::DoNotOptimize(card->getFullName()->getValue());
            for (const auto &email : card->getEmails()) {
                benchmark::DoNotOptimize(email->getValue());
                ++addresses;
            }
        }
        samples[Rival].push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    state.counters["addresses"] = double(addresses);
    state.SetItemsProcessed(state.iterations() * cardCount);
}
#endif

void BM_AddressBook_Search_Ours(benchmark::State &state)
{
    const auto book = ABAddressBook::addressBookWithFolder(folder());
    qint64 found = 0;
    for (auto _ : state) {
        found = 0;
        for (int i = 0; i < searches; ++i) {
            // Scattered but repeatable card numbers. With 10,000 cards, i = 1 gives 7919, i = 2
            // gives 5838 and i = 19 gives 461; 7919 shares no factor with 10,000, so the 200
            // numbers differ.
            const int n = (i * 7919) % cardCount;
            // Fits card n only if it drew the name Anna. A short number reaches further: anna.461
            // also begins the addresses of cards 4610 to 4619 with that name.
            const QString prefix = QStringLiteral("anna.%1").arg(n);
            if (const auto byPrefix = book->personInetAddressesForAddrSpec(prefix, QString(), kABPrefixMatchCaseInsensitive))
                found += byPrefix->size();
            // The .0 and example.org belong to a card's first address, so this fits card n when
            // its first name is Bob.
            const auto address = ZInetAddress::initMailboxWithAddrSpec(QStringLiteral("bob.%1.0@example.org").arg(n), QString());
            found += book->recordsMatchingAddress(address, nullptr).size();
        }
    }
    state.counters["found"] = double(found);
    state.SetItemsProcessed(state.iterations() * searches * 2);
}

} // namespace

int main(int argc, char **argv)
{
    // Text that is no number reads as 0 and is raised to 100, the smallest count that still yields
    // a group, as writeFolder() makes one per hundred cards.
    if (const QByteArray count = qgetenv("OSTREL_BENCH_CARDS"); !count.isEmpty())
        cardCount = std::max(100, count.toInt());
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    writeFolder();
    std::vector<bench::Side> sides{{"BM_AddressBook_Ours", BM_AddressBook_Ours}};
#ifdef OSTREL_HAVE_BELCARD
    sides.push_back({"BM_AddressBook_belcard", BM_AddressBook_belcard});
#else
    std::printf("built without belcard (scripts/install-deps --bench): our side only\n");
#endif
    bench::registerRounds(rounds, 1, sides);
    // No fixed iteration count: the library picks it and may call the function more than once,
    // loading the book again each time, outside the measured loop.
    benchmark::RegisterBenchmark("BM_AddressBook_Search_Ours", BM_AddressBook_Search_Ours)->Unit(benchmark::kMillisecond);
    bench::RatioReporter reporter;
    reporter.rival = "belcard";
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A side that did not run has a median of 0, and the divisions below then print 0. A median of
    // 500 ms for 10,000 cards prints as 20,000 cards/s.
    const double ours = bench::median(samples[Ours]), rival = bench::median(samples[Rival]);
    std::printf("%d cards, medians of %zu rounds: ours %.0f ms (%.0f cards/s, the book built), belcard %.0f ms "
                "(%.0f cards/s, parsed), ours / belcard %.2f (target at most 1.00); our peak resident %.1f MB, "
                "the process's %.1f MB\n",
                cardCount, samples[Ours].size(), ours, ours > 0 ? cardCount / (ours / 1000) : 0.0, rival,
                rival > 0 ? cardCount / (rival / 1000) : 0.0, rival > 0 ? ours / rival : 0.0, ourPeakMB,
                bench::peakMegabytes());
    benchmark::Shutdown();
    return 0;
}
