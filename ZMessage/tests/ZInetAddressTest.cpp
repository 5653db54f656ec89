/*
 * Feeds address texts and raw header bytes to ZInetAddress and checks the mailboxes and groups
 * that come back, then how such objects compare, encode their names, cope with very long input and
 * serve several threads. The parsing tables compare through describe(), which turns a whole list
 * into one short string, so a failing row shows the complete parse. Text input arrives already
 * decoded, while byte input also involves charsets, encoded words and IDN domains. The tests share
 * no state; each builds its own addresses.
 */
#include "ZMessage/addresses/ZInetAddress.h"

#include "Platform/core/ZException.h"
#include "TestSupport/ZLogCapture.h"

#include <QStringList>
#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Keeps null apart from empty, which a plain QString comparison would not: a null name prints as
// nil and an empty one as nothing.
QString field(const QString &text)
{
    return text.isNull() ? QStringLiteral("nil") : text;
}

// M{addr-spec|name} for a mailbox, G{name:members} for a group; nil for a
// null text. The addresses of a list are separated by blanks.
QString describe(const ZInetAddressList &addresses)
{
    QStringList parts;
    for (const auto &a : addresses) {
        if (a->isGroup()) {
            // Each member goes through describe() as a list of one, so it takes the same M{...}
            // form as a top-level mailbox. Members are joined by commas without a blank, which
            // tells them from the blank between top-level addresses.
            QStringList members;
            for (const auto &m : a->mailboxes())
                members << describe({m});
            // The two-argument arg() fills both places in one pass, so a name that itself holds
            // "%2" is not replaced again.
            parts << QStringLiteral("G{%1:%2}").arg(field(a->displayName()), members.join(u','));
        } else {
            parts << QStringLiteral("M{%1|%2}").arg(field(a->addrSpec()), field(a->displayName()));
        }
    }
    return parts.join(u' ');
}

// One row of the parsing table: the input text and the describe() form it must give. The name goes
// only into the failure trace.
struct ParseCase {
    const char *name;
    QString text;
    QString expected;
};

} // namespace

TEST(ZInetAddress, ParsesAddressLists)
{
    // A comma splits only outside quotes, angle brackets, domain literals and comments, and a
    // colon opens a group only if a semicolon closes it. So "Friends: a@x, b@y, c@z" is three
    // mailboxes, the first with the addr-spec "Friends: a@x". Without an at sign or brackets, one
    // ASCII word is an addr-spec and one non-ASCII word is a name. Structures left open, such as a
    // lone quote, stay in the result as text.
    const ParseCase cases[] = {
        {"plain, quoted name with a comma, comment name", QStringLiteral("a@x, \"Doe, J\" <j@x>, (Ann) ann@x"),
         "M{a@x|nil} M{j@x|Doe, J} M{ann@x|Ann}"},
        {"group with its semicolon, then a mailbox", "Friends: a@x, b@y;, c@z",
         "G{Friends:M{a@x|nil},M{b@y|nil}} M{c@z|nil}"},
        {"a colon without semicolon is text", "Friends: a@x, b@y, c@z",
         "M{Friends: a@x|nil} M{b@y|nil} M{c@z|nil}"},
        {"empty group", "Undisclosed recipients:;", "G{Undisclosed recipients:}"},
        {"text after a group needs no comma", "G: a@x; b@y", "G{G:M{a@x|nil}} M{b@y|nil}"},
        {"quoted group name, named members", "\"My, Team\": Ann <a@x>, (Bob) b@x;",
         "G{My, Team:M{a@x|Ann},M{b@x|Bob}}"},
        {"groups do not nest", "A: B: c@d;", "G{A: B:M{c@d|nil}}"},
        {"colon inside a quoted name", "\"a:b\" <c@d>", "M{c@d|a:b}"},
        {"comma inside angle brackets", "<a,b@x>, c@x", "M{a,b@x|nil} M{c@x|nil}"},
        {"comma inside a domain literal", "a@[1,2], c@x", "M{a@[1,2]|nil} M{c@x|nil}"},
        {"comma inside a comment", "a@x (Lee, Ann)", "M{a@x|Lee, Ann}"},
        {"empty items are dropped", " , ,a@x,, ", "M{a@x|nil}"},
        {"folded list", "a@x,\r\n b@y", "M{a@x|nil} M{b@y|nil}"},
        {"word after an angle address", "<a@x> Ann", "M{a@x|Ann}"},
        {"empty angle address", "Ann <>", "M{nil|Ann}"},
        {"single ASCII word", "postmaster", "M{postmaster|nil}"},
        {"single non-ASCII word", QStringLiteral("Jörg"), QStringLiteral("M{nil|Jörg}")},
        {"non-ASCII words with an at sign", QStringLiteral("Jörg jö@x"), QStringLiteral("M{Jörg jö@x|nil}")},
        {"unterminated quote before an angle address", "\"Ann <a@x>", "M{a@x|\"Ann}"},
        {"two comments give no name", "a@x (one) (two)", "M{a@x (one) (two)|nil}"},
        {"comment alone", "(a@x)", "M{(a@x)|nil}"},
        {"comment inside", "a(b)c@x", "M{a(b)c@x|nil}"},
        {"nested comment", "a@x (Ann (work))", "M{a@x|Ann (work)}"},
        {"unterminated comment is text", "a@x (Ann", "M{a@x (Ann|nil}"},
        {"escaped quote in a name", "\"A \\\"B\\\" C\" <a@x>", "M{a@x|A \"B\" C}"},
        {"empty quoted name", "\"\" <a@x>", "M{a@x|nil}"},
        {"empty text", "", ""},
    };
    for (const ParseCase &c : cases) {
        SCOPED_TRACE(c.name);
        // An empty list is described as an empty string, which is what the "empty text" row
        // expects.
        EXPECT_EQ(describe(ZInetAddress::addressesWithString(c.text)), c.expected);
    }
    EXPECT_TRUE(ZInetAddress::addressesWithString(QString()).isEmpty());
}

TEST(ZInetAddress, SplitsOneMailboxOrGroup)
{
    // Both outputs are reused from call to call, so the null checks further down also show that a
    // call clears what an earlier one left there.
    QString spec, name;
    ZInetAddress::getAddrSpec(&spec, &name, "Friends: a@x, b@y");
    EXPECT_EQ(spec, "Friends: a@x, b@y"); // an "@" outside every structure
    EXPECT_TRUE(name.isNull());
    // Either output may be null when the caller wants only the other one.
    ZInetAddress::getAddrSpec(nullptr, &name, "Ann <a@x>");
    EXPECT_EQ(name, "Ann");
    ZInetAddress::getAddrSpec(&spec, nullptr, QString());
    EXPECT_TRUE(spec.isNull());

    ZInetAddressList members;
    ZInetAddress::getMailboxes(&members, &name, "Team: a@x, b@x;");
    EXPECT_EQ(name, "Team");
    EXPECT_EQ(describe(members), "M{a@x|nil} M{b@x|nil}");
    // A text that is no group empties the list and nulls the name; the two members and "Team" from
    // the call before must be gone.
    ZInetAddress::getMailboxes(&members, &name, "no group here");
    EXPECT_TRUE(members.isEmpty());
    EXPECT_TRUE(name.isNull());

    // The shortest group, a colon and a semicolon, is still a group, and its name is null rather
    // than empty.
    const auto group = ZInetAddress::initGroupWithString(":;");
    EXPECT_TRUE(group->isGroup());
    EXPECT_TRUE(group->displayName().isNull());
    const auto mailbox = ZInetAddress::initMailboxWithString("Ann Lee <ann@x>");
    EXPECT_EQ(describe({mailbox}), "M{ann@x|Ann Lee}");
    // A default-constructed address counts as a mailbox with neither part set.
    EXPECT_EQ(describe({std::make_shared<ZInetAddress>()}), "M{nil|nil}");
}

TEST(ZInetAddress, ReadsHeaderBytes)
{
    struct Case {
        const char *name;
        // Raw header bytes. In the first row =2C stands for a comma inside the encoded word, so
        // the only comma that splits is the one before b@y. In the ISO-2022-JP row the backslash
        // is the second byte of a kanji and must not be taken for an escape.
        QByteArray data;
        // Null when the caller names no charset. A given charset also overrules the one in an
        // encoded word: the bytes C3 A9 labelled iso-8859-1 must read as é, not as two Latin-1
        // letters.
        QString charset;
        // An xn-- domain is turned to Unicode where it ends the addr-spec, also before a closing
        // bracket or a comment; with " foo" behind it the text stays as it came.
        QString expected;
    } cases[] = {
        {"Q-encoded name holding a comma does not split", "=?utf-8?Q?Doe=2C_J?= <j@x>, b@y", {},
         "M{j@x|Doe, J} M{b@y|nil}"},
        {"encoded group name and member", "=?utf-8?B?w6lxdWlwZQ==?=: =?utf-8?Q?J=C3=B6rg?= <j@x>;", {},
         QStringLiteral("G{équipe:M{j@x|Jörg}}")},
        {"encoded word in an addr-spec", "=?utf-8?Q?j=C3=B6rg?=@x", {}, QStringLiteral("M{jörg@x|nil}")},
        {"8-bit name in the given charset", "J\xF6rg <j@x>", "iso-8859-1", QStringLiteral("M{j@x|Jörg}")},
        {"8-bit UTF-8 with an encoded word, decoded before splitting",
         "J\xC3\xB6rg <j@x>, =?utf-8?Q?a?= <a@x>", "utf-8", QStringLiteral("M{j@x|Jörg} M{a@x|a}")},
        {"forced charset beats the word's", "=?iso-8859-1?Q?=C3=A9?= <a@x>", "utf-8",
         QStringLiteral("M{a@x|é}")},
        {"IDN domain turned to Unicode", "a@xn--bcher-kva.example", {},
         QStringLiteral("M{a@bücher.example|nil}")},
        {"IDN domain in angle brackets", "Ann <a@XN--bcher-kva.example>", {},
         QStringLiteral("M{a@bücher.example|Ann}")},
        {"IDN domain followed by a word stays", "a@xn--bcher-kva.example foo", {},
         "M{a@xn--bcher-kva.example foo|nil}"},
        {"IDN domain followed by a comment", "a@xn--bcher-kva.example (Ann)", {},
         QStringLiteral("M{a@bücher.example|Ann}")},
        {"raw ISO-2022-JP name", "\x1B$BF|K\\\x1B(B <a@x>", {}, QStringLiteral("M{a@x|日本}")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row, opened before parsing and still open while describe() asks
        // for the names, since a name may be decoded as late as that.
        ZLogCapture log;
        EXPECT_EQ(describe(ZInetAddress::addressesWithData(c.data, c.charset)), c.expected);
        EXPECT_EQ(log.count(), 0) << log.lines().join('\n').toStdString();
    }
    // Null bytes and empty bytes both give an empty list.
    EXPECT_TRUE(ZInetAddress::addressesWithData(QByteArray(), {}).isEmpty());
    EXPECT_TRUE(ZInetAddress::addressesWithData("", {}).isEmpty());
}

TEST(ZInetAddress, RawUTF8NamesReadAsUTF8)
{
    // No charset is given, so the bytes themselves must show that they are UTF-8. One name is
    // unquoted with two words, the other quoted, to cover both ways a name can be written.
    const auto list = ZInetAddress::addressesWithData("J\xC3\xB6rg M\xC3\xBCller <j@x>, \"\xE6\x97\xA5\" <r@x>", {});
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0]->displayName(), QStringLiteral("Jörg Müller"));
    EXPECT_EQ(list[0]->addrSpec(), "j@x");
    EXPECT_EQ(list[1]->displayName(), QStringLiteral("日"));
    // Not UTF-8: the default decoding charset, as before.
    const auto latin1 = ZInetAddress::addressesWithData("\"Ren\xE9\" <r@x>", {});
    ASSERT_EQ(latin1.size(), 1);
    // E9 would open a three-byte UTF-8 sequence, but a quote follows, so the text is not UTF-8.
    // The default charset then reads it as U+00C8, not as the U+00E9 that ISO-8859-1 would give.
    EXPECT_EQ(latin1[0]->displayName(), QStringLiteral("Ren\u00C8"));
}

TEST(ZInetAddress, KeepsEncodedNamesUntilAsked)
{
    const auto list = ZInetAddress::addressesWithData("=?iso-8859-1?Q?J=F6rg?= <j@x>", {});
    ASSERT_EQ(list.size(), 1);
    // The encoded form is handed back exactly as it stood in the header, while displayName()
    // decodes it: F6 in ISO-8859-1 is ö.
    EXPECT_EQ(list[0]->encodedDisplayName(), "=?iso-8859-1?Q?J=F6rg?=");
    EXPECT_EQ(list[0]->displayName(), QStringLiteral("Jörg"));

    // An encoding letter the decoder does not know: the name reads as its
    // bytes, logged, and is asked again the next time.
    const auto odd = ZInetAddress::addressesWithData("=?utf-8?X?abc?= <a@x>", {});
    ASSERT_EQ(odd.size(), 1);
    // Opened after parsing, so it counts only what the name lookups log. Two calls must give two
    // lines; a cached failure would give one.
    ZLogCapture log;
    EXPECT_EQ(odd[0]->displayName(), "=?utf-8?X?abc?=");
    EXPECT_EQ(odd[0]->displayName(), "=?utf-8?X?abc?=");
    EXPECT_EQ(log.count(), 2);
    EXPECT_TRUE(log.contains("-[ZInetAddress displayName]: "));

    // Here the addr-spec and the name are both given in encoded form and both must come out
    // decoded.
    const auto made = ZInetAddress::initMailboxWithEncodedAddrSpec("=?utf-8?Q?j=C3=B6rg?=@x",
                                                                   "=?utf-8?Q?J=C3=B6rg?=", "utf-8");
    EXPECT_EQ(made->addrSpec(), QStringLiteral("jörg@x"));
    EXPECT_EQ(made->displayName(), QStringLiteral("Jörg"));
    const auto plain = ZInetAddress::initMailboxWithAddrSpec("a@x", QStringLiteral("Jörg"));
    // The opposite direction: a name given as text is encoded on request, and ö fits ISO-8859-1,
    // so that charset is used rather than UTF-8.
    EXPECT_EQ(plain->encodedDisplayName(), "=?iso-8859-1?Q?J=F6rg?=");
}

// Equality and hash are checked in pairs, because equal addresses with different hashes would get
// lost in a hash table. Display names play no part in either.
TEST(ZInetAddress, ComparesByAddrSpecWithoutCase)
{
    const auto upper = ZInetAddress::initMailboxWithAddrSpec("A@X", "Ann");
    const auto lower = ZInetAddress::initMailboxWithAddrSpec("a@x", "Someone else");
    EXPECT_TRUE(upper->isEqual(*lower));
    EXPECT_EQ(upper->hash(), lower->hash());
    // Lower-casing alone would leave "straße" and "strasse" different. The comparison has to fold
    // ß to ss, and the hash must follow the same folding.
    const auto sharp = ZInetAddress::initMailboxWithAddrSpec(QStringLiteral("straße@x"), {});
    const auto capital = ZInetAddress::initMailboxWithAddrSpec("STRASSE@X", {});
    EXPECT_TRUE(sharp->isEqual(*capital));
    EXPECT_EQ(sharp->hash(), capital->hash());
    EXPECT_FALSE(upper->isEqual(*ZInetAddress::initMailboxWithAddrSpec("b@x", {})));
    // Two addresses without an addr-spec are equal, but such an address differs from one that has
    // an addr-spec.
    EXPECT_TRUE(ZInetAddress().isEqual(ZInetAddress()));
    EXPECT_FALSE(ZInetAddress().isEqual(*lower));

    const auto b = ZInetAddress::initMailboxWithAddrSpec("b@x", {});
    // Groups compare by members and how often each occurs, not by order or name. g1 and g2 both
    // hold a@x once and b@x twice; g3 holds a@x twice and b@x once. All have three members, so
    // comparing sizes or plain sets would not tell g3 apart.
    const auto g1 = ZInetAddress::initGroupWithMailboxes({lower, b, b}, QStringLiteral("One"));
    const auto g2 = ZInetAddress::initGroupWithMailboxes({b, upper, b}, QStringLiteral("Two"));
    const auto g3 = ZInetAddress::initGroupWithMailboxes({lower, lower, b}, QStringLiteral("One"));
    EXPECT_TRUE(g1->isEqual(*g2));
    // The hash of a group must not depend on the order of its members, as g1 and g2 list theirs
    // differently.
    EXPECT_EQ(g1->hash(), g2->hash());
    EXPECT_FALSE(g1->isEqual(*g3)); // the same members, counted differently
    // A group never equals a mailbox, here not even one of its own members.
    EXPECT_FALSE(g1->isEqual(*lower));
    EXPECT_FALSE(g1->isEqual(*ZInetAddress::initGroupWithMailboxes({}, QString())));
}

// Hostile texts must take linear time: each of these would run for minutes
// if a scan started over at every character.
TEST(ZInetAddress, StaysLinearOnHostileText)
{
    // Divisible by 4 and by 2, so the repeated pieces fill the length evenly. A scan restarted at
    // each character would take about 100000 times 100000 steps. No clock is read; a quadratic
    // parser shows itself by the running time.
    constexpr qsizetype count = 100000;
    struct Case {
        const char *name;
        QString text;
        // Only the texts with commas outside any structure give something other than 1: commas
        // alone give nothing, and "a@x," repeated 25000 times gives 25000 addresses.
        qsizetype addresses;
    } cases[] = {
        {"deep comments", QString(count, u'('), 1},
        {"deep closed comments", QString(count, u'(') + QString(count, u')') + QStringLiteral(" a@x"), 1},
        {"commas", QString(count, u','), 0},
        {"many addresses", QStringLiteral("a@x,").repeated(count / 4), count / 4},
        {"escaped quotes", QStringLiteral("\"\\").repeated(count / 2), 1},
        {"open angle addresses", QStringLiteral("<\"").repeated(count / 2), 1},
        {"colons without groups", QString(count, u':'), 1},
        {"colons in angle addresses", QStringLiteral("<:a>").repeated(count / 4) + QStringLiteral(" G: x;"), 1},
        {"open domain literals", QStringLiteral("[\\").repeated(count / 2), 1},
        {"comment openers behind escapes", QStringLiteral("\\(").repeated(count / 2), 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ZInetAddressList list = ZInetAddress::addressesWithString(c.text);
        EXPECT_EQ(list.size(), c.addresses);
        // The texts are pure ASCII, so the conversion loses nothing and the byte parser must find
        // the same number of addresses.
        const QByteArray bytes = c.text.toLatin1();
        EXPECT_EQ(ZInetAddress::addressesWithData(bytes, {}).size(), c.addresses);
    }
}

TEST(ZInetAddress, FillsNameCachesSafelyFromManyThreads)
{
    // value(0) gives a null pointer for an empty list, which the assertion below catches before a
    // thread uses it.
    const auto decoded = ZInetAddress::addressesWithData("=?utf-8?Q?J=C3=B6rg?= <j@x>", {}).value(0);
    const auto encoded = ZInetAddress::initMailboxWithAddrSpec("a@x", QStringLiteral("Jörg"));
    ASSERT_TRUE(decoded);
    // Threads only count mismatches here; the total is checked once, after the joins.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    // Neither name has been asked for yet, so the first rounds of the eight threads compete to
    // fill the caches, one by decoding and one by encoding.
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The conditions stop at the first mismatch, so a round adds at most one to the
                // count.
                if (decoded->displayName() != QStringLiteral("Jörg") ||
                    encoded->encodedDisplayName() != "=?iso-8859-1?Q?J=F6rg?=" ||
                    decoded->string() != QStringLiteral("Jörg <j@x>"))
                    ++wrong;
            }
        });
    }
    // The threads use locals by reference, so they must finish before the test returns; destroying
    // a thread that was not joined would also end the program.
    for (auto &t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}
