// Writing format=flowed bodies: whole and wrapped lines, soft breaks,
// space stuffing, quoted lines, East Asian text; and the byte-preserving
// conversions.
#include "Ostrel/messagetext/text/ZFlowedFormat.h"
#include "Ostrel/messagetext/text/ZNoEncodingData.h"
#include "Ostrel/messagetext/text/ZPlainTextInterpretation.h"
#include "Platform/text/ZCharacterSet.h"
#include "TestSupport/ZLogCapture.h"

#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {

// Passes no character sets, so the tests using this helper see the wrapping rules without extra
// restrictions on where a line may break.
QString encodeFlowed(const QString &text, ZWidthContext context = ZWidthContext::Normal)
{
    return ostrel::stringByEncodingFlowedFormatInEastAsianContext(text, context, nullptr, nullptr);
}

// With the default word, n words take 9n - 1 characters: 7 words are 62, 20 words are 179.
QString words(int count, const QString &word = QStringLiteral("abcdefgh"))
{
    QStringList list;
    for (int i = 0; i < count; ++i)
        list << word;
    return list.join(u' ');
}

TEST(ZFlowedFormatTest, KeepsShortLinesAndWrapsLongOnesWithSoftBreaks)
{
    // One column below the length that is wrapped in the next step; the line has to come back
    // unchanged.
    const QString line79 = QString(79, u'x');
    EXPECT_EQ(encodeFlowed(line79), line79);

    // 80 columns: ten words of seven letters and one letter more.
    const QString line80 = u'a' + words(10, QStringLiteral("abcdefg"));
    // Guards the arithmetic of the sample: 1 + 10 * 7 letters + 9 spaces = 80.
    ASSERT_EQ(line80.size(), 80);
    const QString out = encodeFlowed(line80 + QStringLiteral("\n"));
    EXPECT_FALSE(out.endsWith(QStringLiteral("\r\n")));
    const QStringList subLines = out.split(QStringLiteral("\r\n"));
    ASSERT_GE(subLines.size(), 2);
    // Finds a line feed without a carriage return before it; every break must be the full pair.
    EXPECT_FALSE(out.contains(QRegularExpression(QStringLiteral("[^\\r]\\n"))));
    QString joined;
    for (qsizetype i = 0; i < subLines.size(); ++i) {
        SCOPED_TRACE(subLines.at(i).toStdString());
        // The limit for a wrapped piece is 72, its trailing space included, although a line of up
        // to 79 is left whole.
        EXPECT_LE(subLines.at(i).size(), 72);
        if (i + 1 < subLines.size()) {
            // Exactly one space before the break marks it as soft. The last piece must have none,
            // or a reader would join the following line to it.
            EXPECT_TRUE(subLines.at(i).endsWith(u' '));
            EXPECT_FALSE(subLines.at(i).endsWith(QStringLiteral("  ")));
        } else {
            EXPECT_FALSE(subLines.at(i).endsWith(u' '));
        }
        joined += subLines.at(i);
    }
    // The space at a soft break is the one that already stood between the words, so joining the
    // pieces without a separator restores the source.
    EXPECT_EQ(joined, line80);
}

TEST(ZFlowedFormatTest, StuffsSeparatesAndTrimsLines)
{
    // "From " is stuffed only with its space, hence "Fromage" is not. Trailing spaces go from "b
    // " but stay on the quoted "> a ". A final newline yields no line of its own, while empty
    // lines in the middle are kept.
    const struct {
        const char *name;
        QString input;
        QString expected;
    } cases[] = {
        {"From is stuffed", "From x\nFromage\n", " From x\r\nFromage"},
        {"leading space is stuffed", " indented", "  indented"},
        {"quoted lines keep trailing spaces and are not stuffed", "> a \nb  \n",
         "> a \r\nb"},
        {"blank lines stay", "a\n\n\nb", "a\r\n\r\n\r\nb"},
        {"empty", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(encodeFlowed(c.input), c.expected);
    }
    EXPECT_EQ(ostrel::stringBySpaceStuffing(QStringLiteral(">x")), QStringLiteral(">x"));
}

// A wrapped quoted line keeps its depth on every sub-line (RFC 3676 4.5),
// so a reader rebuilds one quoted paragraph.
TEST(ZFlowedFormatTest, RepeatsQuoteMarksOnEveryWrappedSubLine)
{
    const QString input = QStringLiteral("> ") + words(20);
    // A piece is 2 + 62 + 1 = 65 characters; an eighth word would make it 74, over 72. The 20
    // words therefore split into 7, 7 and 6.
    const QString expected = QStringLiteral("> ") + words(7) + QStringLiteral(" \r\n> ") + words(7) +
                             QStringLiteral(" \r\n> ") + words(6);
    const QString out = encodeFlowed(input);
    EXPECT_EQ(out, expected);

    const ostrel::ZQuotedText read = ostrel::interpretPlainText(
        out, {{QStringLiteral("Format"), QStringLiteral("flowed")}});
    EXPECT_EQ(read.text, words(20));
    // A single run at depth 1 over the whole text proves the three pieces were joined; separate
    // paragraphs would not give the plain 20 words either.
    const QList<ostrel::ZQuoteRun> one{{ZRange(0, read.text.size()), 1}};
    EXPECT_EQ(read.quotes, one);
}

TEST(ZFlowedFormatTest, WrapsEastAsianTextWithoutSpacesAfterWideCharacters)
{
    const QString kana = QString(50, QChar(0x3042));
    // The sample contains no character of this set, so the set must not move the break.
    const ZCharacterSet head = ZCharacterSet::characterSetWithCharactersInString(
        QString(QChar(0x3002)));
    const QString out = ostrel::stringByEncodingFlowedFormatInEastAsianContext(
        kana, ZWidthContext::EastAsian, &head, nullptr);
    // Each kana counts two columns, so 36 of them fill 72 and 14 remain. No space is put before
    // the break, as it would show up inside the text.
    EXPECT_EQ(out, QString(36, QChar(0x3042)) + QStringLiteral("\r\n") + QString(14, QChar(0x3042)));

    const QString mixed = QString(30, QChar(0x3042)) + QStringLiteral(" end of the line");
    const QStringList lines = encodeFlowed(mixed + mixed).split(QStringLiteral("\r\n"));
    // The last line is left out because it ends with the text and not at a break. The others may
    // end at a space or after a wide character, never inside a Latin word.
    for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
        const QChar last = lines.at(i).back();
        EXPECT_TRUE(last == u' ' || last.unicode() == 0x3042) << lines.at(i).toStdString();
    }
}

TEST(ZFlowedFormatTest, NoEncodingConversionsKeepBytesAndLogLossyUnits)
{
    // Each byte becomes the character with the same number, so 0xE9 turns into U+00E9 and back; no
    // character set is involved.
    const QByteArray bytes("\x41\xE9", 2);
    const QString text = ostrel::initWithDataNoEncoding(bytes);
    EXPECT_EQ(text, QString::fromUtf16(u"A\u00E9"));
    EXPECT_EQ(ostrel::noEncodingData(text), bytes);
    EXPECT_TRUE(ostrel::initWithDataNoEncoding(QByteArray()).isEmpty());
    // Empty data must give an empty string that is not null, a difference isEmpty() alone would
    // not show.
    EXPECT_FALSE(ostrel::initWithDataNoEncoding(QByteArray()).isNull());

    ZLogCapture log;
    // Only the low byte of a unit above 0xFF survives: 0x3042 becomes 0x42, and the loss is
    // logged.
    EXPECT_EQ(ostrel::noEncodingData(QString(QChar(0x3042))), QByteArray("\x42"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("Lossy character 0x3042")});
    log.clear();
    // The same loss a hundred times in one call; the log must stop at the fixed maximum. The line
    // from the earlier call was cleared so it does not count.
    ostrel::noEncodingData(QString(100, QChar(0x3042)));
    EXPECT_EQ(log.count(), ostrel::maxLossyCharacterLogLines);
}

} // namespace
