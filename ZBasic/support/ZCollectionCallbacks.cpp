/*
 * Supplies description, equality and hash functions for use with collections of objects,
 * case-insensitive strings and C strings. Each equality function has a hash counterpart, and the
 * two must change together: values that compare equal have to hash alike, or a hash table misses
 * entries it holds. For objects and C strings, two null pointers are equal and null differs from
 * anything else.
 */
#include "ZBasic/support/ZCollectionCallbacks.h"

#include <QStringDecoder>
#include <cstring>

#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZObject.h"
#include "Platform/text/ZStringCompare.h"

namespace {
// The classic string hash over at most 24 units: all of a short text, else
// its first 8 and last 16, so hashing a long text costs the same as a short one.
quint64 hashUnits(const QChar *units, qsizetype n)
{
    constexpr qsizetype sampled = 24, head = 8, tail = 16;
    quint64 h = quint64(n);
    // Counts are at most 24 here; walking by pointer keeps the optimiser from
    // reasoning about index overflow.
    auto mix = [&h](const QChar *p, qsizetype count) {
        const QChar *end = p + count;
        for (; end - p >= 4; p += 4) {
            // The factors are powers of 257, with 257^4 cut to its low 32 bits (67503105). In
            // 64-bit arithmetic a group can therefore differ from four single steps, so changing
            // the grouping changes hash values.
            h = h * 67503105u + quint64(p[0].unicode()) * 16974593u
                + quint64(p[1].unicode()) * 66049u + quint64(p[2].unicode()) * 257u
                + quint64(p[3].unicode());
        }
        for (; p < end; ++p)
            h = h * 257u + quint64(p->unicode());
    };
    if (n <= sampled) {
        mix(units, n);
    } else {
        // At least 25 units here, so head and tail cannot overlap. In a 30-unit text units 8 to 13
        // are not read; texts that differ only there collide, and the equality test must tell them
        // apart.
        mix(units, head);
        mix(units + n - tail, tail);
    }
    // The mask keeps the shift below the width of h: 40 units shift by 8.
    return h + (h << (quint64(n) & 31u));
}
} // namespace

QString ZBIntegerCopyDescription(qint64 value)
{
    return zFormat("%ld", value);
}

QString ZBPointerCopyDescription(const void *pointer)
{
    return zFormat("%p", pointer);
}

QString ZBObjectCopyDescription(const ZObject *object)
{
    return object ? object->description() : QStringLiteral("(null)");
}

bool ZBObjectIsEqual(const ZObject *a, const ZObject *b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return a->isEqual(*b);
}

size_t ZBObjectHash(const ZObject *object)
{
    return object ? object->hash() : 0;
}

bool ZBCaseInsensitiveStringIsEqual(const QString &a, const QString &b)
{
    return zStringsEqual(a, b, NSCaseInsensitiveSearch);
}

quint64 ZBCaseInsensitiveStringHash(const QString &text)
{
    // Hashes the comparison key rather than the text itself; the option must stay the same as in
    // ZBCaseInsensitiveStringIsEqual.
    const QString key = zComparisonKey(text, NSCaseInsensitiveSearch);
    return hashUnits(key.constData(), key.size());
}

quint64 ZCStringHash(const char *string)
{
    quint64 h = 0;
    if (!string)
        return h;
    // Reading unsigned bytes makes the hash independent of whether char is signed. "ab" gives 97 *
    // 31 + 98 = 3105.
    for (const unsigned char *p = reinterpret_cast<const unsigned char *>(string); *p; ++p)
        h = h * 31u + *p;
    return h;
}

bool ZCStringIsEqual(const char *a, const char *b)
{
    if (a == b)
        return true;
    if (!a || !b)
        return false;
    return std::strcmp(a, b) == 0;
}

QString ZCStringDescription(const char *string)
{
    if (!string)
        return QString();
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(QByteArrayView(string, qsizetype(std::strlen(string))));
    // The decoder substitutes malformed bytes instead of stopping, so the error flag is meaningful
    // only after the decoding above.
    return decoder.hasError() ? QString() : text;
}
