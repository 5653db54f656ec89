/*
 * Pins down how a whole header line is folded to a given maximum: CR LF goes in before a blank
 * that is already there, and no other byte changes. A line that can't be brought within the limit
 * this way gives a null array instead of an overlong result. The two helpers measure the physical
 * lines and take the folds out again, so each successful fold is checked for both length and
 * content.
 */
#include "ZMessage/mime/ZHeaderLineFolding.h"

#include <gtest/gtest.h>

namespace {
// The longest physical line of the folded bytes.
qsizetype longestLine(const QByteArray &folded)
{
    qsizetype longest = 0;
    // The line end is outside the limit: "X: a\r" counts as 4 bytes, which is why it passes with a
    // maximum of 4.
    for (const QByteArray &line : folded.split('\n'))
        longest = qMax(longest, line.endsWith('\r') ? line.size() - 1 : line.size());
    return longest;
}

// The blank after a fold belongs to the original text, so only the CR LF goes.
QByteArray unfolded(QByteArray folded)
{
    return folded.replace("\r\n", "");
}
} // namespace

TEST(ZHeaderLineFolding, FoldsBeforeBlanksWithinTheLimit)
{
    // With a maximum of 14, "Subject: aaa" takes 12 bytes and " bbb" would make 16, so the break
    // goes before bbb. A break that would leave a line of nothing but blanks is not used, even if
    // the line then can't be folded.
    struct Case {
        const char *name;
        QByteArray line;
        qsizetype max;
        QByteArray expected; // null: cannot be folded
    } cases[] = {
        {"short line stays", "Subject: hello world", 20, "Subject: hello world"},
        {"break at the last blank that fits", "Subject: aaa bbb ccc", 14,
         "Subject: aaa\r\n bbb ccc"},
        {"several breaks", "X: a b c d e f", 4, "X: a\r\n b c\r\n d e\r\n f"},
        {"a tab is a blank too", "X: aaaa\tbbbb", 8, "X: aaaa\r\n\tbbbb"},
        {"existing folds kept, long piece folded", "X: a\r\n bbb ccc", 5, "X: a\r\n bbb\r\n ccc"},
        {"a lone LF fold is kept as it is", "X: a\n b", 5, "X: a\n b"},
        {"word longer than the limit", "X: aaaaaaaaaa", 5, QByteArray()},
        {"only blanks would follow the break", "X: abcdef      ", 8, QByteArray()},
        {"no text before the first blank of a continuation", "X: a\r\n      bcdefgh", 6,
         QByteArray()},
        {"limit below one", "X", 0, QByteArray()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray folded = zm::foldedHeaderLine(c.line, c.max);
        EXPECT_EQ(folded, c.expected);
        if (!folded.isNull()) {
            EXPECT_LE(longestLine(folded), c.max);
            EXPECT_EQ(unfolded(folded), unfolded(c.line));
        }
    }
}

TEST(ZHeaderLineFolding, LongAddressListFitsTheSMTPLimit)
{
    // The list comes to 5092 bytes, so at 998 a line it needs at least six lines.
    QByteArray line = "To: ";
    for (int i = 0; i < 200; ++i)
        line += "recipient" + QByteArray::number(i) + "@example.org, ";
    line.chop(2);
    const QByteArray folded = zm::foldedHeaderLine(line, 998);
    ASSERT_FALSE(folded.isNull());
    EXPECT_LE(longestLine(folded), 998);
    EXPECT_GT(folded.count('\n'), 2);
    EXPECT_EQ(unfolded(folded), line);
}
