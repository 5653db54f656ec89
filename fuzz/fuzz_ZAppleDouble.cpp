// Reads any bytes as an AppleDouble sidecar ("._name"), as the Finder
// information and resource forks of files are read. A file that reads holds
// no more entry bytes than it has; written back it reads as the same entries
// (Finder information first, the fork last) and writes the same bytes again.
#include "ZBasic/files/ZAppleDouble.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<std::vector<ZAppleDouble::Entry>> entries = ZAppleDouble::entriesFromData(input);
    if (!entries)
        return 0;
    qsizetype total = 0;
    for (const ZAppleDouble::Entry &e : *entries)
        total += e.data.size();
    if (total > input.size())
        std::abort();
    const QByteArray written = ZAppleDouble::dataWithEntries(*entries);
    const std::optional<std::vector<ZAppleDouble::Entry>> back = ZAppleDouble::entriesFromData(written);
    if (!back || back->size() != entries->size() || ZAppleDouble::dataWithEntries(*back) != written)
        std::abort();
    for (const ZAppleDouble::Entry &e : *entries) {
        if (std::find(back->begin(), back->end(), e) == back->end())
            std::abort();
    }
    return 0;
}
