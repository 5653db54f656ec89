// Address-list parsing: the From, To and Cc values of 100,000 generated
// header blocks (plain, named, quoted, commented, encoded-word and group
// forms, folded where long; seeded), read by ZInetAddress::addressesWithData
// and, on the same bytes in the same run, by GMime 3's
// internet_address_list_parse when the benchmark was built with it. Each
// side also asks every address for its name and addr-spec, as a reader of
// the list would. Reports addresses per second and the ratio of the two.

#include "bench/BenchSupport.h"

#include <QByteArray>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>


namespace {

// Measures how fast address lists are parsed and read, on a seeded corpus. makeCorpus() builds
// whole header blocks from nested lambdas, cuts the field values out again and keeps count of the
// addresses it put in. corpus() builds this once, at main's first call, so the benchmarks find it
// ready and time just parsing and walking. main then looks up the rates in the reporter by run
// name for the closing ratio.
constexpr int headerBlocks = 100000;
constexpr int foldAt = 76;

QByteArray qEncoded(const QByteArray &bytes)
{
    QByteArray out;
    for (char c : bytes) {
        // Where char is signed, 0xF6 would be negative and not give two hex digits. The bytes J,
        // F6, r, g are to come out as J=F6rg.
        const unsigned char u = static_cast<unsigned char>(c);
        if ((u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9'))
            out += c;
        else if (c == ' ')
            out += '_';
        else
            out += '=' + QByteArray::number(u, 16).toUpper().rightJustified(2, '0');
    }
    return out;
}

struct Corpus {
    std::vector<QByteArray> values; // raw field values, folds included
    qint64 addresses = 0;           // mailboxes and groups, members counted
};

// Builds the header blocks and takes their From, To and Cc values out, as a
// header parser would hand them on.
Corpus makeCorpus()
{
    std::mt19937 random(2129);
    // Returns 0 to n - 1, so n must not be 0. The 8, 7 and 4 passed when indexing are written by
    // hand and have to follow the arrays' lengths.
    auto pick = [&](int n) { return int(random() % unsigned(n)); };
    static const char *const first[] = {"Ann", "Bob", "Carla", "Dieter", "Eve", "Frank", "Grace", "Hugo"};
    static const char *const last[] = {"Lee", "Smith", "Okafor", "Nguyen", "Schmidt", "Rossi", "Kowalski"};
    static const char *const domains[] = {"example.com", "mail.example.org", "corp.example.net", "example.de"};
    // A hex escape runs on through any hex digit after it, so a name with a letter a to f right
    // after such a byte needs its literal split there.
    static const char *const latin1[] = {"J\xF6rg M\xFCller", "Zo\xEB \xC5ngstr\xF6m", "\xC9mile Zola",
                                         "Ilse Gro\xDF"};
    static const char *const utf8[] = {"J\xC3\xB6rg M\xC3\xBCller", "\xC5\x81ukasz \xC5\xBB\xC3\xB3\xC5\x82w",
                                       "\xE6\x97\xA5\xE6\x9C\xAC \xE5\xA4\xAA\xE9\x83\x8E",
                                       "S\xC3\xB8ren Kierkegaard"};
    Corpus corpus;

    auto addrSpec = [&] {
        return QByteArray(first[pick(8)]).toLower() + '.' + QByteArray(last[pick(7)]).toLower() +
               QByteArray::number(pick(1000)) + '@' + domains[pick(4)];
    };
    auto name = [&] { return QByteArray(first[pick(8)]) + ' ' + last[pick(7)]; };
    // Each call adds one to the count, so its result has to end up in a field, or the total would
    // exceed what the parsers can find.
    auto mailbox = [&]() -> QByteArray {
        ++corpus.addresses;
        switch (pick(7)) {
        case 0: return addrSpec();
        case 1: return name() + " <" + addrSpec() + '>';
        // The comma stands inside the quotes, so splitting at every comma would make two addresses
        // of this one.
        case 2: return '"' + QByteArray(last[pick(7)]) + ", " + first[pick(8)] + "\" <" + addrSpec() + '>';
        case 3: return addrSpec() + " (" + name() + ')';
        case 4: return "=?utf-8?Q?" + qEncoded(utf8[pick(4)]) + "?= <" + addrSpec() + '>';
        case 5: return "=?utf-8?B?" + QByteArray(utf8[pick(4)]).toBase64() + "?= <" + addrSpec() + '>';
        default: return "=?iso-8859-1?Q?" + qEncoded(latin1[pick(4)]) + "?= <" + addrSpec() + '>';
        }
    };
    // Counts itself and, through mailbox(), its members, as walkAddresses() does: a team of three
    // adds 4, the empty group 1. The return type is spelled out because one branch returns a
    // literal and the other a QByteArray.
    auto group = [&]() -> QByteArray {
        ++corpus.addresses;
        if (pick(4) == 0)
            return "undisclosed-recipients:;";
        QByteArray g = "Team " + QByteArray::number(pick(50)) + ':';
        for (int i = 0, n = 1 + pick(3); i < n; ++i)
            g += (i ? ", " : " ") + mailbox();
        return g + ';';
    };
    auto field = [&](const char *fieldName, int count, bool groups) {
        QByteArray line = QByteArray(fieldName) + ": ";
        qsizetype lineStart = 0;
        for (int i = 0; i < count; ++i) {
            const QByteArray item = groups && pick(6) == 0 ? group() : mailbox();
            if (i > 0) {
                line += ',';
                // The current line, comma included, plus a space and the next item. With 35
                // characters so far, an item of 40 makes 76 and stays; one of 41 is folded. Items
                // are not broken inside, so a long group can still pass the limit.
                if (line.size() - lineStart + 1 + item.size() > foldAt) {
                    line += "\r\n";
                    lineStart = line.size();
                }
                // Written after a fold too, where it marks the continuation line that the cutting
                // loop below looks for.
                line += ' ';
            }
            line += item;
        }
        return line + "\r\n";
    };

    for (int b = 0; b < headerBlocks; ++b) {
        QByteArray block = field("From", 1, false) + field("To", 1 + pick(5), true);
        // With 0 the field is left out, not written empty.
        if (const int cc = pick(5))
            block += field("Cc", cc, true);
        block += "Subject: Report " + QByteArray::number(b) + "\r\n\r\n";
        // Take the three values out again, continuation lines included.
        for (qsizetype at = 0; at < block.size();) {
            qsizetype end = block.indexOf("\r\n", at);
            // A line end followed by a space is a fold, so the search moves on to the next one.
            // The bound keeps the look ahead inside the block at its last line end.
            while (end >= 0 && end + 2 < block.size() && block[end + 2] == ' ')
                end = block.indexOf("\r\n", end + 2);
            const QByteArray line = block.mid(at, end - at);
            const qsizetype colon = line.indexOf(':');
            const QByteArray fieldName = line.left(colon);
            if (fieldName == "From" || fieldName == "To" || fieldName == "Cc")
                corpus.values.push_back(line.mid(colon + 2));
            at = end + 2;
            if (line.isEmpty())
                break;
        }
    }
    return corpus;
}

const Corpus &corpus()
{
    static const Corpus c = makeCorpus();
    return c;
}

void BM_AddressLists_Ours(benchmark::State &state)
{
    const Corpus &c = corpus();
    qint64 found = 0;
    for (auto _ : state) {
        found = 0;
        for (const QByteArray &value : c.values)
            found += bench::walkAddresses(ZInetAddress::addressesWithData(value, QString()));
    }
    // Reset in every pass, so this is one pass's count and can be held against the total main
    // prints.
    state.counters["found"] = double(found);
    // Generated addresses, not found ones, so both sides' rates rest on the same amount of work.
    state.SetItemsProcessed(state.iterations() * c.addresses);
}

#ifdef OSTREL_HAVE_GMIME
void BM_AddressLists_GMime(benchmark::State &state)
{
    const Corpus &c = corpus();
    qint64 found = 0;
    for (auto _ : state) {
        found = 0;
        for (const QByteArray &value : c.values) {
            // Needs a null-terminated string, which constData() gives; null options mean GMime's
            // defaults. The caller owns the list, hence the unref, which is timed too.
            InternetAddressList *list = internet_address_list_parse(nullptr, value.constData());
            if (list) {
                found += bench::walkAddresses(list);
                g_object_unref(list);
            }
        }
    }
    state.counters["found"] = double(found);
    state.SetItemsProcessed(state.iterations() * c.addresses);
}
#endif

} // namespace

// The fixed count becomes part of the run's name, /iterations:3, by which main looks the rates up.
// With another count here, printRatio() would find no entry and print nothing.
BENCHMARK(BM_AddressLists_Ours)->Unit(benchmark::kMillisecond)->Iterations(3);
#ifdef OSTREL_HAVE_GMIME
BENCHMARK(BM_AddressLists_GMime)->Unit(benchmark::kMillisecond)->Iterations(3);
#endif

int main(int argc, char **argv)
{
#ifdef OSTREL_HAVE_GMIME
    g_mime_init();
#endif
    benchmark::Initialize(&argc, argv);
    std::printf("%zu values, %lld addresses\n", corpus().values.size(),
                static_cast<long long>(corpus().addresses));
    bench::RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.printRatio("addresses per second", "BM_AddressLists_Ours/iterations:3",
                        "BM_AddressLists_GMime/iterations:3");
    benchmark::Shutdown();
#ifdef OSTREL_HAVE_GMIME
    g_mime_shutdown();
#endif
    return 0;
}
