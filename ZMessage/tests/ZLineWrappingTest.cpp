/*
 * Checks line breaking in steps that build on each other: finding one break near an index,
 * wrapping a text to a display width, measuring encoded lengths, and wrapping so that each line
 * stays within an encoded length. The break rules come in as optional character sets, where null
 * switches a rule off, and as a width context. Most rows can be checked by hand by counting
 * columns or encoded bytes.
 */
#include "ZMessage/codecs/ZLineWrapping.h"

#include "Platform/core/ZException.h"
#include "Platform/text/ZCharacterSet.h"
#include "TestSupport/ZLogCapture.h"
#include "ZMessage/codecs/ZEncodedWords.h"

#include <gtest/gtest.h>

namespace {
constexpr ZWidthContext normal = ZWidthContext::Normal;
// Changes the result for letters of ambiguous width: Greek letters may be split from each other in
// this context, but not in the normal one.
constexpr ZWidthContext eastAsian = ZWidthContext::EastAsian;

// Passed as the head set, the characters that may not begin a line.
const ZCharacterSet fullStop = ZCharacterSet::characterSetWithCharactersInString(u"。、"_qs);
// Passed as the end set, the characters that may not be the last on a line.
const ZCharacterSet openingBracket = ZCharacterSet::characterSetWithCharactersInString(u"「"_qs);
// Passed as the prefix set, which marks a line as quoted when it begins with one of these
// characters.
const ZCharacterSet quoteMark = ZCharacterSet::characterSetWithCharactersInString(u">"_qs);

QString repeated(const QString &s, int n)
{
    QString out;
    for (int i = 0; i < n; ++i)
        out += s;
    return out;
}
} // namespace

TEST(ZLineWrapping, FindsBreaksBackwardAndForward)
{
    struct Case {
        const char *name;
        QString text;
        // May lie beyond the end of the text: index 9 in the five characters of "ab cd" still
        // finds the break at 3.
        qint64 index;
        ZWidthContext context;
        const ZCharacterSet *head;
        const ZCharacterSet *end;
        // Nearest break at or before the index, given as the position where the next line would
        // begin. In "hello world" the blank is at 5, so the break is 6. The start of the text does
        // not count as a break.
        qint64 last;
        // Nearest break at or after the index; the end of the text does not count. In "漢字。漢" a
        // break at 2 would put the full stop first on a line, so the search from 2 gives 1
        // backward and 3 forward.
        qint64 next;
    } cases[] = {
        {"after the blank", u"hello world"_qs, 8, normal, nullptr, nullptr, 6, ZNotFound},
        {"at a blank", u"hello world"_qs, 5, normal, nullptr, nullptr, ZNotFound, 6},
        {"after the last blank of a run", u"ab  cd ef"_qs, 5, normal, nullptr, nullptr, 4, 7},
        {"one word", u"abcdef"_qs, 3, normal, nullptr, nullptr, ZNotFound, ZNotFound},
        {"between ideographs", u"漢字漢字"_qs, 2, normal, nullptr, nullptr, 2, 2},
        // Breaking before the blank would begin the next line with it.
        {"an ideograph before a blank", u"漢字 ab"_qs, 2, normal, nullptr, nullptr, 1, 3},
        {"past the end", u"ab cd"_qs, 9, normal, nullptr, nullptr, 3, ZNotFound},
        {"not before a full stop", u"漢字。漢"_qs, 2, normal, &fullStop, nullptr, 1, 3},
        {"before a full stop without kinsoku", u"漢字。漢"_qs, 2, normal, nullptr, nullptr, 2, 2},
        {"not after an opening bracket", u"漢「字漢"_qs, 2, normal, nullptr, &openingBracket, 1, 3},
        {"a full stop after blanks", u"ab 。cd ef"_qs, 2, normal, &fullStop, nullptr, ZNotFound, 7},
        {"Greek letters in an East Asian text", u"αβγ"_qs, 1, eastAsian, nullptr, nullptr, 1, 1},
        {"Greek letters elsewhere", u"αβγ"_qs, 1, normal, nullptr, nullptr, ZNotFound, ZNotFound},
        {"a voiced kana stays whole", u"か\u3099か\u3099"_qs, 1, normal, nullptr, nullptr,
         ZNotFound, 2},
        {"empty", QString(), 0, normal, nullptr, nullptr, ZNotFound, ZNotFound},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            zm::lastIndexOfPreferredBreakPointFromIndex(c.text, c.index, c.context, c.head, c.end),
            c.last);
        EXPECT_EQ(
            zm::indexOfPreferredBreakPointFromIndex(c.text, c.index, c.context, c.head, c.end),
            c.next);
    }
}

TEST(ZLineWrapping, WrapsToAWidth)
{
    // 101 columns: 2 for the mark, 19 times 5, and 4. At 78 the first line takes 15 words, 77
    // columns; at 90 it takes 17 words, 87 columns.
    const QString quoted = "> " + repeated(u"word "_qs, 19) + "word";
    // 59 columns. At width 40 exactly eight words with their blanks fit on the first line.
    const QString plain = repeated(u"word "_qs, 11) + "word";
    struct Case {
        const char *name;
        QString text;
        // Counted in columns, two for an ideograph, so "漢字a" fills 5. A blank at the line end
        // counts too: "jumps over " needs 11 columns, so at width 10 "over" moves down. Quoted
        // lines are not wrapped below 78, whatever smaller width is given.
        qint64 width;
        ZWidthContext context;
        // With this set, "漢字漢。字漢" at width 6 cannot break after the third ideograph, where the
        // full stop would come next, so the first line gives up one more character.
        const ZCharacterSet *head;
        const ZCharacterSet *prefix;
        // Added breaks follow the line ends of the text, CR LF or LF. A lone CR becomes LF, a
        // final break is kept, and none is added where the text had none.
        QString wrapped;
    } cases[] = {
        {"words, blanks kept at the line ends", u"The quick brown fox jumps over the lazy dog"_qs,
         10, normal, nullptr, nullptr, u"The quick \nbrown fox \njumps \nover the \nlazy dog"_qs},
        {"a long word overflows to the next blank", u"ab abcdefghijklmno cd"_qs, 10, normal,
         nullptr, nullptr, u"ab \nabcdefghijklmno \ncd"_qs},
        {"ideographs, five columns each line", u"漢字a漢字b"_qs, 5, normal, nullptr, nullptr,
         u"漢字a\n漢字b"_qs},
        {"no line begins with a full stop", u"漢字漢。字漢"_qs, 6, normal, &fullStop, nullptr,
         u"漢字\n漢。字\n漢"_qs},
        {"without kinsoku the full stop may begin a line", u"漢字漢。字漢"_qs, 6, normal, nullptr,
         nullptr, u"漢字漢\n。字漢"_qs},
        {"voiced kana stay whole", u"か\u3099か\u3099か\u3099"_qs, 4, normal, nullptr, nullptr,
         u"か\u3099か\u3099\nか\u3099"_qs},
        {"a quoted line is wrapped at 78", quoted + "\n" + plain + "\n", 40, normal, nullptr,
         &quoteMark,
         "> " + repeated(u"word "_qs, 15) + "\n" + repeated(u"word "_qs, 4) + "word\n" +
             repeated(u"word "_qs, 8) + "\n" + repeated(u"word "_qs, 3) + "word\n"},
        {"a quoted line at a wider width", quoted, 90, normal, nullptr, &quoteMark,
         "> " + repeated(u"word "_qs, 17) + "\n" + "word word word"},
        {"CR LF kept, no final break added", u"aaa bbb\r\nccc ddd"_qs, 4, normal, nullptr,
         nullptr, u"aaa \r\nbbb\r\nccc \r\nddd"_qs},
        {"empty lines and the final break kept", u"a\n\nbb cc\n"_qs, 3, normal, nullptr,
         nullptr, u"a\n\nbb \ncc\n"_qs},
        {"other line ends become LF", u"aa bb\rcc"_qs, 3, normal, nullptr, nullptr,
         u"aa \nbb\ncc"_qs},
        {"a width of 0", u"aaa bbb"_qs, 0, normal, nullptr, nullptr, u"aaa bbb"_qs},
        {"a width of 1 with wide characters", u"漢 字"_qs, 1, normal, nullptr, nullptr,
         u"漢 字"_qs},
        {"a width of 1", u"a b c"_qs, 1, normal, nullptr, nullptr, u"a \nb \nc"_qs},
        {"empty", u""_qs, 10, normal, nullptr, nullptr, u""_qs},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::stringByWrappingWithLineWidth(c.text, c.width, c.context, c.head, nullptr,
                                                    c.prefix),
                  c.wrapped);
    }
}

TEST(ZLineWrapping, MeasuresEncodedLengths)
{
    EXPECT_EQ(
        zm::encodedLengthUsingMimeCharset(u"héllo"_qs, u"iso-8859-1"_qs, u"quoted-printable"_qs),
        7); // h=E9llo
    // Three bytes to shift into the two-byte set, two for each of the two characters, and three to
    // shift back: 3 + 4 + 3 = 10.
    EXPECT_EQ(zm::encodedLengthUsingMimeCharset(u"漢字"_qs, u"iso-2022-jp"_qs, u"7bit"_qs), 10);
    EXPECT_EQ(zm::encodedLengthUsingMimeCharset(QString(), u"utf-8"_qs, u"8bit"_qs), 0);
    // Caught by hand because the name of the exception is what matters, not just its type.
    try {
        zm::encodedLengthUsingMimeCharset(u"漢字"_qs, u"iso-8859-1"_qs, u"8bit"_qs);
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), ZCharsetNotFoundException);
    }

    struct Case {
        const char *name;
        QString text;
        // In encoded bytes. "héllo" takes 7 in quoted-printable; with the blank it would seem to
        // take 8, but a blank at the end is written as =20, which makes 10, so a limit of 8 still
        // ends before it.
        qint64 limit;
        const char *charset;
        const char *encoding;
        ZRange range;
    } cases[] = {
        {"a trailing blank is escaped", u"héllo wörld"_qs, 8, "iso-8859-1", "quoted-printable",
         {0, 5}},
        {"an exact fit", u"héllo wörld"_qs, 7, "iso-8859-1", "quoted-printable", {0, 5}},
        {"the whole text", u"héllo"_qs, 7, "iso-8859-1", "quoted-printable", {0, 5}},
        {"shift sequences count", u"漢字漢字"_qs, 10, "iso-2022-jp", "7bit", {0, 2}},
        {"one unit that does not fit", u"a"_qs, 0, "us-ascii", "7bit", {0, 0}},
        {"one sequence that does not fit", u"e\u0301"_qs, 1, "utf-8", "8bit", {0, 0}},
        {"sequences are not split", u"ae\u0301e\u0301"_qs, 4, "utf-8", "8bit", {0, 3}},
        {"a long line", repeated(u"x"_qs, 5000), 76, "us-ascii", "7bit", {0, 76}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zm::rangeForMaxEncodedLength(c.text, c.limit, QString::fromLatin1(c.charset),
                                               QString::fromLatin1(c.encoding)),
                  c.range);
    }
}

TEST(ZLineWrapping, WrapsToAnEncodedLength)
{
    // In quoted-printable the first line at limit 20 takes 18 bytes, 7 + 1 + 7 and 3 for the
    // escaped blank at its end; the rest takes 19. The limits 76 and 100 leave the text whole, as
    // does UTF-8.
    const QString latin = u"héllo wörld and some more words"_qs;
    struct Case {
        const char *name;
        QString text;
        // In ISO-2022-JP the shifts cost 6 bytes on each line, so a limit of 20 leaves 14 bytes,
        // room for seven ideographs. Unlike wrapping to a width, a word too long for the limit is
        // cut: "abcdefghij" at 4 gives three lines.
        qint64 limit;
        // Null lets the function choose a charset that can hold the text.
        QString charset;
        QString wrapped;
    } cases[] = {
        {"ideographs in ISO-2022-JP", u"漢字漢字漢字漢字漢字漢字"_qs, 20, u"iso-2022-jp"_qs,
         u"漢字漢字漢字漢\n字漢字漢字"_qs},
        {"quoted-printable below the line length", latin, 20, u"iso-8859-1"_qs,
         u"héllo wörld \nand some more words"_qs},
        {"quoted-printable at the line length", latin, 76, u"iso-8859-1"_qs, latin},
        {"quoted-printable above the line length", latin, 100, u"iso-8859-1"_qs, latin},
        {"a Base64 charset", latin, 10, u"utf-8"_qs, latin},
        {"the charset the text needs", u"plain words and more\r\nof them\r\n"_qs, 10, QString(),
         u"plain \r\nwords and \r\nmore\r\nof them\r\n"_qs},
        {"a hard break in a long word", u"abcdefghij"_qs, 4, u"us-ascii"_qs,
         u"abcd\nefgh\nij"_qs},
        {"empty lines", u"a\n\nb"_qs, 4, u"us-ascii"_qs, u"a\n\nb"_qs},
        {"empty", QString(), 4, u"us-ascii"_qs, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        EXPECT_EQ(zm::stringByWrappingWithMaxEncodedLength(c.text, c.limit, c.charset, normal,
                                                           nullptr, nullptr),
                  c.wrapped);
        EXPECT_EQ(log.count(), 0);
    }

    // Not even one character fits: the text comes back whole.
    ZLogCapture log;
    // One ideograph alone needs 3 + 2 + 3 = 8 bytes, so with a limit of 7 no line could hold
    // anything.
    const QString kanji = u"漢字"_qs;
    EXPECT_EQ(zm::stringByWrappingWithMaxEncodedLength(kanji, 7, u"iso-2022-jp"_qs, normal,
                                                       nullptr, nullptr),
              kanji);
    EXPECT_EQ(log.lines(),
              QStringList{"Cannot wrap string: max encoded length = 7, charset = iso-2022-jp"});

    // Kinsoku holds for encoded lengths too.
    EXPECT_EQ(zm::stringByWrappingWithMaxEncodedLength(u"漢字漢。字漢"_qs, 12, u"iso-2022-jp"_qs,
                                                       normal, &fullStop, nullptr),
              u"漢字\n漢。字\n漢"_qs);
}
