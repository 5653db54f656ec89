/*
 * Finds break points in single lines and uses them to wrap whole texts. Both wrappers split the
 * text into lines without their ends, walk each line from start to start, ask how much fits (in
 * columns or in encoded bytes), and let LineBreaker move that limit back to an allowed break. They
 * differ when there is none: the width wrapper searches forward and lets the line overflow, the
 * encoded-length wrapper cuts at the limit. Measuring and break search share the breaker's
 * composed-character sequences, so both speak of the same indexes into the line.
 */
#include "ZMessage/codecs/ZLineWrapping.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/text/ZCharacterSet.h"
#include "ZBasic/support/ZCharacterSetExtensions.h"
#include "ZBasic/text/ZComposedCharacters.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/codecs/ZTransferEncodings.h"

#include <QStringList>

namespace zm {
namespace {

// The code point that begins at index (a lone surrogate is itself).
char32_t codePointAt(const QString &text, qint64 index)
{
    const char16_t unit = text.at(index).unicode();
    if (QChar::isHighSurrogate(unit) && index + 1 < text.size() &&
        QChar::isLowSurrogate(text.at(index + 1).unicode()))
        return QChar::surrogateToUcs4(unit, text.at(index + 1).unicode());
    return unit;
}

// Break searches over one line. Positions are indexes into the whole line;
// a search works on the part from a lower bound on, which begins at a
// sequence boundary (the start of the line, or an earlier break).
class LineBreaker {
public:
    LineBreaker(const QString &text, ZWidthContext context, const ZCharacterSet *head,
                const ZCharacterSet *end)
        : m_text(text), m_sequences(text), m_context(context), m_head(head), m_end(end)
    {}

    ZComposedCharacters &sequences() { return m_sequences; }
    qint64 lastBreak(qint64 lower, qint64 from);
    qint64 nextBreak(qint64 lower, qint64 from);

private:
    // The index must lie inside the text; callers test for the end first.
    bool isBlank(qint64 i) const
    {
        return ZCharacterSet::whitespaceCharacterSet().characterIsMember(m_text.at(i).unicode());
    }
    bool isEastAsian(qint64 i) const { return ZIsCJKCharacter(m_text.at(i).unicode(), m_context); }
    bool holdsAny(ZRange range, const ZCharacterSet *set) const;
    bool passesKinsoku(qint64 lower, qint64 b);

    // A reference, not a copy: the line must outlive the breaker and stay unchanged while it is in
    // use.
    const QString &m_text;
    ZComposedCharacters m_sequences;
    ZWidthContext m_context;
    const ZCharacterSet *m_head;
    const ZCharacterSet *m_end;
};

bool LineBreaker::holdsAny(ZRange range, const ZCharacterSet *set) const
{
    // A null set forbids nothing.
    if (!set)
        return false;
    for (qint64 i = range.location; i < range.maxRange(); ++i) {
        if (set->longCharacterIsMember(codePointAt(m_text, i)))
            return true;
        // The low half was already read as part of its pair and must not be tested again as a
        // character of its own.
        if (QChar::isHighSurrogate(m_text.at(i).unicode()) && i + 1 < range.maxRange())
            ++i;
    }
    return false;
}

// No head character may begin the line after b, no end character end the
// line before it.
bool LineBreaker::passesKinsoku(qint64 lower, qint64 b)
{
    // The whole sequence at b is tested, so a combining mark from the head set counts as well as
    // its base character. At the end of the text there is no next line to begin.
    if (b < m_text.size() &&
        holdsAny(m_sequences.rangeOfComposedCharacterSequenceAtIndex(b), m_head))
        return false;
    // At the lower bound the earlier line would be empty, so there is no last character to test.
    return b <= lower ||
           !holdsAny(m_sequences.rangeOfComposedCharacterSequenceAtIndex(b - 1), m_end);
}

qint64 LineBreaker::lastBreak(qint64 lower, qint64 from)
{
    // Also catches an empty text and a negative index, which would otherwise reach at() out of
    // range.
    if (lower >= m_text.size() || from < lower)
        return ZNotFound;
    bool blankSeen = false;
    // Walks backwards from the limit, which may equal the text size and is then clamped to the
    // last unit. In "ab cd" with from 4 it passes d and c, finds the blank at 2 and answers 3, so
    // the blank stays with "ab".
    for (qint64 i = qMin(from, qint64(m_text.size()) - 1);; --i) {
        if (isBlank(i)) {
            // After the last blank of a run.
            if (i + 1 <= from && !blankSeen && passesKinsoku(lower, i + 1))
                return i + 1;
            blankSeen = true;
        } else if (isEastAsian(i)) {
            const ZRange r = m_sequences.rangeOfComposedCharacterSequenceAtIndex(i);
            // The place after the character is tried first because it is the larger index. With a
            // blank behind the character it is skipped, as that blank would begin the next line.
            if (!blankSeen && r.maxRange() <= from && passesKinsoku(lower, r.maxRange()))
                return r.maxRange();
            // A break at the lower bound would leave an empty line, and nothing further back
            // belongs to this search.
            if (r.location <= lower)
                return ZNotFound;
            // Take three East Asian characters, the last in the head set, and from 2. Index 2 is
            // refused from both sides, then the character at 1 offers its own start, and the
            // answer is 1: the middle character moves down with the last.
            if (passesKinsoku(lower, r.location))
                return r.location;
            blankSeen = false;
        } else {
            blankSeen = false;
        }
        // The loop header has no condition; this is what ends the walk when no break was found.
        if (i <= lower)
            return ZNotFound;
    }
}

qint64 LineBreaker::nextBreak(qint64 lower, qint64 from)
{
    from = qMax(from, lower);
    // Set while a run of blanks is being crossed, so that the break falls on the first character
    // after it: "abcdef gh" from 3 gives 7. Blanks that run to the end of the text give no break.
    bool afterBlank = false;
    for (qint64 i = from; i < m_text.size(); ++i) {
        if (isBlank(i)) {
            afterBlank = true;
        } else if (afterBlank) {
            if (passesKinsoku(lower, i))
                return i;
            afterBlank = false;
        } else if (isEastAsian(i)) {
            const ZRange r = m_sequences.rangeOfComposedCharacterSequenceAtIndex(i);
            // from may lie inside a sequence whose start is already behind it; then only the end
            // of that sequence can serve.
            if (r.location >= from && passesKinsoku(lower, r.location))
                return r.location;
            if (r.maxRange() >= m_text.size())
                return ZNotFound;
            // When a blank follows, the loop goes on and breaks after the blanks instead, which
            // keeps them on the earlier line.
            if (!isBlank(r.maxRange()) && passesKinsoku(lower, r.maxRange()))
                return r.maxRange();
        }
    }
    return ZNotFound;
}

// Encoding a prefix costs its length, so each piece of a long line looks at
// no more than this many units past its start: even at one byte for two
// units (the least any charset writes) a longer prefix cannot fit.
qint64 windowUnits(qint64 maxLength)
{
    // At two units a byte, 2n + 2 units need at least n + 1 bytes, so the full window cannot fit
    // and can serve as the upper bound of the search. A limit of 76 gives 154 units; a negative
    // limit counts as 0 and gives 2.
    return 2 * qMax(maxLength, qint64(0)) + 2;
}

// The longest prefix of the line from lower on, ending at a sequence
// boundary, whose encoded length is at most maxLength; its length.
qint64 maxEncodedPrefix(ZComposedCharacters &sequences, qint64 lower, qint64 maxLength,
                        const QString &charset, const QString &encoding)
{
    const QString &text = sequences.text();
    const qint64 rest = text.size() - lower;
    // Despite its name this answers the encoded length, not a yes or no. It raises when the
    // charset cannot hold the piece.
    const auto fits = [&](qint64 length) {
        return encodedLengthUsingMimeCharset(text.mid(lower, length), charset, encoding);
    };
    // The size test comes first so that a long rest is never encoded whole.
    if (rest <= windowUnits(maxLength) && fits(rest) <= maxLength)
        return rest;
    // Bisection: the prefix of length low fits (0 is the empty one), the one of length high does
    // not. For ten one-byte characters and a limit of 3, high starts at 8; probing 4 is too long,
    // 2 fits, and 3 meets the limit exactly.
    qint64 low = 0;
    qint64 high = qMin(rest, windowUnits(maxLength));
    while (high - low > 1) {
        const qint64 middle = lower + (low + high) / 2;
        qint64 probe = sequences.rangeOfComposedCharacterSequenceAtIndex(middle).location - lower;
        if (probe <= low) {
            // The sequence at the middle starts at the lower bound: try its end.
            probe = sequences.rangeOfComposedCharacterSequenceAtIndex(middle).maxRange() - lower;
            // A single sequence fills the gap between low and high, so no boundary is left to
            // probe. If it is the first sequence, low is still 0, which tells the caller that
            // nothing fits.
            if (probe >= high)
                break;
        }
        const qint64 length = fits(probe);
        if (length == maxLength)
            return probe;
        if (length < maxLength)
            low = probe;
        else
            high = probe;
    }
    return low;
}

struct LineBreaks {
    QString separator;
    bool endsWithNewline = false;
};

// One separator is chosen for the whole text, so mixed line ends come out uniform.
LineBreaks lineBreaksOf(const QString &string)
{
    LineBreaks breaks;
    breaks.separator = string.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n")
                                                              : QStringLiteral("\n");
    if (!string.isEmpty())
        breaks.endsWithNewline =
            zb::ZB_newlineCharacterSet().characterIsMember(string.back().unicode());
    return breaks;
}

bool beginsWithMemberOf(const QString &line, const ZCharacterSet *set)
{
    return set && !line.isEmpty() && set->longCharacterIsMember(codePointAt(line, 0));
}

} // namespace

qint64 lastIndexOfPreferredBreakPointFromIndex(const QString &string, qint64 index,
                                               ZWidthContext context,
                                               const ZCharacterSet *headKinsokuCharacterSet,
                                               const ZCharacterSet *endKinsokuCharacterSet)
{
    LineBreaker breaker(string, context, headKinsokuCharacterSet, endKinsokuCharacterSet);
    return breaker.lastBreak(0, index);
}

qint64 indexOfPreferredBreakPointFromIndex(const QString &string, qint64 index,
                                           ZWidthContext context,
                                           const ZCharacterSet *headKinsokuCharacterSet,
                                           const ZCharacterSet *endKinsokuCharacterSet)
{
    // nextBreak would raise a negative index to 0 and search on; here it is refused instead.
    if (index < 0 || index >= string.size())
        return ZNotFound;
    LineBreaker breaker(string, context, headKinsokuCharacterSet, endKinsokuCharacterSet);
    return breaker.nextBreak(0, index);
}

QString stringByWrappingWithLineWidth(const QString &string, qint64 width, ZWidthContext context,
                                      const ZCharacterSet *headKinsokuCharacterSet,
                                      const ZCharacterSet *endKinsokuCharacterSet,
                                      const ZCharacterSet *ignoredLinePrefixCharacterSet)
{
    // With a width of 1, a character of two columns could not fit on any line.
    if (string.isEmpty() || width <= 0 ||
        (width == 1 && containsWideOrFullwidthInEastAsianContext(string, context)))
        return string;
    const LineBreaks breaks = lineBreaksOf(string);
    QString out;
    for (const QString &line : zb::lines(string, zb::ZLineEnds::Drop)) {
        const qint64 lineWidth = width < ZLineMaxWidth &&
                                         beginsWithMemberOf(line, ignoredLinePrefixCharacterSet)
                                     ? ZLineMaxWidth
                                     : width;
        LineBreaker breaker(line, context, headKinsokuCharacterSet, endKinsokuCharacterSet);
        qint64 start = 0;
        qint64 fit = rangeForWidthFromIndex(breaker.sequences(), start, lineWidth, context).length;
        // For "aaa bbb ccc" at width 5, the first five units fit and the break moves back to 4,
        // then from 4 to 8, and "ccc" fits as the rest: "aaa ", "bbb ", "ccc". A fit of 0 also
        // ends the loop, and the rest is written unbroken.
        while (fit > 0 && fit < line.size() - start) {
            qint64 b = breaker.lastBreak(start, start + fit);
            // No break within the width, so the line overflows to the next one: "abcdefgh ij" at
            // width 4 breaks at 9.
            if (b == ZNotFound)
                b = breaker.nextBreak(start, start + fit);
            // A break must move start forward, or the loop would not end; one at the end of the
            // line would add an empty line.
            if (b == ZNotFound || b <= start || b >= line.size())
                break;
            out += QStringView(line).mid(start, b - start);
            out += breaks.separator;
            start = b;
            fit = rangeForWidthFromIndex(breaker.sequences(), start, lineWidth, context).length;
        }
        out += QStringView(line).mid(start);
        out += breaks.separator;
    }
    // The loop writes a separator after each line, the last included, so it is taken off again
    // when the text did not end with one.
    if (!breaks.endsWithNewline && out.endsWith(breaks.separator))
        out.chop(breaks.separator.size());
    return out.isEmpty() ? string : out;
}

qint64 encodedLengthUsingMimeCharset(const QString &string, const QString &mimeCharset,
                                     const QString &encoding)
{
    const QByteArray bytes = dataUsingMimeCharset(string, mimeCharset, false, true);
    // Null bytes mean a failed conversion only when there was text to convert.
    if (bytes.isNull() && !string.isEmpty())
        ZException::raise(ZCharsetNotFoundException,
                          "The text cannot be written in the charset %@", mimeCharset);
    return encodedDataWithMimeEncoding(bytes, encoding).size();
}

ZRange rangeForMaxEncodedLength(const QString &string, qint64 maxLength,
                                const QString &mimeCharset, const QString &encoding)
{
    ZComposedCharacters sequences(string);
    return ZRange(0, maxEncodedPrefix(sequences, 0, maxLength, mimeCharset, encoding));
}

QString stringByWrappingWithMaxEncodedLength(const QString &string, qint64 maxLength,
                                             const QString &mimeCharset, ZWidthContext context,
                                             const ZCharacterSet *headKinsokuCharacterSet,
                                             const ZCharacterSet *endKinsokuCharacterSet)
{
    if (string.isEmpty())
        return string;
    const QString charset = mimeCharset.isEmpty() ? preferredMimeCharset(string) : mimeCharset;
    QString encoding = ZMimeCharsetManager::sharedMimeCharsetManager()
                           .defaultMimeEncodingForMimeCharsetName(charset);
    // The charset alone does not settle the encoding here, so it is chosen from the converted
    // text.
    if (encoding.isNull() || encoding.compare(ZMime7BitEncoding, Qt::CaseInsensitive) == 0)
        encoding = preferredMimeEncodingAsText(dataUsingMimeCharset(string, charset), true, false);
    // Base64 lines are cut without regard to the lines of the text, so wrapping the text would not
    // shorten them.
    if (encoding.compare(ZMimeBase64Encoding, Qt::CaseInsensitive) == 0)
        return string;
    // Quoted-printable has soft line breaks of its own; only a limit below its default line length
    // calls for breaking the text.
    if (encoding.compare(ZMimeQPEncoding, Qt::CaseInsensitive) == 0 &&
        quint64(qMax(maxLength, qint64(0))) >= defaultQPLineLength())
        return string;

    const LineBreaks breaks = lineBreaksOf(string);
    QStringList pieces;
    for (const QString &line : zb::lines(string, zb::ZLineEnds::Drop)) {
        // The inner loop adds no piece for an empty line, so without this blank lines would vanish
        // from the result.
        if (line.isEmpty()) {
            pieces.append(line);
            continue;
        }
        LineBreaker breaker(line, context, headKinsokuCharacterSet, endKinsokuCharacterSet);
        for (qint64 start = 0; start < line.size();) {
            const qint64 fit =
                maxEncodedPrefix(breaker.sequences(), start, maxLength, charset, encoding);
            if (fit == 0) {
                ZLog("Cannot wrap string: max encoded length = %lu, charset = %@",
                     quint64(qMax(maxLength, qint64(0))), charset);
                // All or nothing: pieces already collected are dropped and the caller gets the
                // original text.
                return string;
            }
            if (start + fit >= line.size()) {
                pieces.append(line.mid(start));
                break;
            }
            // There is no forward search here, because the limit may not be passed. "abcdefgh"
            // with a limit of 5 at one byte a character becomes "abcde" and "fgh"; such a hard
            // break falls between sequences but ignores the kinsoku sets.
            qint64 b = breaker.lastBreak(start, start + fit);
            if (b == ZNotFound || b <= start)
                b = start + fit; // a hard break
            pieces.append(line.mid(start, b - start));
            start = b;
        }
    }
    QString out = pieces.join(breaks.separator);
    if (breaks.endsWithNewline)
        out += breaks.separator;
    return out;
}

} // namespace zm
