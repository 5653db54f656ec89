// Reads the input as a sequence-set text: what it wrote must read back to the
// same ranges, the form for servers must hold no reverse range, and
// coalescing must keep the count of distinct numbers within the count.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "ZIMAP/wire/ZSequenceSet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromLatin1(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto set = ZSequenceSet::sequenceSetWithString(text);
    if (!ZSequenceSet::sequenceSetWithString(set->description())->isEqualToSequenceSet(set.get()))
        std::abort();
    const auto forServer = ZSequenceSet::sequenceSetWithString(set->descriptionWithoutReverseRanges());
    for (const ZSequenceSet::Range &r : forServer->ranges())
        if (r.first > r.last)
            std::abort();
    const auto merged = set->mutableCopy();
    merged->coalesce();
    if (merged->count() > set->count())
        std::abort();
    if (!set->isEmpty()) {
        if (!merged->containsNumbers(set.get()) || !set->containsNumbers(merged.get()))
            std::abort();
        merged->removeNumbersInRange(set->firstNumber(), set->lastNumber());
        if (merged->containsNumber(set->firstNumber()))
            std::abort();
    }
    (void)set->numbersInNumberRange(set->firstNumber(), set->firstNumber() + 64);
    return 0;
}
