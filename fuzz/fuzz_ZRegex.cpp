// Searches any text for any pattern, as rules and the find panel do with
// what users type. Input: one byte of options (bit 0 ignore case, bit 1
// backwards, bits 4-7 the syntax default), two bytes choosing the range, then
// UTF-16LE units: the pattern up to the first U+0000, the text after it.
// Only ZBRegexException may leave a search; every match must begin inside
// the range, lie inside the text and come in search order.
#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/text/ZRegexExtensions.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const uint8_t flags = data[0];
    QString units;
    for (size_t i = 3; i + 1 < size; i += 2)
        units.append(QChar(char16_t(data[i] | data[i + 1] << 8)));
    const qsizetype split = units.indexOf(QChar(0));
    QString pattern = split < 0 ? units : units.left(split);
    if (pattern.isNull())
        pattern = QString(QLatin1String(""));
    const QString text = split < 0 ? QString() : units.mid(split + 1);
    const qint64 location = data[1] % (text.size() + 1);
    const ZRange range(location, data[2] % (text.size() - location + 1));
    const ZStringCompareOptions options = (flags & 1) | ((flags & 2) ? 4 : 0);
    ZUserDefaults::standardUserDefaults().setInteger(flags >> 4, ZBRegexPatternSyntaxKey);

    try {
        const ZRange first = zb::rangeOfPatternString(text, pattern, options, range);
        const QList<ZRange> all = zb::rangeValuesOfPatternString(text, pattern, options, range);
        if (all.isEmpty() != first.isNotFound() || (!all.isEmpty() && all.first() != first))
            std::abort();
        for (qsizetype i = 0; i < all.size(); ++i) {
            const ZRange m = all.at(i);
            if (m.location < range.location || m.location > range.maxRange() || m.length < 0 ||
                m.maxRange() > text.size())
                std::abort();
            if (i > 0 && ((options & 4) ? m.location >= all.at(i - 1).location
                                        : m.location < all.at(i - 1).location))
                std::abort();
        }
    } catch (const ZException &e) {
        if (e.name() != ZBRegexException)
            std::abort();
    }
    return 0;
}
