/*
 * Turns texts and numeric variants into integers, reals and truth values; input that cannot be
 * read comes out as 0 or false. Integers in texts go through integerPrefix and are then narrowed
 * where needed, while reals have their own scan in textDoubleValue. The ...FromValue functions
 * sort a variant with isNumber and isText first, then hand it to the matching number or text
 * reader. Doubles are range-checked before they are cast, since casting one that does not fit is
 * undefined in C++.
 */
#include "Platform/core/ZValueConversions.h"

#include <QByteArray>

#include <charconv>
#include <cmath>
#include <limits>

namespace zplatform {

namespace {

bool isBlank(QChar c)
{
    return c.isSpace();
}

// The result equals text.size() for an empty or all-blank text, so callers test the bound before
// they read a character.
qsizetype skipBlanks(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    return i;
}

// Takes ASCII digits only. QChar::isDigit also accepts the digits of other scripts, for which
// subtracting '0' in integerPrefix would give a wrong value.
bool isDigit(QChar c)
{
    return c.unicode() >= '0' && c.unicode() <= '9';
}

// The decimal prefix as a saturated 64-bit integer.
qint64 integerPrefix(QStringView text)
{
    qsizetype i = skipBlanks(text);
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    // Accumulate negatively: the negative range is one larger.
    qint64 v = 0;
    constexpr qint64 min = std::numeric_limits<qint64>::min();
    bool overflow = false;
    for (; i < text.size() && isDigit(text[i]); ++i) {
        const int d = text[i].unicode() - '0';
        // The remaining digits are still consumed, but v must no longer change once the range is
        // exceeded.
        if (overflow) continue;
        // Tests before multiplying, because signed overflow is undefined. Division truncates
        // toward zero, so the bound is exact: with v at -922337203685477580, the digit 8 gives the
        // bound -922337203685477580 and is accepted, reaching min, while 9 gives
        // -922337203685477579 and counts as overflow.
        if (v < (min + d) / 10) {
            overflow = true;
            continue;
        }
        v = v * 10 - d;
    }
    if (overflow) return negative ? min : std::numeric_limits<qint64>::max();
    if (negative) return v;
    // Negating min would overflow, so the text "9223372036854775808" reads as the largest value
    // instead.
    return v == min ? std::numeric_limits<qint64>::max() : -v;
}

qint64 saturatedInteger(double d)
{
    if (std::isnan(d)) return 0;
    // The limits are written as 2^63 and -2^63, which a double holds exactly; the largest qint64
    // has no exact double. Hence >= here: 2^63 itself no longer fits.
    if (d >= 9223372036854775808.0) return std::numeric_limits<qint64>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<qint64>::min();
    return qint64(d);
}

} // namespace

bool isNumber(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Float:
    case QMetaType::Double:
        return true;
    default:
        return false;
    }
}

bool isText(const QVariant &value)
{
    return value.typeId() == QMetaType::QString;
}

qint32 textIntValue(QStringView text)
{
    // Saturates twice, first to 64 bits in integerPrefix and then to 32, so "3000000000" gives
    // 2147483647 rather than wrapped bits.
    return qint32(qBound(qint64(std::numeric_limits<qint32>::min()), integerPrefix(text),
                         qint64(std::numeric_limits<qint32>::max())));
}

qint64 textIntegerValue(QStringView text)
{
    return integerPrefix(text);
}

double textDoubleValue(QStringView text)
{
    qsizetype i = skipBlanks(text);
    const qsizetype start = i;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) ++i;
    qsizetype digits = 0;
    for (; i < text.size() && isDigit(text[i]); ++i)
        ++digits;
    if (i < text.size() && text[i] == u'.') {
        ++i;
        for (; i < text.size() && isDigit(text[i]); ++i)
            ++digits;
    }
    // Digits on either side of the point are enough: "5." and ".5" are read, while "." and "-"
    // have none and give 0.
    if (!digits) return 0.0;
    qsizetype end = i;
    // The exponent counts only when a digit follows it. For "2e+" end stays after the 2 and the
    // result is 2; for "2e+3" it moves past the 3 and the result is 2000.
    if (i < text.size() && (text[i] == u'e' || text[i] == u'E')) {
        qsizetype j = i + 1;
        if (j < text.size() && (text[j] == u'-' || text[j] == u'+')) ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            end = j;
        }
    }
    // Only ASCII characters passed the scan, so the conversion to Latin-1 loses nothing.
    QByteArray number = text.mid(start, end - start).toLatin1();
    // std::from_chars accepts a leading minus but not a plus.
    if (number.startsWith('+')) number.remove(0, 1);
    double value = 0;
    const auto [ptr, ec] =
        std::from_chars(number.constData(), number.constData() + number.size(), value);
    (void)ptr;
    if (ec == std::errc::result_out_of_range) {
        // Too large reads as infinity, too small as zero, keeping the sign.
        const bool negative = number.startsWith('-');
        const qsizetype e = number.indexOf('e') >= 0 ? number.indexOf('e') : number.indexOf('E');
        const bool tiny = e >= 0 && number.mid(e + 1).startsWith('-');
        value = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return negative ? -value : value;
    }
    return value;
}

bool textBoolValue(QStringView text)
{
    qsizetype i = skipBlanks(text);
    if (i >= text.size()) return false;
    const QChar c = text[i];
    if (c == u'Y' || c == u'y' || c == u'T' || c == u't') return true;
    if (c == u'-' || c == u'+') ++i;
    while (i < text.size() && text[i] == u'0')
        ++i;
    // Looks at the first digit after the zeros: "-007" is true, but "0.5" stops at the point and
    // is false.
    return i < text.size() && text[i] >= u'1' && text[i] <= u'9';
}

qint64 numberIntegerValue(const QVariant &number)
{
    switch (number.typeId()) {
    case QMetaType::Bool:
        return number.toBool() ? 1 : 0;
    case QMetaType::Float:
    case QMetaType::Double:
        // QVariant's own conversion to an integer rounds; this path truncates, so 2.7 gives 2 and
        // -2.7 gives -2.
        return saturatedInteger(number.toDouble());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return qint64(number.toULongLong());
    default:
        return isNumber(number) ? number.toLongLong() : 0;
    }
}

quint64 numberUnsignedIntegerValue(const QVariant &number)
{
    switch (number.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double: {
        const double d = number.toDouble();
        // Reals from 2^63 up to 2^64 fit only the unsigned type and are cast directly. Smaller
        // ones take the signed path, so -1.0 becomes 18446744073709551615, the same bits as -1,
        // and not a number becomes 0.
        if (d >= 9223372036854775808.0)
            return d >= 18446744073709551616.0 ? std::numeric_limits<quint64>::max() : quint64(d);
        return quint64(saturatedInteger(d));
    }
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return number.toULongLong();
    default:
        return quint64(numberIntegerValue(number));
    }
}

double numberDoubleValue(const QVariant &number)
{
    switch (number.typeId()) {
    case QMetaType::Bool:
        return number.toBool() ? 1.0 : 0.0;
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return double(number.toULongLong());
    default:
        return isNumber(number) ? number.toDouble() : 0.0;
    }
}

bool numberBoolValue(const QVariant &number)
{
    switch (number.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double:
        // Compared as a real because truncation would turn 0.5 into 0 and so into false.
        return number.toDouble() != 0.0;
    default:
        return numberIntegerValue(number) != 0;
    }
}

qint64 integerFromValue(const QVariant &value, bool *ok)
{
    if (ok) *ok = true;
    // Numbers are tried before texts; a value that is neither falls through to *ok = false, which
    // lets a caller tell an unreadable value from a stored 0.
    if (isNumber(value)) return numberIntegerValue(value);
    if (isText(value)) return textIntegerValue(value.toString());
    if (ok) *ok = false;
    return 0;
}

double doubleFromValue(const QVariant &value, bool *ok)
{
    if (ok) *ok = true;
    if (isNumber(value)) return numberDoubleValue(value);
    if (isText(value)) return textDoubleValue(value.toString());
    if (ok) *ok = false;
    return 0.0;
}

bool boolFromValue(const QVariant &value, bool *ok)
{
    if (ok) *ok = true;
    if (isNumber(value)) return numberBoolValue(value);
    if (isText(value)) {
        // Whole words are compared here, unlike the first letter in textBoolValue: "Yellow" is
        // true there, but here it has no integer prefix and is false.
        const QString s = value.toString().trimmed();
        if (s.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (s.compare(QLatin1String("NO"), Qt::CaseInsensitive) == 0 ||
            s.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        return textIntegerValue(s) != 0;
    }
    if (ok) *ok = false;
    return false;
}

} // namespace zplatform
