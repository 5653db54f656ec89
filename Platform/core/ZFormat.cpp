/*
 * Renders printf-style formats in one pass: formatImpl copies literal runs, parses each conversion
 * into a Spec and hands it with one ZFormatArg to formatOne. An argument stores its value under a
 * single Kind and converts it only when a conversion asks for text, an integer or a real, so a
 * mismatched type is converted instead of misread. Numbers go through snprintf with a rebuilt
 * specification, while text, characters and pointers are padded here. A missing argument acts as a
 * null one.
 */
#include "Platform/core/ZFormat.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZObject.h"
#include "Platform/runtime/ZSelector.h"

#include <QStringList>

#include <cstdio>

namespace {
// A replacement character in the result counts as damage only if the input did not itself contain
// that character's encoding. A lone byte E9 therefore comes back as "é" through Latin-1.
QString fromBytes(const char *data, qsizetype size)
{
    QString s = QString::fromUtf8(data, size);
    // Invalid UTF-8 would show as replacement characters; Latin-1 keeps every byte.
    if (s.contains(QChar::ReplacementCharacter) &&
        !QByteArrayView(data, size).contains("\xEF\xBF\xBD"))
        return QString::fromLatin1(data, size);
    return s;
}

// Declared ahead because listText and variantText call each other for nested containers.
QString variantText(const QVariant &v);

QString listText(const QVariantList &list)
{
    QStringList items;
    for (const QVariant &item : list)
        items << variantText(item);
    return QStringLiteral("(") + items.join(QStringLiteral(", ")) + QStringLiteral(")");
}

QString variantText(const QVariant &v)
{
    if (!v.isValid())
        return QStringLiteral("(null)");
    if (auto object = zObject(v))
        return object->description();
    if (v.metaType() == QMetaType::fromType<ZException>())
        return v.value<ZException>().description();
    if (v.metaType() == QMetaType::fromType<QByteArray>()) {
        const QByteArray bytes = v.toByteArray();
        return QStringLiteral("<") + QString::fromLatin1(bytes.toHex()) + QStringLiteral(">");
    }
    if (v.metaType() == QMetaType::fromType<QVariantList>())
        return listText(v.toList());
    if (v.metaType() == QMetaType::fromType<QStringList>())
        return listText(QVariant(v.toStringList()).toList());
    // Entries come out in key order, as QVariantMap is sorted, and values recurse: a map of a to 1
    // and b to true gives "{a = 1; b = 1;}".
    if (v.metaType() == QMetaType::fromType<QVariantMap>()) {
        QStringList items;
        const QVariantMap map = v.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it)
            items << it.key() + QStringLiteral(" = ") + variantText(it.value()) + QLatin1Char(';');
        return QStringLiteral("{") + items.join(QLatin1Char(' ')) + QStringLiteral("}");
    }
    // Needs its own case, since QVariant's own text for a bool would be "true" or "false".
    if (v.metaType() == QMetaType::fromType<bool>())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return v.toString();
}

// One parsed conversion. A width or precision of -1 means not given, which differs from an
// explicit precision of 0.
struct Spec {
    QByteArray flags;
    int width = -1;
    int precision = -1;
    QByteArray length;
    char conversion = 0;
};

// Cuts the value to the named width and sign-extends it again: 200 with "hh" becomes -56. An empty
// length means a 32-bit int, and "l" or "ll" fall through with all 64 bits.
qint64 truncateSigned(qint64 v, const QByteArray &length)
{
    if (length == "hh")
        return qint64(qint8(v));
    if (length == "h")
        return qint64(qint16(v));
    if (length.isEmpty())
        return qint64(qint32(v));
    return v;
}

// The unsigned counterpart zero-extends: a signed -1 arrives as all ones and prints as 4294967295
// under a plain "%u".
quint64 truncateUnsigned(quint64 v, const QByteArray &length)
{
    if (length == "hh")
        return quint64(quint8(v));
    if (length == "h")
        return quint64(quint16(v));
    if (length.isEmpty())
        return quint64(quint32(v));
    return v;
}

// Pads with spaces only, counting UTF-16 units. An absent width of -1 is below every size, so the
// text returns unchanged.
QString pad(const QString &text, const Spec &spec)
{
    if (spec.width <= text.size())
        return text;
    const bool left = spec.flags.contains('-');
    return left ? text.leftJustified(spec.width, QLatin1Char(' '))
                : text.rightJustified(spec.width, QLatin1Char(' '));
}

// Flags, width, precision, length and conversion must follow in this order for snprintf. Flag "0",
// width 8, precision 2 and 'f' give "%08.2f"; a position is left out because snprintf receives
// just one value.
QByteArray numericSpec(const Spec &spec, const char *length, char conversion)
{
    QByteArray f = "%";
    f += spec.flags;
    if (spec.width >= 0)
        f += QByteArray::number(spec.width);
    if (spec.precision >= 0)
        f += '.' + QByteArray::number(spec.precision);
    f += length;
    f += conversion;
    return f;
}

// The C library's own rendering of one numeric conversion, whose spec we built
// ourselves; it rounds reals the way the stored texts expect (half to even).
template <typename T> QString cFormat(const QByteArray &spec, T value)
{
    char small[128];
    int n = std::snprintf(small, sizeof small, spec.constData(), value);
    if (n < 0)
        return QString();
    // The count n excludes the terminating zero, so a result of exactly 128 characters does not
    // fit and takes the second pass with n + 1 bytes.
    if (size_t(n) < sizeof small)
        return QString::fromLatin1(small, n);
    QByteArray big(n + 1, Qt::Uninitialized);
    std::snprintf(big.data(), size_t(big.size()), spec.constData(), value);
    return QString::fromLatin1(big.constData(), n);
}

QString formatOne(const Spec &spec, const ZFormatArg *arg)
{
    // Stands in for a missing argument, so "%@" prints "(null)" and "%d" prints 0.
    static const ZFormatArg nullArg;
    const ZFormatArg &a = arg ? *arg : nullArg;
    switch (spec.conversion) {
    case '@':
    case 's':
    case 'S': {
        QString t = a.text();
        // Precision shortens C-style strings only: "%.3s" of "abcdef" gives "abc", while "%.3@"
        // keeps the whole description.
        if (spec.precision >= 0 && spec.conversion != '@')
            t.truncate(spec.precision);
        return pad(t, spec);
    }
    case 'd':
    case 'i': {
        // The value is narrowed first and then always passed as a long long under "ll", so the
        // specification and the variadic argument agree whatever modifier the format had.
        qint64 v = truncateSigned(a.toSigned(), spec.length);
        return cFormat(numericSpec(spec, "ll", 'd'), (long long)v);
    }
    case 'u':
    case 'o':
    case 'x':
    case 'X': {
        quint64 v = truncateUnsigned(a.toUnsigned(), spec.length);
        return cFormat(numericSpec(spec, "ll", spec.conversion), (unsigned long long)v);
    }
    case 'c':
    case 'C': {
        const quint64 code = a.kind() == ZFormatArg::Kind::Signed ? quint64(a.toSigned())
                                                                  : a.toUnsigned();
        // 'c' keeps the low 8 bits as a Latin-1 character, so 0x141 gives "A"; 'C' keeps 16 bits,
        // a single UTF-16 unit.
        QString t = spec.conversion == 'c' ? QString(QChar(ushort(quint8(code))))
                                           : QString(QChar(ushort(code)));
        if (spec.conversion == 'c' && code < 0x80)
            t = QString(QLatin1Char(char(code)));
        return pad(t, spec);
    }
    case 'p':
        return pad(QStringLiteral("0x") + QString::number(a.toUnsigned(), 16), spec);
    case 'f':
    case 'F':
    case 'e':
    case 'E':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        // The length modifier is dropped because toReal() always supplies a double.
        return cFormat(numericSpec(spec, "", spec.conversion), a.toReal());
    default:
        return QString();
    }
}

// Instantiated for char (UTF-8) and char16_t formats. The end is given by n, not by a terminator.
template <typename Char>
QString formatImpl(const Char *f, qsizetype n, const ZFormatArg *args, size_t count)
{
    QString out;
    out.reserve(n + 16);
    // Index of the next sequential argument. Each '*' and each conversion without a position
    // advances it; a positioned one does not, so in "%2$@ %@" the second conversion takes the
    // first argument.
    size_t next = 0;
    qsizetype i = 0;
    // Reading past the end yields 0, which matches no flag, digit or modifier, so the look-ahead
    // loops below stop on a truncated format.
    auto ch = [&](qsizetype k) -> char16_t { return k < n ? char16_t(f[k]) : 0; };
    while (i < n) {
        const char16_t c = ch(i);
        if (c != '%') {
            // Copy the literal run up to the next '%'.
            qsizetype j = i;
            while (j < n && ch(j) != '%')
                ++j;
            // Decoding the run as a whole keeps multi-byte characters intact; '%' is ASCII and
            // cannot occur inside one.
            if constexpr (std::is_same_v<Char, char>)
                out += QString::fromUtf8(reinterpret_cast<const char *>(f + i), j - i);
            else
                out += QStringView(f + i, j - i);
            i = j;
            continue;
        }
        const qsizetype start = i++;
        if (ch(i) == '%') {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        Spec spec;
        // Position "%N$".
        qsizetype k = i;
        // Digits are scanned through k while i stays put. In "%12d" no '$' follows, so position
        // returns to 0 and the same digits are read again as the width.
        int position = 0;
        while (ch(k) >= '0' && ch(k) <= '9')
            position = position * 10 + (ch(k++) - '0');
        if (position > 0 && ch(k) == '$')
            i = k + 1;
        else
            position = 0;
        while (ch(i) == '-' || ch(i) == '+' || ch(i) == ' ' || ch(i) == '0' || ch(i) == '#')
            spec.flags += char(ch(i++));
        if (ch(i) == '*') {
            ++i;
            // The width argument precedes the value: "%*d" with 6 and 42 pads to six columns. A
            // negative width means left-justified, and a missing one means no width.
            const ZFormatArg *w = next < count ? &args[next] : nullptr;
            ++next;
            spec.width = w ? int(w->toSigned()) : -1;
            if (spec.width < 0 && w) {
                spec.flags += '-';
                spec.width = -spec.width;
            }
        } else {
            // The first digit replaces the -1, and later ones shift it: "12" goes 1, then 12. The
            // bound stops after a sixth significant digit, which keeps the int from overflowing.
            while (ch(i) >= '0' && ch(i) <= '9' && spec.width < 100000)
                spec.width = (spec.width < 0 ? 0 : spec.width * 10) + (ch(i++) - '0');
        }
        if (ch(i) == '.') {
            ++i;
            // A bare "." means precision 0, so "%.f" of 2.5 prints "2". A negative value from '*'
            // is later omitted by numericSpec, as if none were given.
            spec.precision = 0;
            if (ch(i) == '*') {
                ++i;
                spec.precision = next < count ? int(args[next].toSigned()) : 0;
                ++next;
            } else {
                while (ch(i) >= '0' && ch(i) <= '9' && spec.precision < 100000)
                    spec.precision = spec.precision * 10 + (ch(i++) - '0');
            }
        }
        while (ch(i) == 'h' || ch(i) == 'l' || ch(i) == 'q' || ch(i) == 'z' || ch(i) == 'j' ||
               ch(i) == 't' || ch(i) == 'L')
            spec.length += char(ch(i++));
        // Folding these into "ll" makes the truncate functions keep all 64 bits.
        if (spec.length == "q" || spec.length == "j" || spec.length == "z" || spec.length == "t" ||
            spec.length == "L")
            spec.length = "ll";
        const char16_t conv = ch(i);
        // Only the text before the unknown character is copied here; i still points at that
        // character, which the next round treats as ordinary input. "%y" thus comes out as "%y".
        if (conv == 0 || !QByteArrayView("@sSdiuoxXcCpfFeEgGaA").contains(char(conv))) {
            // Not a conversion we know: keep the text as it stands.
            if constexpr (std::is_same_v<Char, char>)
                out += QString::fromUtf8(reinterpret_cast<const char *>(f + start), i - start);
            else
                out += QStringView(f + start, i - start);
            continue;
        }
        ++i;
        spec.conversion = char(conv);
        // Positions count from 1, so "%2$@" reads args[1].
        size_t index = position > 0 ? size_t(position - 1) : next++;
        out += formatOne(spec, index < count ? &args[index] : nullptr);
    }
    return out;
}
} // namespace

ZFormatArg::ZFormatArg(const char *s)
    : m_kind(s ? Kind::Text : Kind::Null), m_text(s ? fromBytes(s, qsizetype(strlen(s))) : QString())
{}

// A null byte array prints as "(null)", but an empty one is text and prints as nothing.
ZFormatArg::ZFormatArg(const QByteArray &s)
    : m_kind(s.isNull() ? Kind::Null : Kind::Text), m_text(fromBytes(s.constData(), s.size()))
{}

ZFormatArg::ZFormatArg(const ZSelector &sel)
    : m_kind(sel.isNull() ? Kind::Null : Kind::Text), m_text(sel.toString())
{}

// Numbers keep a numeric kind so that "%d" and "%f" need no parsing. Everything else becomes text,
// including a bool, whose "1" or "0" the integer conversions parse back.
ZFormatArg::ZFormatArg(const QVariant &v)
{
    if (!v.isValid()) {
        m_kind = Kind::Null;
        return;
    }
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::SChar:
        m_kind = Kind::Signed;
        m_signed = v.toLongLong();
        break;
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar:
        m_kind = Kind::Unsigned;
        m_unsigned = v.toULongLong();
        break;
    case QMetaType::Double:
    case QMetaType::Float:
        m_kind = Kind::Real;
        m_real = v.toDouble();
        break;
    default:
        m_kind = Kind::Text;
        m_text = variantText(v);
        break;
    }
}

QString ZFormatArg::text() const
{
    switch (m_kind) {
    case Kind::Null:
        return QStringLiteral("(null)");
    case Kind::Text:
        return m_text;
    case Kind::Signed:
        return QString::number(m_signed);
    case Kind::Unsigned:
        return QString::number(m_unsigned);
    case Kind::Real:
        // 17 significant digits are enough to restore any double exactly, at the price of output
        // such as 0.10000000000000001 for 0.1.
        return QString::number(m_real, 'g', 17);
    case Kind::Pointer:
        return QStringLiteral("0x") + QString::number(m_unsigned, 16);
    }
    return QString();
}

qint64 ZFormatArg::toSigned() const
{
    switch (m_kind) {
    case Kind::Signed:
        return m_signed;
    case Kind::Unsigned:
    case Kind::Pointer:
        return qint64(m_unsigned);
    case Kind::Real:
        return qint64(m_real);
    case Kind::Text:
        // The whole trimmed text must be a number: " 12 " gives 12, but "12abc" gives 0.
        return m_text.trimmed().toLongLong();
    case Kind::Null:
        break;
    }
    return 0;
}

quint64 ZFormatArg::toUnsigned() const
{
    switch (m_kind) {
    case Kind::Signed:
        return quint64(m_signed);
    case Kind::Unsigned:
    case Kind::Pointer:
        return m_unsigned;
    case Kind::Real:
        // Converting a negative double straight to an unsigned type is undefined in C++, so it
        // passes through qint64: -1.0 becomes all ones.
        return m_real < 0 ? quint64(qint64(m_real)) : quint64(m_real);
    case Kind::Text:
        return m_text.trimmed().toULongLong();
    case Kind::Null:
        break;
    }
    return 0;
}

double ZFormatArg::toReal() const
{
    switch (m_kind) {
    case Kind::Signed:
        return double(m_signed);
    case Kind::Unsigned:
    case Kind::Pointer:
        return double(m_unsigned);
    case Kind::Real:
        return m_real;
    case Kind::Text:
        return m_text.trimmed().toDouble();
    case Kind::Null:
        break;
    }
    return 0;
}

QString zFormatArgs(const char *format, const ZFormatArg *args, size_t count)
{
    if (!format)
        return QString();
    return formatImpl(format, qsizetype(strlen(format)), args, count);
}

QString zFormatArgs(const QString &format, const ZFormatArg *args, size_t count)
{
    return formatImpl(reinterpret_cast<const char16_t *>(format.utf16()), format.size(), args,
                      count);
}
