#pragma once
// What the benchmarks share: walking a parsed address list as a reader of it
// would (every address asked for its name and addr-spec, groups opened), on
// our side and on GMime's, and a console reporter that keeps each run's
// items and bytes per second to print ratios after the table.

#include <QtGlobal>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "ZMessage/addresses/ZInetAddress.h"

#ifdef OSTREL_HAVE_GMIME
#include <gmime/gmime.h>
#endif

namespace bench {

// Mailboxes and groups, group members counted.
inline qint64 walkAddresses(const ZInetAddressList &list)
{
    qint64 count = 0;
    for (const auto &address : list) {
        benchmark::DoNotOptimize(address->displayName());
        if (address->isGroup()) {
            count += 1 + walkAddresses(address->mailboxes());
        } else {
            benchmark::DoNotOptimize(address->addrSpec());
            ++count;
        }
    }
    return count;
}

#ifdef OSTREL_HAVE_GMIME
inline qint64 walkAddresses(InternetAddressList *list)
{
    qint64 count = 0;
    for (int i = 0, n = list ? internet_address_list_length(list) : 0; i < n; ++i) {
        InternetAddress *address = internet_address_list_get_address(list, i);
        benchmark::DoNotOptimize(internet_address_get_name(address));
        if (INTERNET_ADDRESS_IS_GROUP(address)) {
            count += 1 + walkAddresses(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(address)));
        } else {
            benchmark::DoNotOptimize(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(address)));
            ++count;
        }
    }
    return count;
}
#endif

// Keeps the rates (by benchmark name, "Name/iterations:3") to print their
// ratio after the table: items per second in rates, bytes per second in
// byteRates, for the benchmarks that set them.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &run : runs) {
            const auto rate = run.counters.find("items_per_second");
            if (rate != run.counters.end()) rates[run.benchmark_name()] = rate->second.value;
            const auto byteRate = run.counters.find("bytes_per_second");
            if (byteRate != run.counters.end())
                byteRates[run.benchmark_name()] = byteRate->second.value;
        }
    }
    std::map<std::string, double> rates;
    std::map<std::string, double> byteRates;
    // The rival's name in the printed lines.
    std::string rival = "GMime";

    // Prints "<unit>: ours X, GMime Y, ratio ours/GMime R" and the tail,
    // the rates (items, or bytes when byBytes) divided by scale; ours
    // alone when the run had no GMime side.
    void printRatio(const char *unit, const std::string &ours, const std::string &gmime, bool byBytes = false,
                    double scale = 1, const std::string &tail = std::string()) const
    {
        const auto &table = byBytes ? byteRates : rates;
        const auto o = table.find(ours);
        const auto g = table.find(gmime);
        if (o == table.end())
            return;
        if (g != table.end())
            std::printf("%s: ours %.0f, %s %.0f, ratio ours/%s %.2f%s\n", unit, o->second / scale,
                        rival.c_str(), g->second / scale, rival.c_str(), o->second / g->second, tail.c_str());
        else
            std::printf("%s: ours %.0f (built without %s)%s\n", unit, o->second / scale, rival.c_str(),
                        tail.c_str());
    }
};

} // namespace bench
