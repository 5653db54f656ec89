/*
 * Checks the byte-level helpers that prepare header values for sending and read them back:
 * quoting, folding and the Q encoding, each with its inverse. Apart from one seeded random test,
 * the tests walk tables whose row name goes into the failure trace. Where a row allows it, the
 * output of one helper is fed to its inverse, so a change to one side alone shows up. Folding
 * takes the bytes already used on the first line, so its expected results depend on that number as
 * well as on the data.
 */
#include "ZMessage/codecs/ZHeaderDataExtensions.h"

#include <QByteArray>
#include <QList>
#include <random>

#include <gtest/gtest.h>

using namespace zm;

TEST(ZHeaderDataExtensions, QuotingTable)
{
    // A null specials adds nothing to the built-in reasons for quoting; ";" makes a;b need quotes,
    // while "=" leaves it as it is. Inside the quotes a bare CR or LF gets a backslash, but a CR
    // LF followed by a blank is a fold and passes through unescaped.
    struct Case {
        const char *name;
        QByteArray data;
        const char *specials;
        bool needs;
        QByteArray quoted;
    } cases[] = {
        {"empty", "", nullptr, false, ""},
        {"plain atom", "abc", nullptr, false, "abc"},
        {"blank", "a b", nullptr, true, "\"a b\""},
        {"8-bit byte", "caf\xE9", nullptr, true, "\"caf\xE9\""},
        {"inner quote", "a\"b", nullptr, true, "\"a\\\"b\""},
        {"backslash", "a\\b", nullptr, true, "\"a\\\\b\""},
        {"bare line ends", "a\rb\nc", nullptr, true, "\"a\\\rb\\\nc\""},
        {"fold kept", "a\r\n b\"", nullptr, true, "\"a\r\n b\\\"\""},
        {"extra special", "a;b", ";", true, "\"a;b\""},
        {"not an extra special", "a;b", "=", false, "a;b"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(needsQuotingWithSpecials(c.data, c.specials), c.needs);
        const QByteArray quoted = dataByQuotingWithSpecials(c.data, c.specials);
        EXPECT_EQ(quoted, c.quoted);
        // Rows that need no quotes come back unchanged and have nothing to undo; none of their
        // data starts with a quote, so the first byte tells the two kinds apart.
        if (c.quoted.startsWith('"')) {
            EXPECT_EQ(dataByUnquoting(quoted), c.data) << "round trip";
        }
    }
}

TEST(ZHeaderDataExtensions, UnquotingTable)
{
    // Quotes are taken off only as a pair, so a lone quote or an unclosed one stays. In the last
    // row the final byte counts as the closing quote although a backslash precedes it, and the
    // backslash, left with nothing to escape, is dropped.
    struct Case {
        const char *name;
        QByteArray data;
        QByteArray expected;
    } cases[] = {
        {"lone quote", "\"", "\""},
        {"not quoted", "abc", "abc"},
        {"open only", "\"abc", "\"abc"},
        {"empty quotes", "\"\"", ""},
        {"escaped quote", "\"a\\\"\"", "a\""},
        {"escaped last byte", "\"a\\b\"", "ab"},
        {"backslash before the closing quote", "\"a\\\"", "a"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dataByUnquoting(c.data), c.expected);
    }
}

TEST(ZHeaderDataExtensions, FoldingTable)
{
    const QByteArray longWord(200, 'x');
    const QByteArray words = QByteArray("alpha beta gamma delta epsilon zeta eta theta iota kappa ") +
                             "lambda mu nu xi omicron pi rho sigma tau upsilon phi chi psi omega";
    // The limit is 76 bytes with the used ones counted: 7 used plus the 69 bytes up to "nu" fill
    // the first line, and " xi" would make it 79. A value whose first word doesn't fit starts on a
    // continuation line with a blank added in front. In the row whose data has a bare LF, the
    // added break is a bare LF too, not CR LF.
    struct Case {
        const char *name;
        QByteArray data;
        quint64 used;
        QByteArray expected;
    } cases[] = {
        {"empty", "", 10, ""},
        {"fits", "short value", 10, "short value"},
        {"used length above 75", words, 76, words},
        {"200 bytes without blanks start on a continuation line", longWord, 10,
         "\r\n " + longWord},
        {"long word then blank", longWord + " tail", 10, "\r\n " + longWord + "\r\n tail"},
        {"words, first line exactly 76", words, 7,
         "alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu\r\n"
         " xi omicron pi rho sigma tau upsilon phi chi psi omega"},
        {"line break of the data kept", "a\n" + words, 0,
         "a\nalpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi\n"
         " omicron pi rho sigma tau upsilon phi chi psi omega"},
        {"trailing blanks never make a blank line", "ab " + longWord + "   ", 70,
         "ab\r\n " + longWord + "   "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(foldedDataWithUsedLength(c.data, c.used), c.expected);
    }
}

// Every folded line fits where a blank allows it, and unfolding restores the
// value.
TEST(ZHeaderDataExtensions, FoldingKeepsLinesShortAndUnfoldsBack)
{
    // The fixed seed makes each run try the same values, so a failure can be repeated.
    std::mt19937 rng(5);
    for (int round = 0; round < 2000; ++round) {
        QByteArray value;
        const int n = int(rng() % 300);
        // About one byte in six is a blank, which keeps words short enough for ordinary folds and
        // the value long enough to need several of them.
        for (int i = 0; i < n; ++i)
            value += rng() % 6 ? char('a' + rng() % 26) : ' ';
        value = value.simplified(); // single blanks, none at the ends
        const quint64 used = rng() % 40;
        const QByteArray folded = foldedDataWithUsedLength(value, used);
        SCOPED_TRACE(value.constData());
        // Folding may put a break and a blank before the first word, which unfolds to a leading
        // blank; trimming removes it. The value itself has no blanks at its ends, so trimming
        // hides nothing else.
        EXPECT_EQ(unfoldedData(folded).trimmed(), value);
        const QList<QByteArray> lines = folded.split('\n');
        for (qsizetype i = 0; i < lines.size(); ++i) {
            QByteArray line = lines[i];
            // Splitting at LF leaves the CR of a CR LF on the line, and it must not count towards
            // the length.
            line.chop(line.endsWith('\r') ? 1 : 0);
            const qint64 length = line.size() + (i == 0 ? qint64(used) : 0);
            // An overlong line is accepted when it holds one unbreakable word. The first byte is
            // skipped because on a continuation line it is the blank that the fold was made at.
            if (length > 76) {
                EXPECT_FALSE(line.mid(1).contains(' ')) << "a blank was left unused: " << line.constData();
            }
            // The first line is exempt: an empty value folds to a single empty line.
            EXPECT_FALSE(i > 0 && line.trimmed().isEmpty()) << "blank continuation line";
        }
    }
}

TEST(ZHeaderDataExtensions, UnfoldingTable)
{
    // A break and the blanks after it become one space, and so does a run of breaks with blanks
    // between them. Blanks before the break are data and stay, so "a \r\n b" ends up with two.
    struct Case {
        const char *name;
        QByteArray data;
        QByteArray expected;
    } cases[] = {
        {"no breaks", "a  b", "a  b"},
        {"fold with tab and space", "a\r\n\t b", "a b"},
        {"break at the end", "a\r\n", "a "},
        {"blanks before the break stay", "a \r\n b", "a  b"},
        {"bare CR and LF", "a\rb\nc", "a b c"},
        {"breaks and blanks at the end", "a\r\n \r\n\t", "a "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(unfoldedData(c.data), c.expected);
    }
}

TEST(ZHeaderDataExtensions, QEncodingTable)
{
    // In both forms a space becomes "_", so a real underscore has to be written =5F to stay
    // distinct. The word form also escapes parentheses, the period and the quote, but leaves !*+-/
    // alone. One decoder reads both forms.
    struct Case {
        const char *name;
        QByteArray data;
        QByteArray text;
        QByteArray word;
    } cases[] = {
        {"letters", "abcXYZ09", "abcXYZ09", "abcXYZ09"},
        {"space and underscore", "a b_c", "a_b=5Fc", "a_b=5Fc"},
        {"equals and question mark", "=?", "=3D=3F", "=3D=3F"},
        {"8-bit and controls", "\xF6\t\x7F", "=F6=09=7F", "=F6=09=7F"},
        {"word specials", "(a.b)\"!*+-/", "(a.b)\"!*+-/", "=28a=2Eb=29=22!*+-/"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dataByEncodingQuotedPrintableHeaderText(c.data), c.text);
        EXPECT_EQ(dataByEncodingQuotedPrintableHeaderWord(c.data), c.word);
        EXPECT_EQ(dataByDecodingQuotedPrintableHeader(c.text), c.data);
        EXPECT_EQ(dataByDecodingQuotedPrintableHeader(c.word), c.data);
    }
    // These inputs are not what the encoder writes, so they are checked in one direction.
    // Lower-case hex is accepted, while an equals sign without two hex digits after it is kept as
    // plain text.
    struct Decode {
        const char *name;
        QByteArray data;
        QByteArray expected;
    } decodes[] = {
        {"lower-case hex", "=e9", "\xE9"},
        {"not hex", "=ZZ", "=ZZ"},
        {"equals at the end", "a=", "a="},
        {"one digit at the end", "a=4", "a=4"},
        {"empty", "", ""},
    };
    for (const Decode &d : decodes) {
        SCOPED_TRACE(d.name);
        EXPECT_EQ(dataByDecodingQuotedPrintableHeader(d.data), d.expected);
    }
}
