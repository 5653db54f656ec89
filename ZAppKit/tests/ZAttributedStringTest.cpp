/*
 * Checks the text helpers that treat a QTextDocument as a string with attributes: replacing and
 * appending, attachments, copy protection, font traits and truncation to a width. Ranges are a
 * start and a length, counted in characters from 0, and a paragraph break counts as one character.
 * The tests build a small document, change it through the helpers and read back text and formats.
 * Ranges past the end are expected to throw in the replacing and attachment helpers.
 */
#include "ZAppKit/extensions/ZFontExtensions.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextTruncation.h"
#include "Platform/core/ZException.h"

#include <QFontMetricsF>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextImageFormat>
#include <gtest/gtest.h>

#include "ZTextTestSupport.h"

namespace {

// Returned as the base class without losing anything: a text format keeps its type and properties
// in shared data, so isImageFormat() still holds for the copy.
QTextCharFormat imageAttachment()
{
    QTextImageFormat image;
    image.setName(QStringLiteral("icon"));
    return image;
}

QTextCharFormat formatAt(QTextDocument &document, int position)
{
    QTextCursor cursor(&document);
    // A cursor reports the format of the character before it, so reading the character at an index
    // means standing one position further.
    cursor.setPosition(position + 1);
    return cursor.charFormat();
}

} // namespace

TEST(ZAttributedString, ReplacesAppendsAndSetsTextWithAttributes)
{
    QTextDocument document;
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    zak::setString(&document, QStringLiteral("plain"));
    zak::appendString(&document, QStringLiteral(" bold"), bold);
    // "plain" takes 0 to 4, " bold" 5 to 9 and "er" 10 to 11. Index 10 is thus the first character
    // appended without attributes of its own.
    zak::appendString(&document, QStringLiteral("er"));
    EXPECT_EQ(zak::documentText(&document), QStringLiteral("plain bolder"));
    EXPECT_NE(formatAt(document, 0).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatAt(document, 10).fontWeight(), QFont::Bold) << "plain text takes the attributes before it";

    QTextCharFormat italic;
    italic.setFontItalic(true);
    zak::replaceCharactersInRange(&document, ZRange(0, 5), QStringLiteral("very"), italic);
    EXPECT_EQ(zak::documentText(&document), QStringLiteral("very bolder"));
    EXPECT_TRUE(formatAt(document, 0).fontItalic());
    EXPECT_NE(formatAt(document, 0).fontWeight(), QFont::Bold) << "exactly the attributes given";

    zak::setString(&document, QStringLiteral("two\nlines"), QTextCharFormat());
    // Three letters, one break and five letters make 9. The line feed is stored as a paragraph
    // break and read back as U+2029.
    EXPECT_EQ(zak::documentLength(&document), 9);
    EXPECT_EQ(zak::documentText(&document), QStringLiteral("two\u2029lines"));
    // Start 5 plus length 5 reaches 10, one past the length of 9.
    EXPECT_THROW(zak::replaceCharactersInRange(&document, ZRange(5, 5), QString(), QTextCharFormat()), ZException);
    // A null document is allowed here; the call just has to return.
    zak::appendString(nullptr, QStringLiteral("x"), bold);
}

TEST(ZAttributedString, AttachmentsAndStrayObjectCharacters)
{
    QTextDocument document;
    EXPECT_FALSE(zak::containsAttachmentsInRange(&document, ZRange(0, 5))) << "an empty text has none";
    // The U+FFFC in this string is plain text with no object behind it. Together with the real
    // image appended next, the document reads a, stray, b, image: four characters.
    zak::setString(&document, QStringLiteral("a") + zak::attachmentString() + QStringLiteral("b"));
    zak::appendAttachment(&document, imageAttachment());
    zak::appendAttachment(&document, QTextCharFormat());
    EXPECT_EQ(zak::documentLength(&document), 4) << "a format naming no object adds nothing";
    // The search goes by the character alone, so the stray one at index 1 counts as an attachment.
    // The range (2, 1) covers just the "b".
    EXPECT_TRUE(zak::containsAttachmentsInRange(&document, ZRange(0, 2)));
    EXPECT_FALSE(zak::containsAttachmentsInRange(&document, ZRange(2, 1)));
    try {
        // 3 plus 2 is 5, past the length of 4.
        zak::containsAttachmentsInRange(&document, ZRange(3, 2));
        ADD_FAILURE() << "no exception";
    } catch (const ZException &e) {
        EXPECT_EQ(e.name(), NSRangeException);
        EXPECT_TRUE(e.reason().endsWith(QStringLiteral("Range or index out of bounds"))) << e.reason().toStdString();
    }

    // Removing the stray character moves the image from index 3 to index 2, where its format is
    // checked.
    zak::fixAttachmentCharactersInRange(&document, ZRange(0, 4));
    EXPECT_EQ(zak::documentText(&document), QStringLiteral("ab") + zak::attachmentString())
        << "the stray U+FFFC goes, the image stays";
    EXPECT_TRUE(formatAt(document, 2).isImageFormat());

    // Two characters give way to one attachment, so with the image already there two remain.
    zak::replaceCharactersInRangeWithAttachment(&document, ZRange(0, 2), imageAttachment());
    EXPECT_EQ(zak::documentText(&document), zak::attachmentString() + zak::attachmentString());
}

TEST(ZAttributedString, TextFromHTMLTreesIsNotCopied)
{
    QTextDocument document;
    zak::setString(&document, QStringLiteral("keep html keep"));
    QTextCharFormat retained;
    retained.setProperty(zak::ZHTMLTreeRetainProperty, 1);
    QTextCursor cursor(&document);
    // Marks "html", the characters 5 to 8, as coming from an HTML tree.
    cursor.setPosition(5);
    cursor.setPosition(9, QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(retained);

    struct Case {
        ZRange range;
        bool canCopy;
    };
    // The first range stops before the marked text and the fourth starts right after it. The
    // second takes in index 5 and the third index 8, and one marked character is enough to refuse.
    // An empty range inside the marked text copies nothing and is allowed.
    const Case cases[] = {{{0, 4}, true}, {{0, 6}, false}, {{8, 6}, false}, {{9, 5}, true}, {{6, 0}, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.range.description().toStdString());
        EXPECT_EQ(zak::canCopyCharactersInRange(&document, c.range), c.canCopy);
    }
    EXPECT_FALSE(zak::canCopyCharacters(&document));
}

TEST(ZAttributedString, FontTraitRunsAreFoundWholeAndApplied)
{
    QTextDocument document;
    zak::setString(&document, QStringLiteral("one two three four"));
    // "two" is at 4 to 6 and "four" at 14 to 17. The italic added next covers "fo" only, which
    // splits the bold word into two runs of different fonts.
    zak::applyFontTraits(&document, ZBoldFontMask, {ZRange(4, 3), ZRange(14, 4)});
    zak::applyFontTraits(&document, ZItalicFontMask, {ZRange(14, 2)});
    // The range covers 5 to 14, so it begins inside "two" and ends on the "f". Runs it merely
    // touches are returned whole: (4, 3), and (14, 2), which stops where the italic does.
    EXPECT_EQ(zak::rangeValuesWithFontTraits(&document, ZBoldFontMask, ZRange(5, 10)),
              (QList<ZRange>{ZRange(4, 3), ZRange(14, 2)}))
        << "whole runs, each of one font";
    EXPECT_EQ(zak::rangeValuesWithFontTraits(&document, ZBoldFontMask | ZItalicFontMask, ZRange(0, 18)),
              QList<ZRange>{ZRange(14, 2)});
    // The run grows past the range to take in the space at index 3 and stops at the bold "two".
    EXPECT_EQ(zak::rangeValuesWithFontTraits(&document, ZUnboldFontMask, ZRange(0, 3)), QList<ZRange>{ZRange(0, 4)});
    zak::applyFontTraits(&document, ZUnboldFontMask | ZUnitalicFontMask, {ZRange(0, 18)});
    EXPECT_TRUE(zak::rangeValuesWithFontTraits(&document, ZBoldFontMask, ZRange(0, 18)).isEmpty());
}

TEST(ZTextTruncation, CutsToTheFirstLineAndTheWidth)
{
    const QFont font = zTestFixedFont();
    // In a fixed-width font a text is as wide as its length times this advance, so the widths
    // below can be given in letters.
    const qreal advance = QFontMetricsF(font).horizontalAdvance(u'x');
    const qreal ellipsis = QFontMetricsF(font).horizontalAdvance(QStringLiteral("\u2026"));
    struct Case {
        const char *text;
        qreal width;
        bool changed;
        const char *result;
    };
    // In the third case six letters and the ellipsis fit, with half a pixel spare against
    // rounding. Ten letters in ten advances fit exactly and stay unchanged. Half an advance holds
    // nothing, not even the ellipsis. A text that begins with a break has an empty first line, so
    // just the ellipsis is left.
    const Case cases[] = {
        {"short", 100 * advance, false, "short"},
        {"first\nsecond", 100 * advance, true, "first\u2026"},
        {"abcdefghij", 6 * advance + ellipsis + 0.5, true, "abcdef\u2026"},
        {"abcdefghij", 10 * advance, false, "abcdefghij"},
        {"abcdefghij", advance * 0.5, true, ""},
        {"\nsecond", 100 * advance, true, "\u2026"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        QTextDocument document;
        document.setDefaultFont(font);
        document.setPlainText(QString::fromUtf8(c.text));
        EXPECT_EQ(zak::truncateToWidth(&document, c.width), c.changed);
        EXPECT_EQ(document.toPlainText(), QString::fromUtf8(c.result));
    }
    QTextDocument empty;
    // An empty document has nothing to cut, so it reports no change.
    EXPECT_FALSE(zak::truncateToWidth(&empty, 10));

    QTextDocument narrow;
    narrow.setDefaultFont(font);
    narrow.setPlainText(QStringLiteral("abcdefghij"));
    // There is room for one letter and half an ellipsis, so the letter wins and the text still
    // counts as changed.
    EXPECT_TRUE(zak::truncateToWidth(&narrow, advance + ellipsis * 0.5));
    EXPECT_EQ(narrow.toPlainText(), QStringLiteral("a")) << "no room for the ellipsis: it is left out";
}
