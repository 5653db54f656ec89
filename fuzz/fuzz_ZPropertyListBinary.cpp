// Reads any bytes as a binary property list, as the offline command cache is
// read (the reader detects the form; the seeds are binary). Malformed input
// must end in NSParseErrorException; a tree that reads must write back (or be
// refused as NSInvalidArgumentException, for values the binary writer cannot
// carry), and what it writes must read back, and once more, as the same tree.
// (The writer may share equal data objects or not from run to run, so bytes
// are not compared.)
#include "Platform/core/ZException.h"
#include "Platform/plist/ZPropertyList.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

// Equal trees, a NaN equal to a NaN.
static bool same(const QVariant &a, const QVariant &b)
{
    if (a.metaType() != b.metaType())
        return false;
    if (a.typeId() == QMetaType::Double && std::isnan(a.toDouble()))
        return std::isnan(b.toDouble());
    if (a.typeId() == QMetaType::QVariantList) {
        const QVariantList x = a.toList(), y = b.toList();
        if (x.size() != y.size())
            return false;
        for (qsizetype i = 0; i < x.size(); ++i)
            if (!same(x[i], y[i]))
                return false;
        return true;
    }
    if (a.typeId() == QMetaType::QVariantMap) {
        const QVariantMap x = a.toMap(), y = b.toMap();
        if (x.keys() != y.keys())
            return false;
        for (auto it = x.cbegin(); it != x.cend(); ++it)
            if (!same(it.value(), y.value(it.key())))
                return false;
        return true;
    }
    return a == b;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    using Format = ZPropertyList::Format;
    QVariant tree;
    QByteArray first;
    try {
        tree = ZPropertyList::fromData(input);
    } catch (const ZException &e) {
        if (e.name() != NSParseErrorException)
            std::abort();
        return 0;
    }
    try {
        first = ZPropertyList::toData(tree, Format::Binary);
    } catch (const ZException &e) {
        if (e.name() != NSInvalidArgumentException)
            std::abort();
        return 0;
    }
    Format format = Format::XML;
    const QVariant back = ZPropertyList::fromData(first, &format);
    if (format != Format::Binary)
        std::abort();
    if (!same(back, ZPropertyList::fromData(ZPropertyList::toData(back, Format::Binary))))
        std::abort();
    return 0;
}
