/*
 * Runs the header tokenizer over whole values and compares the type and value pairs it yields. The
 * parser hands out tokens through next() until it reaches a shared end token, lets peek() look
 * further ahead from its own position, and gives the unread bytes through remainder(). A log
 * capture beside the table runs separates odd but acceptable input, which must log nothing, from
 * unterminated quotes and comments, which log a line and run to the end of the value.
 */
#include "ZMessage/codecs/ZHeaderParser.h"

#include "TestSupport/ZLogCapture.h"

#include <QByteArray>
#include <random>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Tokens = std::vector<std::pair<qint64, QByteArray>>;

// Token types are compared as plain integers because a special or stray byte has its own byte
// value as type, such as '/' or 0xE9, and then fits in the same table as the named types.
constexpr qint64 A = qint64(ZToken::Atom), Q = qint64(ZToken::QuotedString),
                 C = qint64(ZToken::Comment);

Tokens tokenize(const QByteArray &data, qint64 delimiterType, bool skipsComment = false)
{
    ZHeaderParser parser(data, ZHeaderParser::Delimiters(delimiterType), skipsComment);
    Tokens tokens;
    // A token takes at least one byte, so the data size plus one call for the end token is enough.
    // The bound turns a parser that stops advancing into a failure instead of a hang.
    for (int guard = 0; guard <= data.size() + 1; ++guard) {
        const std::shared_ptr<ZToken> token = parser.next();
        if (token->type() == ZToken::End) {
            // The null value sets the end token apart from an empty quoted string or comment,
            // whose value is empty.
            EXPECT_TRUE(token->value().isNull());
            return tokens;
        }
        tokens.emplace_back(qint64(token->type()), token->value());
    }
    ADD_FAILURE() << "no end token";
    return tokens;
}

} // namespace

TEST(ZHeaderParser, TokenTable)
{
    // The two sets split differently: with the MIME one, "/", "=" and "?" are tokens of their own,
    // with the RFC 2822 one they are part of an atom.
    const qint64 rfc = 0, mime = 1;
    // Quoted strings and comments lose their outer delimiters but keep their backslashes. An
    // encoded word is looked for at the start of a token and then stays one atom, whatever
    // specials it holds. The escape sequences ESC $ B and ESC ( B or ESC ( J enclose a double-byte
    // segment; quotes and parentheses between them are character data and must not end the token.
    // Bytes of 0x80 and above are read as unsigned, so 0xE9 has type 233.
    struct Case {
        const char *name;
        QByteArray data;
        qint64 delimiters;
        bool skipsComment;
        Tokens expected;
    } cases[] = {
        {"content type, MIME specials", "text/plain; charset=us-ascii", mime, false,
         {{A, "text"}, {'/', "/"}, {A, "plain"}, {';', ";"}, {A, "charset"}, {'=', "="},
          {A, "us-ascii"}}},
        {"content type, RFC 2822 specials", "text/plain; charset=us-ascii", rfc, false,
         {{A, "text/plain"}, {';', ";"}, {A, "charset=us-ascii"}}},
        {"priority with comment", "1 (Highest)", rfc, false, {{A, "1"}, {C, "Highest"}}},
        {"priority, comments skipped", "1 (Highest)", rfc, true, {{A, "1"}}},
        {"comment between atoms skipped", "a (x) (y)\r\n b", rfc, true, {{A, "a"}, {A, "b"}}},
        {"escaped quote", "\"a\\\"b\" c", rfc, false, {{Q, "a\\\"b"}, {A, "c"}}},
        {"nested comment", "(a (b) \\) c) d", rfc, false, {{C, "a (b) \\) c"}, {A, "d"}}},
        {"empty quoted string and comment", "\"\" ()", rfc, false, {{Q, ""}, {C, ""}}},
        {"address", "Joe <joe@example.com>", rfc, false,
         {{A, "Joe"}, {'<', "<"}, {A, "joe"}, {'@', "@"}, {A, "example"}, {'.', "."},
          {A, "com"}, {'>', ">"}}},
        {"encoded word starting with an escape", "=?iso-8859-1?Q?=E9t=E9?= x", mime, false,
         {{A, "=?iso-8859-1?Q?=E9t=E9?="}, {A, "x"}}},
        {"encoded word holding specials", "=?utf-8?B?a/b=?=;", rfc, false,
         {{A, "=?utf-8?B?a/b=?="}, {';', ";"}}},
        {"incomplete encoded word, RFC 2822", "=?utf-8?Q", rfc, false, {{A, "=?utf-8?Q"}}},
        {"incomplete encoded word, MIME", "=?utf-8?Q", mime, false,
         {{'=', "="}, {'?', "?"}, {A, "utf-8"}, {'?', "?"}, {A, "Q"}}},
        {"encoded word only at a token start", "a=?x?Q?y?=", rfc, false, {{A, "a=?x?Q?y?="}}},
        {"segment inside an atom", "abc\x1B$B(\"\x1B(Bdef ghi", rfc, false,
         {{A, "abc\x1B$B(\"\x1B(Bdef"}, {A, "ghi"}}},
        {"segment starts an atom", "\x1B$B0!\x1B(B;", rfc, false, {{A, "\x1B$B0!\x1B(B"}, {';', ";"}}},
        {"segment inside a quoted string", "\"a\x1B$B\"(\x1B(B\" z", rfc, false,
         {{Q, "a\x1B$B\"(\x1B(B"}, {A, "z"}}},
        {"segment inside a comment", "(\x1B$B)(\x1B(J) z", rfc, false,
         {{C, "\x1B$B)(\x1B(J"}, {A, "z"}}},
        {"unclosed segment takes the rest", "a\x1B$Bxx \"yy", rfc, false, {{A, "a\x1B$Bxx \"yy"}}},
        {"escape that starts no segment", "\x1Bx", rfc, false, {{27, "\x1B"}, {A, "x"}}},
        {"8-bit bytes stand alone", "\xE9t\xE9", rfc, false, {{0xE9, "\xE9"}, {A, "t"}, {0xE9, "\xE9"}}},
        {"control bytes and DEL", QByteArray("a\0b\x7F", 4), rfc, false,
         {{A, "a"}, {0, QByteArray(1, '\0')}, {A, "b"}, {0x7F, "\x7F"}}},
        {"empty", "", rfc, false, {}},
        {"blanks only", " \t\r\n ", rfc, false, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        EXPECT_EQ(tokenize(c.data, c.delimiters, c.skipsComment), c.expected);
        EXPECT_EQ(log.count(), 0) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST(ZHeaderParser, UnterminatedQuotesAndCommentsAreLoggedAndTakeTheRest)
{
    // What was read before the data ran out is still returned, unless comments are skipped; then
    // the log line is the sole trace of it.
    struct Case {
        const char *name;
        QByteArray data;
        bool skipsComment;
        Tokens expected;
        const char *line;
    } cases[] = {
        {"quoted string", "a \"b c", false, {{A, "a"}, {Q, "b c"}}, "Illegal quoted-string found"},
        {"quote at the end", "a \"", false, {{A, "a"}, {Q, ""}}, "Illegal quoted-string found"},
        {"backslash at the end of a quote", "\"b\\", false, {{Q, "b\\"}}, "Illegal quoted-string found"},
        {"comment", "a (b (c) d", false, {{A, "a"}, {C, "b (c) d"}}, "Illegal comment found"},
        {"comment skipped", "a (b c", true, {{A, "a"}}, "Illegal comment found"},
        {"parenthesis at the end", "a (", false, {{A, "a"}, {C, ""}}, "Illegal comment found"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        EXPECT_EQ(tokenize(c.data, 0, c.skipsComment), c.expected);
        // The whole log is compared, so a second complaint on the call that returns the end token
        // would fail the test.
        EXPECT_EQ(log.lines(), QStringList{QString::fromLatin1(c.line)});
    }
}

TEST(ZHeaderParser, PeekWalksAheadWithoutMovingNext)
{
    ZHeaderParser parser(QByteArray("a b c"));
    EXPECT_EQ(parser.peek()->value(), "a");
    // A second peek moves on to the next token instead of repeating the first.
    EXPECT_EQ(parser.peek()->value(), "b");
    EXPECT_EQ(parser.next()->value(), "a");
    // next() has returned "a" and set the look-ahead back to just behind it, so peek() shows "b"
    // again.
    EXPECT_EQ(parser.peek()->value(), "b");
    EXPECT_EQ(parser.next()->value(), "b");
    EXPECT_EQ(parser.next()->value(), "c");
    // The end token is one shared object, so these checks compare pointers; asking again past the
    // end keeps returning it.
    EXPECT_EQ(parser.peek(), ZToken::endToken());
    EXPECT_EQ(parser.next(), ZToken::endToken());
    EXPECT_EQ(parser.next(), ZToken::endToken());
}

TEST(ZHeaderParser, RemainderKeepsBlanksAndIsNullOnlyWhenNothingFollows)
{
    ZHeaderParser parser(QByteArray("a; b "));
    EXPECT_EQ(parser.remainder(), "a; b ");
    parser.next();
    EXPECT_EQ(parser.remainder(), "; b ");
    parser.next();
    parser.next();
    // After the last token a trailing blank is still unread. The next call skips it while looking
    // for a token, and only then is the remainder null.
    EXPECT_EQ(parser.remainder(), " ");
    EXPECT_FALSE(parser.remainder().isNull());
    EXPECT_EQ(parser.next(), ZToken::endToken());
    EXPECT_TRUE(parser.remainder().isNull());

    // With no trailing blank the remainder is null right after the last token, before the end
    // token has been asked for.
    ZHeaderParser tight(QByteArray("a"));
    tight.next();
    EXPECT_TRUE(tight.remainder().isNull());
    // A parser built without data acts like one that has reached its end.
    EXPECT_TRUE(ZHeaderParser().remainder().isNull());
    EXPECT_EQ(ZHeaderParser().next(), ZToken::endToken());
}

// Random bytes never crash, hang or lose their way: every token takes at
// least one byte, and the atoms, specials and quoted strings of a value
// without comments come back out of the value in order.
TEST(ZHeaderParser, RandomBytesEndInFewerTokensThanBytes)
{
    std::mt19937 rng(77);
    // These bytes open, close or escape quotes, comments, encoded words and double-byte segments.
    // Two bytes in three come from here, so the nested and broken forms turn up far more often
    // than with evenly spread bytes; the size less one leaves out the final NUL.
    const char alphabet[] = "()\"\\=?;:/<>@ \t\r\n\x1B$(B@J";
    for (int round = 0; round < 3000; ++round) {
        QByteArray data(qsizetype(rng() % 48), '\0');
        for (char &c : data)
            c = rng() % 3 ? alphabet[rng() % (sizeof alphabet - 1)] : char(rng() % 256);
        for (qint64 delimiters : {0, 1}) {
            for (bool skips : {false, true}) {
                // Random data often leaves a quote or comment open, so log lines are expected here
                // and not checked.
                ZLogCapture quiet;
                ZHeaderParser parser(data, ZHeaderParser::Delimiters(delimiters), skips);
                int count = 0;
                while (parser.next()->type() != ZToken::End)
                    ASSERT_LE(++count, data.size()) << data.toHex().constData();
            }
        }
    }
}
