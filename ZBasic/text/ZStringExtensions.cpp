/*
 * Searches, cuts, joins, measures and converts text by UTF-16 unit, with no state kept between
 * calls. A range that rangeFits rejects raises NSRangeException through raiseRange before any unit
 * is read. Line work rests on getLineStart: lines steps with it from one line end to the next,
 * stringByConvertingNewlineTo joins what lines returns, and stringByInsertingPrefix walks with it
 * over the very text it is changing. Comparison and encoding questions go to the platform's text
 * helpers.
 */
#include "ZBasic/text/ZStringExtensions.h"

#include "Platform/core/ZException.h"

#include <cstdlib>

namespace zb {
namespace {

constexpr qsizetype appendPieceUnits = 4096;

[[noreturn]] void raiseRange(const char *selector)
{
    ZException::raise(NSRangeException, "*** -[%@ %@]: Range or index out of bounds",
                      QStringLiteral("NSString"), selector);
}

bool rangeFits(ZRange range, qint64 length)
{
    // Comparing with length - location, once location is known to be at most length, avoids the
    // overflow that location + length could cause. An empty range at the very end of the text
    // fits.
    return range.location >= 0 && range.length >= 0 && range.location <= length &&
           range.length <= length - range.location;
}

// CR and LF each count here; getLineStart is what joins the pair into one line end.
bool isLineTerminator(char16_t c)
{
    return c == 0x0A || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// The wider newline set that decides whether a converted text ends with a
// line end.
bool isNewlineCharacter(char16_t c) { return (c >= 0x0A && c <= 0x0D) || isLineTerminator(c); }

QString lineEndOfType(qint64 type)
{
    switch (type) {
    case ZNewlineTypeCR:
        return QStringLiteral("\r");
    case ZNewlineTypeLF:
        return QStringLiteral("\n");
    case ZNewlineTypeCRLF:
        return QStringLiteral("\r\n");
    default:
        // ZNewlineTypeNone lands here and gives an empty but non-null text, so joining with it
        // just removes the line ends.
        return QString(QLatin1String(""));
    }
}

} // namespace

QString initWithString(const QString &source, ZRange range)
{
    if (!rangeFits(range, source.size()))
        raiseRange("initWithString:range:");
    if (range.length == 0)
        return QString(QLatin1String(""));
    // A range that fits and has the full length must start at 0, so the source can be returned as
    // it is.
    if (range.length == source.size())
        return source;
    return source.mid(range.location, range.length);
}

char16_t firstCharacter(const QString &string)
{
    return string.isEmpty() ? 0 : string.front().unicode();
}

char16_t lastCharacter(const QString &string)
{
    return string.isEmpty() ? 0 : string.back().unicode();
}

bool isEqualToStringCaseInsensitive(const QString &string, const QString &other)
{
    // Two null strings are unequal too, so this test has to come before the comparison.
    if (string.isNull() || other.isNull())
        return false;
    return zStringsEqual(string, other,
                         NSCaseInsensitiveSearch | NSLiteralSearch);
}

bool hasPrefixCaseInsensitive(const QString &string, const QString &prefix)
{
    // Qt finds an empty prefix at the start of any text, so the empty case is ruled out first.
    return !prefix.isEmpty() && string.startsWith(prefix, Qt::CaseInsensitive);
}

bool hasSuffixCaseInsensitive(const QString &string, const QString &suffix)
{
    return !suffix.isEmpty() && string.endsWith(suffix, Qt::CaseInsensitive);
}

qint64 indexOfString(const QString &string, const QString &search, ZStringCompareOptions options,
                     ZRange range)
{
    if (!rangeFits(range, string.size()))
        raiseRange("indexOfString:options:range:");
    if (search.isEmpty() || search.size() > range.length)
        return ZNotFound;
    // Searching a view of the range keeps matches from crossing either of its ends, and copies
    // nothing.
    const QStringView within = QStringView(string).mid(range.location, range.length);
    const Qt::CaseSensitivity cs = (options & NSCaseInsensitiveSearch)
                                       ? Qt::CaseInsensitive
                                       : Qt::CaseSensitive;
    const bool backwards = (options & NSBackwardsSearch);
    qsizetype found;
    if ((options & NSAnchoredSearch)) {
        const bool matches = backwards ? within.endsWith(search, cs) : within.startsWith(search, cs);
        // An anchored match has only one possible place: the start of the view, or backwards the
        // place where the searched text just fits before its end.
        found = !matches ? -1 : backwards ? within.size() - search.size() : 0;
    } else {
        found = backwards ? within.lastIndexOf(search, -1, cs) : within.indexOf(search, 0, cs);
    }
    // The position found counts from the view's start. For "bc" in "abcabc" with range (2, 4) the
    // view is "cabc", the match is at 2 and the answer is 4.
    return found < 0 ? ZNotFound : range.location + found;
}

qint64 indexOfString(const QString &string, const QString &search, ZStringCompareOptions options)
{
    return indexOfString(string, search, options, ZRange(0, string.size()));
}

bool pwl_containsString(const QString &string, const QString &search)
{
    return !search.isEmpty() && string.contains(search);
}

QString stringByAppendingStrings(const QString &string, const QStringList &strings)
{
    qsizetype total = 0;
    for (const QString &s : strings)
        total += s.size();
    // When the strings add no units the receiver is returned unchanged, so a null receiver stays
    // null.
    if (total == 0)
        return string;
    if (strings.size() == 1 && string.isEmpty())
        return strings.front();
    QString result;
    // The total is summed first so that one reservation holds the whole result.
    result.reserve(string.size() + total);
    result += string;
    for (const QString &s : strings)
        result += s;
    return result;
}

// Walks back from the range's start to the unit after the previous terminator, and forward from
// the range's last unit to the next one. A range over several lines therefore gives the first
// line's start and the last line's end. At the end of the text with no terminator ahead, end and
// contents end are both the text's length.
void getLineStart(const QString &string, qint64 *start, qint64 *end, qint64 *contentsEnd,
                  ZRange range)
{
    const qint64 length = string.size();
    if (!rangeFits(range, length))
        raiseRange("getLineStart:end:contentsEnd:forRange:");
    const auto at = [&](qint64 i) { return string.at(qsizetype(i)).unicode(); };

    qint64 lineStart = range.location;
    if (lineStart > 0 && lineStart < length && at(lineStart) == 0x0A && at(lineStart - 1) == 0x0D)
        --lineStart; // between CR and LF: the pair ends this line
    while (lineStart > 0 && !isLineTerminator(at(lineStart - 1)))
        --lineStart;

    // The search for the end begins at the range's last unit, not after it, so a range that
    // already includes its line end does not spill into the next line.
    qint64 p = range.length == 0 ? range.location : range.maxRange() - 1;
    // Stepping back from LF to CR lets the pair be seen whole. In "a\r\nb" with range (2, 0), p
    // becomes 1, so contents end is 1 and end is 3.
    if (p > 0 && p < length && at(p) == 0x0A && at(p - 1) == 0x0D)
        --p;
    qint64 lineEnd = length;
    qint64 lineContentsEnd = length;
    for (qint64 i = p; i < length; ++i) {
        if (isLineTerminator(at(i))) {
            lineContentsEnd = i;
            lineEnd = (at(i) == 0x0D && i + 1 < length && at(i + 1) == 0x0A) ? i + 2 : i + 1;
            break;
        }
    }
    if (start)
        *start = lineStart;
    if (end)
        *end = lineEnd;
    if (contentsEnd)
        *contentsEnd = qMax(lineContentsEnd, lineStart);
}

QString stringByInsertingPrefix(const QString &string, const QString &prefix, ZRange range)
{
    if (prefix.isEmpty() || range.length <= 0)
        return string;
    qint64 lineStart = 0;
    qint64 lineEnd = 0;
    // Only range.location is checked against the text, by this call; a length running past the end
    // is tolerated because the loop also stops at the end of the result.
    getLineStart(string, &lineStart, &lineEnd, nullptr, ZRange(range.location, 0));
    const auto inRange = [&](qint64 i) { return i >= range.location && i < range.maxRange(); };
    // Neither the line holding range.location nor the one after it starts in the range, so there
    // is nothing to insert.
    if (!inRange(lineStart) && !inRange(lineEnd))
        return string;
    QString result = string;
    qint64 length = range.length;
    for (;;) {
        if (lineStart >= range.location && lineStart < range.location + length) {
            result.insert(qsizetype(lineStart), prefix);
            // Range length and line end both grow with the insertion, so they still mark the same
            // places in the original text. With prefix "> ", "a\nb\nc" and range (0, 3), the
            // length goes 3, 5, 7 and the result is "> a\n> b\nc". Line ends inside the prefix are
            // skipped over as well.
            length += prefix.size();
            lineEnd += prefix.size();
        }
        if (lineEnd >= range.location + length || lineEnd >= result.size())
            break;
        lineStart = lineEnd;
        getLineStart(result, nullptr, &lineEnd, nullptr, ZRange(lineStart, 0));
    }
    return result;
}

QStringList lines(const QString &string, ZLineEnds ends)
{
    QStringList result;
    qint64 position = 0;
    const qint64 length = string.size();
    while (position < length) {
        qint64 start = 0;
        qint64 end = 0;
        qint64 contentsEnd = 0;
        // The position is 0 or just past a whole line end, never between CR and LF, so start
        // equals position and end lies beyond it; the loop thus advances on every pass.
        getLineStart(string, &start, &end, &contentsEnd, ZRange(position, 0));
        const qint64 stop = ends == ZLineEnds::Drop ? contentsEnd : end;
        result.append(stop > start ? string.mid(start, stop - start) : QString(QLatin1String("")));
        position = end;
    }
    return result;
}

QString stringByConvertingNewlineTo(const QString &string, qint64 type)
{
    if (string.isEmpty())
        return string;
    // Mixed is above None and so gives null, but an empty text has already been returned whatever
    // the type.
    if (type < ZNewlineTypeCR || type > ZNewlineTypeNone)
        return QString();
    const QString lineEnd = lineEndOfType(type);
    QString result = lines(string, ZLineEnds::Drop).join(lineEnd);
    // The last line end is lost in lines, so it is put back here: "a\nb\r\n" to CR joins as "a\rb"
    // and then gains the final "\r".
    if (isNewlineCharacter(string.back().unicode()))
        result += lineEnd;
    return result;
}

quint64 UTF8StringLength(const QString &string)
{
    // Once the text is known to be valid, every high surrogate has its low half after it, which
    // the loop relies on when it skips a unit.
    if (!string.isValidUtf16())
        ZException::raise(NSCharacterConversionException, "Conversion to UTF8 failed");
    quint64 bytes = 0;
    for (qsizetype i = 0; i < string.size(); ++i) {
        const char16_t c = string.at(i).unicode();
        if (c < 0x80)
            bytes += 1;
        else if (c < 0x800)
            bytes += 2;
        else if (QChar::isHighSurrogate(c)) {
            // A pair is one four-byte character. U+00E9, U+20AC and U+1F600 together count 2 + 3 +
            // 4 = 9 bytes.
            bytes += 4;
            ++i;
        } else
            bytes += 3;
    }
    return bytes;
}

bool isEmpty(const QString &string) { return string.isEmpty(); }

QString stringWithData(QByteArrayView data, ZStringEncoding encoding)
{
    return zStringFromBytes(data, encoding);
}

bool isStringEncodingAvailable(ZStringEncoding encoding)
{
    return zIsStringEncodingAvailable(encoding);
}

void getLocalizedLanguageName(QString *languageName, QString *codeName, ZStringEncoding encoding)
{
    if (!languageName && !codeName)
        return;
    const QString name = zLocalizedNameOfStringEncoding(encoding);
    QString language;
    QString code;
    if (!name.isEmpty()) {
        code = name;
        for (const auto &[open, close] : {std::pair(QChar(u'('), QChar(u')')),
                                          std::pair(QChar(0xFF08), QChar(0xFF09))}) {
            const qsizetype o = name.indexOf(open);
            if (o < 0)
                continue;
            // Taking the first opening and the last closing parenthesis keeps nested ones in the
            // code: "A (B (C))" gives "A" and "B (C)". If no closing one follows, the code is the
            // rest of the name.
            const qsizetype c = name.lastIndexOf(close);
            language = name.left(o).trimmed();
            code = c > o ? name.mid(o + 1, c - o - 1) : name.mid(o + 1);
            break;
        }
    }
    if (languageName)
        *languageName = language;
    if (codeName)
        *codeName = code;
}

bool isUppercaseCharacter(char16_t unit)
{
    // Judges a single unit, so half of a surrogate pair is neither upper nor lower case.
    const QChar::Category category = QChar(unit).category();
    return category == QChar::Letter_Uppercase || category == QChar::Letter_Titlecase;
}

bool isLowercaseCharacter(char16_t unit)
{
    return QChar(unit).category() == QChar::Letter_Lowercase;
}

qint64 pwl_longLongValueWithBase(const QString &string, int base)
{
    const QByteArray utf8 = string.toUtf8();
    // Reading stops at the first unit that does not fit the base: "12abc" in base 10 gives 12.
    // With no end pointer, a text without a number looks the same as "0".
    return std::strtoll(utf8.constData(), nullptr, base);
}

QString ellipsisString() { return QString(QChar(0x2026)); }

void appendString(QString &target, const QString &string, ZRange range)
{
    // A null string returns before the range is looked at, so even a bad range raises nothing
    // then.
    if (string.isNull())
        return;
    if (!rangeFits(range, string.size()))
        raiseRange("appendString:range:");
    for (qint64 done = 0; done < range.length; done += appendPieceUnits) {
        // The last piece is whatever remains: 10000 units go over as 4096, 4096 and 1808. A
        // surrogate pair split between pieces is whole again in the target.
        const qint64 piece = qMin<qint64>(appendPieceUnits, range.length - done);
        pwl_appendCharacters(target, reinterpret_cast<const char16_t *>(string.constData()) +
                                         range.location + done,
                             qsizetype(piece));
    }
}

void pwl_appendCharacters(QString &target, const char16_t *characters, qsizetype length)
{
    if (characters && length > 0)
        target.append(QStringView(characters, length));
}

} // namespace zb
