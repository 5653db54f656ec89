/*
 * Checks the scanner that finds where quoted strings, comments, angle addresses, domain literals
 * and groups end in address text. It can answer by scanning directly or, after useTables(), from
 * tables, and both ways must agree. Fixed cases pin the exact positions first; random texts then
 * compare the two modes at each index. The last test covers the search for a domain that must be
 * converted to or from its ACE form.
 */
#include "ZMessage/addresses/ZAddressScanner.h"

#include <QString>
#include <random>

#include <gtest/gtest.h>

namespace {

// Every query of a fresh scanner answered by a direct scan, and of a scanner
// answering from its tables.
template <typename Query> void expectSameAnswers(const QString &text, Query query)
{
    // One scanner answers all positions from its tables, while the direct one is built anew for
    // each, so no earlier query can influence it. A failed ASSERT leaves this helper only; the
    // calling test goes on.
    ZAddressScanner tables(text);
    tables.useTables();
    for (qsizetype i = 0; i < text.size(); ++i) {
        ZAddressScanner direct(text);
        ASSERT_EQ(query(direct, i), query(tables, i)) << "at " << i << " of " << text.toStdString();
    }
}

} // namespace

TEST(ZAddressScanner, FindsStructureEnds)
{
    // An end is the index just past the closing character: (a(b)c) fills 0 to 6, so 7 is expected.
    // A structure that never closes, or a position where none starts, gives -1.
    struct Case {
        const char *name;
        QString text;
        qsizetype expected; // end of the structure at 0
    } cases[] = {
        {"quoted string", "\"a\\\"b\" c", 6},
        {"unterminated quoted string", "\"a\\\"", -1},
        {"nested comment", "(a(b)c) d", 7},
        {"escaped parenthesis", "(a\\)b) c", 6},
        {"unterminated comment", "((a)", -1},
        {"angle address with a quoted >", "<\"a>b\"@x> c", 9},
        {"second <", "<a<b>", -1},
        {"angle address with an open quote", "<\"a>", -1},
        {"domain literal", "[1\\]2] x", 6},
        {"domain literal with a second [", "[1[2]", -1},
        {"plain character", "a", -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZAddressScanner direct(c.text);
        EXPECT_EQ(direct.structureEnd(0), c.expected);
        ZAddressScanner tables(c.text);
        tables.useTables();
        EXPECT_EQ(tables.structureEnd(0), c.expected);
    }

    // groupEnd takes the index of the colon. The semicolons at 5, 11 and 17 lie inside an angle
    // address, a quoted string and a comment, so the one at 22 closes the group and the end is 23.
    ZAddressScanner group(QStringLiteral("G: <a;b> \"c;d\" (e;f) x; y"));
    EXPECT_EQ(group.groupEnd(1), 23);
    // Groups do not nest: the second colon comes before any semicolon, so the first group has no
    // end.
    ZAddressScanner nested(QStringLiteral("A: B: c;"));
    EXPECT_EQ(nested.groupEnd(1), -1);
    // The skip crosses a nested comment, a fold and a second comment, and stops at the x at 15.
    ZAddressScanner cfws(QStringLiteral(" (a (b))\r\n\t(c) x"));
    EXPECT_EQ(cfws.skipCFWS(0), 15);
    ZAddressScanner lineEnd(QStringLiteral("a \r\nb"));
    EXPECT_EQ(lineEnd.skipFWS(1), 2); // CR LF not followed by a blank ends the header
}

TEST(ZAddressScanner, TablesAnswerAsDirectScans)
{
    // A fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(2128);
    // Nearly all delimiters, with one letter and a blank, so that short texts often hold nested,
    // escaped and unclosed structures.
    const QString alphabet = QStringLiteral("\"()<>[]\\:;, a");
    for (int round = 0; round < 400; ++round) {
        QString text;
        const int length = 1 + int(random() % 40);
        for (int i = 0; i < length; ++i)
            text += alphabet.at(qsizetype(random() % alphabet.size()));
        SCOPED_TRACE(text.toStdString());
        expectSameAnswers(text, [](ZAddressScanner &s, qsizetype i) { return s.structureEnd(i); });
        // groupEnd is asked at colons only. Elsewhere both sides get -2, which compares equal and
        // can't be mistaken for the -1 of a group without an end.
        expectSameAnswers(text, [&](ZAddressScanner &s, qsizetype i) {
            return text.at(i) == u':' ? s.groupEnd(i) : -2;
        });
        expectSameAnswers(text, [](ZAddressScanner &s, qsizetype i) { return s.skipCFWS(i); });
    }
}

TEST(ZAddressScanner, FindsDomainsThatNeedMapping)
{
    // Ranges are start and length: in a@(c) ü.de the domain starts at 6, past the comment and
    // blank, and has 4 characters. With encoding set, a non-ASCII domain is looked for; without
    // it, an ACE label, in either case of letters. A domain followed by another word is not
    // reported.
    struct Case {
        const char *name;
        QString addrSpec;
        bool encoding;
        ZRange expected;
    } cases[] = {
        {"non-ASCII domain", QStringLiteral("a@bücher.de"), true, {2, 9}},
        {"ASCII domain", "a@x.de", true, ZRange::notFound()},
        {"domain then a comment", QStringLiteral("a@ü.de (Ann)"), true, {2, 4}},
        {"domain then a word", QStringLiteral("a@ü.de x"), true, ZRange::notFound()},
        {"domain literal", QStringLiteral("a@[ü]"), true, ZRange::notFound()},
        {"comment before the domain", QStringLiteral("a@(c) ü.de"), true, {6, 4}},
        {"ACE label", "a@XN--bcher-kva.de", false, {2, 16}},
        {"no ACE label", "a@x.de", false, ZRange::notFound()},
        {"no at sign", QStringLiteral("ü"), true, ZRange::notFound()},
        {"empty domain", "a@", false, ZRange::notFound()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zDomainRangeThatNeedsMapping(c.addrSpec, c.encoding), c.expected);
    }
}
