/*
 * Checks the conversion between text and the bytes of mail headers in both directions: encoded
 * words, parameter values that carry a charset prefix, bare bytes, and the charset picked when
 * writing. Tables of inputs run through decodeText or the function under test, and raisedName
 * turns an exception into a name that can be compared. ZLogCapture objects hold the log lines of a
 * scope, so a test can demand silence or an exact message. The default decoding charset comes from
 * the process-wide standard ZUserDefaults. A test that installs its own object must set nullptr
 * again at its end, because other tests rely on the Mac Roman default.
 */
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZBasic/text/ZJapaneseCharsets.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZLogCapture.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include <QByteArray>
#include <QStringList>
#include <random>

#include <gtest/gtest.h>

using namespace zm;

namespace {

// The exception name raised by f, or a null text.
template <typename F> QString raisedName(F &&f)
{
    // Only ZException is caught. An exception of another type passes through and fails the calling
    // test instead of looking like a null result.
    try {
        f();
    } catch (const ZException &e) {
        return e.name();
    }
    return QString();
}

// A null charset leaves each encoded word to its own label; a given one overrides the labels and
// also applies to the plain bytes around them.
QString decodeText(const QByteArray &data, const QString &charset = QString())
{
    return stringByDecodingText(data, charset);
}

} // namespace

TEST(ZEncodedWords, DecodingHeaderText)
{
    // An empty charset initializer is a null QString, so those rows depend on the labels or the
    // default. The three rows that are not valid UTF-8 show that default at work: E9 reads as È,
    // C0 AF as ¿Ø, and ED A0 80 as Ì†Ä, one character for each byte, where a UTF-8 repair would
    // have given U+FFFD.
    struct Case {
        const char *name;
        QByteArray data;
        QString charset;
        QString expected;
    } cases[] = {
        {"ISO-2022-JP subject", "=?ISO-2022-JP?B?GyRCRnxLXDhsJE43b0w+GyhC?=", {},
         QStringLiteral("日本語の件名")},
        {"adjacent words join", "=?utf-8?Q?a?= =?utf-8?Q?b?=", {}, "ab"},
        {"adjacent words across a fold", "=?utf-8?B?zpHOks6T?=\r\n =?utf-8?Q?!?=", {},
         QStringLiteral("ΑΒΓ!")},
        {"blanks next to plain text stay", "x =?utf-8?B?w6k=?= y", {}, QStringLiteral("x é y")},
        {"Q underscore", "=?utf-8?Q?a_b?=", {}, "a b"},
        {"Q text starting with an escape", "=?iso-8859-1?Q?=E9t=E9?=", {}, QStringLiteral("été")},
        {"language suffix", "=?utf-8*en?Q?hi?=", {}, "hi"},
        {"lower-case letter", "=?utf-8?b?w6k=?=", {}, QStringLiteral("é")},
        {"B without padding keeps its tail", "=?utf-8?B?w6lh?= =?utf-8?B?YWI?=", {}, QStringLiteral("éaab")},
        {"EUC-KR", "=?euc-kr?B?x9Gxub7u?=", {}, QStringLiteral("한국어")},
        {"gb2312", "=?gb2312?B?1tDOxA==?=", {}, QStringLiteral("中文")},
        {"shift_jis with a NEC character", "=?shift_jis?B?h0A=?=", {}, QStringLiteral("①")},
        {"forced charset beats the word's", "=?utf-8?B?GyRCRnxLXBsoQg==?=", "iso-2022-jp",
         QStringLiteral("日本")},
        {"forced charset for plain text", "caf\xE9", "iso-8859-1", QStringLiteral("café")},
        {"incomplete word stays plain", "a =?utf-8?Q?b?c", {}, "a =?utf-8?Q?b?c"},
        {"charset only stays plain", "=?utf-8", {}, "=?utf-8"},
        {"raw ISO-2022-JP without words", "\x1B$BF|K\\\x1B(B", {}, QStringLiteral("日本")},
        {"raw ISO-2022-JP missing its escape back", "\x1B$BF|K\\", {}, QStringLiteral("日本")},
        {"empty", "", {}, ""},
        // Raw 8-bit bytes: UTF-8 when valid (RFC 6532), else the default
        // decoding charset (Mac Roman here).
        {"UTF-8 name", "R\xC3\xA9sum\xC3\xA9", {}, QStringLiteral("Résumé")},
        {"UTF-8 beside a word", "R\xC3\xA9sum\xC3\xA9 =?utf-8?Q?=C3=A9?=", {}, QStringLiteral("Résumé é")},
        {"UTF-8, four bytes", "\xF0\x9F\x93\x8E mail", {}, QStringLiteral("📎 mail")},
        {"Latin-1 reads in the default charset", "caf\xE9", {}, QStringLiteral("caf\u00C8")},
        {"an overlong form is not UTF-8", "\xC0\xAF", {}, QStringLiteral("\u00BF\u00D8")},
        {"a surrogate is not UTF-8", "\xED\xA0\x80", {}, QStringLiteral("\u00CC\u2020\u00C4")},
        {"a charset given still wins", "R\xC3\xA9sum\xC3\xA9", "iso-8859-1", QStringLiteral("RÃ©sumÃ©")},
    };
    // In the row without padding, the first word yields C3 A9 61 ("éa") and the second 61 62
    // ("ab"). Dropping an incomplete group of four letters would lose the "ab", so the expected
    // text is "éaab".
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        EXPECT_EQ(decodeText(c.data, c.charset), c.expected);
        // Silence is part of the contract for every row, also for the incomplete words that stay
        // plain text. The captured lines are printed when the count is wrong.
        EXPECT_EQ(log.count(), 0) << log.lines().join('\n').toStdString();
    }
    // Needs its own check because QString's == treats null and empty as equal, so the "empty" row
    // cannot tell the two apart.
    EXPECT_TRUE(decodeText(QByteArray()).isNull());
}

TEST(ZEncodedWords, MalformedWords)
{
    {
        ZLogCapture log;
        // An unknown encoding letter raises even from the text decoder, unlike the format errors
        // further down, which it logs and leaves in place. A caller that must not see the
        // exception uses stringByDecodingTextOrAsIs.
        EXPECT_EQ(raisedName([] { decodeText("a =?utf-8?X?abc?= b"); }), ZUnsupportedEncodingException);
        // Two letters in the encoding's place count as an unsupported encoding, not as a format
        // error.
        EXPECT_EQ(raisedName([] { stringByDecodingWord("=?utf-8?QQ?abc?=", {}); }),
                  ZUnsupportedEncodingException);
    }
    {
        ZLogCapture log;
        // The single-word decoder raises for a missing charset, a missing encoding and a wrong
        // opening. It logs nothing in these cases, so reporting is left to the caller.
        EXPECT_EQ(raisedName([] { stringByDecodingWord("=??Q?abc?=", {}); }), ZParseException);
        EXPECT_EQ(raisedName([] { stringByDecodingWord("=?utf-8??abc?=", {}); }), ZParseException);
        EXPECT_EQ(raisedName([] { stringByDecodingWord("x?utf-8?Q?abc?=", {}); }), ZParseException);
        EXPECT_EQ(log.count(), 0);
    }
    {
        // A word cut before the "?" that ends its text decodes to the end.
        ZLogCapture log;
        // The missing end is tolerated only by the single-word decoder. In a text the same kind of
        // word is not recognized and stays plain, as the "incomplete word" row of
        // DecodingHeaderText shows.
        EXPECT_EQ(stringByDecodingWord("=?utf-8?Q?abc", {}), "abc");
        EXPECT_EQ(log.lines(), QStringList{"Illegal format of encoded-word"});
    }
    {
        // A malformed word inside a text is logged and kept as its ASCII bytes.
        ZLogCapture log;
        // The text decoder handles the format error itself, so the plain text on both sides
        // survives along with the word.
        EXPECT_EQ(decodeText("x =?utf-8??abc?= y"), "x =?utf-8??abc?= y");
        ASSERT_EQ(log.count(), 1);
        EXPECT_TRUE(log.lines().first().startsWith(
            "+[NSString(ZMessage) stringByDecodingText:mimeCharset:]: "));
    }
    {
        // An unknown charset is no reason to lose the subject.
        ZLogCapture log;
        // E9 comes out as é here, whereas the Mac Roman default makes È of the same byte. An
        // unknown label is therefore not treated like a missing one.
        EXPECT_EQ(decodeText("=?x-klingon?Q?caf=E9?="), QStringLiteral("café"));
        EXPECT_EQ(log.lines(), QStringList{"'x-klingon' charset not supported"});
    }
}

// Header bytes outside encoded words that name no charset read as UTF-8 when
// they are valid UTF-8 (the rows of DecodingHeaderText); the default decoding
// charset keeps its meaning for everything else.
TEST(ZEncodedWords, UnlabelledHeaderBytes)
{
    auto defaults = std::make_shared<ZUserDefaults>();
    // This replaces state shared by the whole process. The test keeps its own pointer to the
    // object, so a later setObject takes effect without installing it again.
    ZUserDefaults::setStandardUserDefaults(defaults);
    // Bodies and other bytes without a label keep the default charset.
    EXPECT_EQ(stringWithData("R\xC3\xA9sum\xC3\xA9", QString()), QStringLiteral("R\u221A\u00A9sum\u221A\u00A9"));
    // The setting keeps its meaning for bytes that are not UTF-8.
    defaults->setObject(QStringLiteral("iso-8859-1"), QStringLiteral("MimeCharsetForDefaultDecoding"));
    // A lone E9 is not valid UTF-8 and goes to the configured iso-8859-1. C3 A9 on the next line
    // is valid, so it is read as UTF-8 before the setting is asked; iso-8859-1 would have given
    // "cafÃ©".
    EXPECT_EQ(decodeText("caf\xE9"), QStringLiteral("café"));
    EXPECT_EQ(decodeText("caf\xC3\xA9"), QStringLiteral("café"));
    // Puts the default back for the tests that follow, which expect Mac Roman for bytes without a
    // label.
    ZUserDefaults::setStandardUserDefaults(nullptr);

    // Empty input counts as valid. F4 8F BF BF is U+10FFFF, the last code point, and F4 90 80 80
    // would be U+110000, the first one past it, so these two calls fix the upper bound from both
    // sides. The final call covers a trail byte with no lead byte before it.
    EXPECT_TRUE(isValidUTF8(""));
    EXPECT_TRUE(isValidUTF8("\xF4\x8F\xBF\xBF"));
    EXPECT_FALSE(isValidUTF8("\xF4\x90\x80\x80")); // above U+10FFFF
    EXPECT_FALSE(isValidUTF8("\xE3\x81"));           // cut short
    EXPECT_FALSE(isValidUTF8("\xE3\x41\x81"));      // a trail byte missing
    EXPECT_FALSE(isValidUTF8("\x80"));
}

// Mailers split a multibyte character over two words; words of one charset
// and encoding, apart only by blanks and line ends, are decoded as one run.
TEST(ZEncodedWords, SplitCharacterAcrossWords)
{
    // Joining happens on bytes, before the charset is applied. The euro sign needs E2, 82 and AC
    // from three words. In the ISO-2022-JP row only the first word holds the escape into kanji and
    // only the second the escape back, so the second word read alone would come out as the ASCII
    // letters "K\". The rows that stay apart show the price: C3 by itself becomes U+FFFD, and A9
    // by itself is © in iso-8859-1 but U+FFFD in utf-8.
    struct Case {
        const char *name;
        QByteArray data;
        QString expected;
    } cases[] = {
        // "w6k=" is C3 A9; "ww==" and "qQ==" hold one byte each.
        {"B halves of é", "=?UTF-8?B?ww==?= =?UTF-8?B?qQ==?=", QStringLiteral("é")},
        {"B halves across a fold, charset case apart", "=?UTF-8?B?ww==?=\r\n =?utf-8?b?qQ==?=", QStringLiteral("é")},
        {"Q halves", "=?utf-8?Q?caf=C3?= =?utf-8?Q?=A9?=", QStringLiteral("café")},
        {"three words, one character", "=?utf-8?Q?=E2?= =?utf-8?Q?=82?= =?utf-8?Q?=AC?=", QStringLiteral("€")},
        {"ISO-2022-JP runs", "=?iso-2022-jp?B?GyRCRnw=?= =?iso-2022-jp?B?S1wbKEI=?=", QStringLiteral("日本")},
        {"different charsets stay apart", "=?utf-8?B?ww==?= =?iso-8859-1?B?qQ==?=", QStringLiteral("\uFFFD©")},
        {"different encodings stay apart", "=?utf-8?B?ww==?= =?utf-8?Q?=A9?=", QStringLiteral("\uFFFD\uFFFD")},
        {"plain text between stays apart", "=?utf-8?B?ww==?= x =?utf-8?B?qQ==?=", QStringLiteral("\uFFFD x \uFFFD")},
        {"a malformed word between stays apart", "=?utf-8?B?ww==?= =?utf-8??x?= =?utf-8?B?qQ==?=",
         QStringLiteral("\uFFFD=?utf-8??x?=\uFFFD")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the line logged for the malformed word in the last row. This test looks only at
        // the text.
        ZLogCapture quiet;
        EXPECT_EQ(decodeText(c.data), c.expected);
    }
    // A forced charset reads the joined bytes.
    EXPECT_EQ(decodeText("=?x?B?ww==?= =?x?B?qQ==?=", "utf-8"), QStringLiteral("é"));
}

// A hostile subject of thousands of bad words: no exception a word, one log
// line for the header.
TEST(ZEncodedWords, ManyMalformedWordsLogOnce)
{
    // The blank at the end belongs to the repeated unit, so 10000 copies give 9999 blanks between
    // words and one at the end. The expected text below keeps only that last one.
    const QByteArray word = "=?utf-8??abc?= ";
    QByteArray subject;
    for (int i = 0; i < 10000; ++i)
        subject += word;
    ZLogCapture log;
    const QString text = decodeText(subject);
    // Kept as their ASCII bytes; the blanks between words go, as between
    // good words, and the final blank stays.
    EXPECT_TRUE(text == QString::fromLatin1(word.trimmed()).repeated(10000) + u' ');
    // Fatal, because first() on an empty list of lines must not run.
    ASSERT_EQ(log.count(), 1);
    EXPECT_TRUE(log.lines().first().startsWith("+[NSString(ZMessage) stringByDecodingText:mimeCharset:]: "));
    // The first bad word is described in the line and the others are only counted: 10000 words
    // give one description and "9999 more".
    EXPECT_TRUE(log.lines().first().endsWith("(and 9999 more in this header)")) << log.lines().first().toStdString();

    // Words in charsets nobody knows: one line too.
    log.clear();
    // Three different unknown charsets share one line as well. It names the first, x-a, and counts
    // the other two, while each word is still decoded.
    EXPECT_EQ(decodeText("=?x-a?Q?=E9?= plain =?x-b?Q?=E9?= and =?x-c?Q?=E9?="), QStringLiteral("é plain é and é"));
    EXPECT_EQ(log.lines(), QStringList{"'x-a' charset not supported (and 2 more in this header)"});

    // The reader that takes an unsupported encoding as it is never raises.
    log.clear();
    // The good part is still decoded: C3 A9 becomes é and only the word with the encoding X stays
    // as written. The third argument names the caller at the start of the log line.
    EXPECT_EQ(stringByDecodingTextOrAsIs("R\xC3\xA9 =?utf-8?X?abc?=", {}, "-[Test op]"),
              QStringLiteral("Ré =?utf-8?X?abc?="));
    ASSERT_EQ(log.count(), 1);
    EXPECT_TRUE(log.lines().first().startsWith("-[Test op]: ")) << log.lines().first().toStdString();
    log.clear();
    // Without a caller's name the word is kept just the same, but nothing is logged.
    EXPECT_EQ(stringByDecodingTextOrAsIs("=?utf-8?X?abc?=", {}), "=?utf-8?X?abc?=");
    EXPECT_EQ(log.count(), 0);
}

TEST(ZEncodedWords, BytesToTextRepairsAndFallsBack)
{
    auto defaults = std::make_shared<ZUserDefaults>();
    // An empty defaults object leaves the charset setting unset, so the unlabelled row at the end
    // of the table still reads E9 as È.
    ZUserDefaults::setStandardUserDefaults(defaults);
    // The last column lists the exact log lines. Only the ISO-2022-JP-3 row expects one, because
    // there another charset stands in for the one asked for; repaired bytes and the Mac charsets
    // are handled without a message.
    struct Case {
        const char *name;
        QByteArray data;
        QString charset;
        QString expected;
        QStringList log;
    } cases[] = {
        {"UTF-8 with a bad byte", "a\xE3\x81" "b", "utf-8", QStringLiteral("a\uFFFDb"), {}},
        {"a text holding the repair's mark keeps \"?\"", "\x1F\xE3\x81", "utf-8", QStringLiteral("\x1F?"), {}},
        {"EUC-JP with a vendor cell", "\xC6\xFC\xAA\xAD", "euc-jp", QStringLiteral("日\uFFFD"), {}},
        {"Shift JIS with a lone lead byte", "\x93\xFA\x93", "shift_jis", QStringLiteral("日\uFFFD"), {}},
        {"ISO-2022-JP with a cell outside JIS X 0208", "\x1B$BF|t'\x1B(B", "iso-2022-jp",
         QStringLiteral("日\uFFFD"), {}},
        {"ISO-2022-JP with empty runs", "a\x1B$B\x1B(Bb\x1B$BF|\x1B(B\x1B(J\x1B(Bc", "iso-2022-jp",
         QStringLiteral("ab日c"), {}},
        {"ISO-2022-JP line end inside kanji", "\x1B$BF|\nx", "iso-2022-jp", QStringLiteral("日\nx"), {}},
        {"auto-detect, Shift JIS", "\x93\xFA\x96\x7B", "auto-detect-jp", QStringLiteral("日本"), {}},
        {"auto-detect, EUC-JP", "\xC6\xFC\xCB\xDC\xA4\xEF", "AUTO-DETECT-JP", QStringLiteral("日本わ"), {}},
        {"auto-detect, UTF-8", "\xE6\x97\xA5", "auto-detect-jp", QStringLiteral("日"), {}},
        {"Mac Japanese reads as Shift JIS", "\x93\xFA\x96\x7B", "x-mac-japanese", QStringLiteral("日本"), {}},
        {"Mac Japanese single bytes", "\x80\x93\xFA\xFD\xFE\xFF", "x-mac-japanese",
         QStringLiteral("\\日©™…"), {}},
        {"Mac Korean reads as EUC-KR", "\xC7\xD1", "x-mac-korean", QStringLiteral("한"), {}},
        {"Mac traditional Chinese reads as Big5", "\xA4\xA4", "x-mac-trad-chinese", QStringLiteral("中"), {}},
        {"ISO-2022-JP-3 reads as ISO-2022-JP", "\x1B$BF|\x1B(B", "iso-2022-jp-3", QStringLiteral("日"),
         {"'iso-2022-jp-3' charset not supported. 'iso-2022-jp' is used instead"}},
        {"UTF-7", "Hi +AOk-", "utf-7", QStringLiteral("Hi é"), {}},
        {"UTF-7 keeps what does not decode", "+!x and +A-", "UNICODE-1-1-UTF-7",
         QStringLiteral("+!x and +A-"), {}},
        {"invalid bytes become U+FFFD, not the whole text", "a\xC7\x20" "b", "euc-kr",
         QStringLiteral("a\uFFFD b"), {}},
        {"unknown charset, escapes", "\x1B$BF|\x1B(B", "x-klingon", QStringLiteral("日"), {}},
        {"unlabelled 8-bit uses the default", "caf\xE9", "", QStringLiteral("caf\u00C8"), {}},
    };
    // How much a repair swallows matters. E3 81 is the start of one three-byte character, so both
    // bytes become a single U+FFFD and the "b" after them survives. In the EUC-KR row C7 is
    // replaced alone and the blank after it is kept. In UTF-7, "+AOk-" holds the 16 bits 00 E9 and
    // gives é, while "+A-" holds only 6 bits, too few for a character, and stays as it is.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        EXPECT_EQ(stringWithData(c.data, c.charset), c.expected);
        // The whole list is compared, so an extra line fails a row just as a missing one does.
        EXPECT_EQ(log.lines(), c.log);
    }
    // The setting may also be the name that asks for detection, not only a real charset. The bytes
    // below are then recognized as EUC-JP, as in the table row that names auto-detection itself.
    defaults->setObject(QStringLiteral("auto-detect-jp"), QStringLiteral("MimeCharsetForDefaultDecoding"));
    EXPECT_EQ(stringWithData("\xC6\xFC\xCB\xDC\xA4\xEF", QString()), QStringLiteral("日本わ"));
    // The same object is changed again, and the next call must already follow it. A value
    // remembered from the call above would fail here.
    defaults->setObject(QStringLiteral("iso-8859-1"), QStringLiteral("MimeCharsetForDefaultDecoding"));
    EXPECT_EQ(stringWithData("caf\xE9", QString()), QStringLiteral("café"));
    // Later tests in this process expect the unset default again.
    ZUserDefaults::setStandardUserDefaults(nullptr);
}

TEST(ZEncodedWords, EncodingHeaderText)
{
    // An encoding of 0 lets the charset decide: the iso-8859-1 and us-ascii rows come out as Q,
    // the utf-8, euc-jp and iso-2022-jp rows as B. A 2 asks for B outright.
    struct Case {
        const char *name;
        QString text;
        QString charset;
        qint64 encoding;
        QByteArray expected;
    } cases[] = {
        {"one word in the middle", QStringLiteral("Hello wörld foo"), "iso-8859-1", 0,
         "Hello =?iso-8859-1?Q?w=F6rld?= foo"},
        {"first word is the only literal", QStringLiteral("a wörld"), "iso-8859-1", 0,
         "=?iso-8859-1?Q?a_w=F6rld?="},
        {"one-letter first word joins the run", QStringLiteral("x ä b ö y"), "iso-8859-1", 0,
         "=?iso-8859-1?Q?x_=E4?= b =?iso-8859-1?Q?=F6?= y"},
        {"two blanks: the first goes inside", QStringLiteral("ab ä  cd ö"), "iso-8859-1", 0,
         "ab =?iso-8859-1?Q?=E4_?= cd =?iso-8859-1?Q?=F6?="},
        {"extra blanks go inside", QStringLiteral("ä  b"), "iso-8859-1", 0, "=?iso-8859-1?Q?=E4_?= b"},
        {"B asked for", QStringLiteral("é"), "utf-8", 2, "=?utf-8?B?w6k=?="},
        {"utf-8 is B by default", QStringLiteral("é"), "utf-8", 0, "=?utf-8?B?w6k=?="},
        {"unknown to the table is B", QStringLiteral("日本"), "euc-jp", 0, "=?euc-jp?B?xvzL3A==?="},
        {"plain ASCII", "just text", "utf-8", 0, "just text"},
        {"newline is encoded", "a\nb", "us-ascii", 0, "=?us-ascii?Q?a=0Ab?="},
        {"ISO-2022-JP", QStringLiteral("件名 test"), "iso-2022-jp", 0,
         "=?iso-2022-jp?B?GyRCN29MPhsoQg==?= test"},
    };
    // Only the parts that need it are encoded, and blanks decide how the text reads back. With two
    // blanks between an encoded and a plain word, one goes inside as "_" and the other stays
    // outside as the separator, so "ä  b" becomes "=E4_" within the word, then a blank and "b". A
    // one-letter first word joins the run after it, but a one-letter word further on, such as the
    // "b" in "x ä b ö y", stays plain.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray encoded = dataByEncodingTextWithMimeCharset(c.text, c.charset, c.encoding);
        EXPECT_EQ(encoded, c.expected);
        // Decoded without a charset, so the labels written into the words must be enough to get
        // the exact text back, blanks included.
        EXPECT_EQ(decodeText(encoded), c.text) << "round trip";
    }
    // Parentheses are escaped as =28 and =29 here, since bare ones delimit comments in a
    // structured header.
    EXPECT_EQ(dataByEncodingWordWithMimeCharset(QStringLiteral("(ö)"), "iso-8859-1", 0, true),
              "=?iso-8859-1?Q?=28=F6=29?=");
    // With no charset given, the encoder picks one that can hold the text, here iso-8859-1 for é.
    EXPECT_EQ(dataByEncodingText(QStringLiteral("café")), "=?iso-8859-1?Q?caf=E9?=");
}

TEST(ZEncodedWords, LongRunsSplitIntoWordsWithoutCuttingCharacters)
{
    // The second text repeats characters made of several code points: an "e" with a combining
    // accent, and an emoji with a skin tone. A cut inside one of them would still be valid in the
    // charset but would tear apart what a reader sees as one character.
    const QString texts[] = {
        QString(QStringLiteral("日本語のとても長い件名です。")).repeated(4),
        QString(QStringLiteral("e\u0301👍🏽")).repeated(20),
        QString(QStringLiteral("ä")).repeated(60),
    };
    for (const QString &text : texts) {
        for (const char *charset : {"utf-8", "iso-2022-jp", "iso-8859-1"}) {
            // Pairs that the charset cannot write are skipped, because a lossy conversion could
            // not pass the round trip below. Japanese text in iso-8859-1 is one such pair.
            if (!zCanConvertString(text, charset == QLatin1String("utf-8") ? NSUTF8StringEncoding
                                         : charset == QLatin1String("iso-2022-jp") ? NSISO2022JPStringEncoding
                                                                                  : NSISOLatin1StringEncoding))
                continue;
            SCOPED_TRACE(charset);
            const QByteArray encoded = dataByEncodingWordWithMimeCharset(text, charset, 0, true);
            // A long run is folded with one word to a line. The trim in the loop removes the blank
            // that starts a continuation line, so the length check measures the bare word.
            const QList<QByteArray> words = encoded.split('\n');
            EXPECT_GT(words.size(), 1);
            for (QByteArray word : words) {
                word = word.trimmed();
                // 75 characters is the most that RFC 2047 allows for one encoded word, delimiters
                // and charset name included.
                EXPECT_LE(word.size(), 75) << word.constData();
                // Each word is decoded by itself on purpose. The text decoder joins neighbouring
                // words before applying the charset, so it would hide a character cut in two;
                // alone, each half would show as U+FFFD.
                const QString piece = stringByDecodingWord(word, {});
                EXPECT_FALSE(piece.isEmpty());
                EXPECT_FALSE(piece.contains(QChar(0xFFFD)));
            }
            // The blanks and line ends between the words must vanish again, leaving exactly the
            // text that went in.
            EXPECT_EQ(decodeText(encoded), text);
        }
    }
    // One grapheme too long for a word is written whole rather than cut.
    const QString cluster = QStringLiteral("a") + QString(QStringLiteral("\u0301")).repeated(30);
    // The cluster is one "a" and 30 accents of two bytes each, 61 bytes in UTF-8. That makes 84
    // letters in base64, already past 75 before the delimiters are added, so keeping the cluster
    // whole outranks the length limit.
    const QByteArray one = dataByEncodingWordWithMimeCharset(cluster, "utf-8", 0, true);
    EXPECT_FALSE(one.contains('\n'));
    EXPECT_EQ(decodeText(one), cluster);
}

TEST(ZEncodedWords, CharsetChoiceAndConversion)
{
    EXPECT_EQ(preferredMimeCharset("abc"), "us-ascii");
    // Text that the charset cannot hold is no reason to raise when a header is written. Only the
    // absence of an exception is checked, not the bytes.
    EXPECT_EQ(raisedName([] { dataByEncodingTextWithMimeCharset(QStringLiteral("日本"), "iso-8859-1", 0); }),
              QString());
    // Without the lossy flag one unwritable character fails the whole conversion and the result is
    // empty. With the flag, on the next line, each of the two characters is replaced by a single
    // byte.
    EXPECT_EQ(dataUsingMimeCharset(QStringLiteral("日本"), "iso-8859-1"), QByteArray());
    EXPECT_EQ(dataUsingMimeCharset(QStringLiteral("日本"), "iso-8859-1", true).size(), 2);
    EXPECT_TRUE(dataUsingMimeCharset("a", "x-klingon").isNull());
    // The last argument protects lines that begin with "From ", which mbox files take for the
    // start of a message. In iso-2022-jp an escape into ASCII is put before the word: it changes
    // nothing in the decoded text, but the line no longer starts with "From ". As the next two
    // checks show, iso-8859-1 text stays as it is, and so does a "From" in the middle of a line.
    EXPECT_EQ(dataUsingMimeCharset(QStringLiteral("From me\nFrom you"), "iso-2022-jp", false, true),
              "\x1B(BFrom me\n\x1B(BFrom you");
    EXPECT_EQ(dataUsingMimeCharset(QStringLiteral("From me"), "iso-8859-1", false, true), "From me");
    EXPECT_EQ(dataUsingMimeCharset(QStringLiteral("a From me"), "iso-2022-jp", false, true), "a From me");
    // A4 A2 is valid in both encodings: two half-width characters in Shift JIS, one hiragana in
    // EUC-JP. The order of the candidates decides, so changing that order changes the guess for
    // short input.
    EXPECT_EQ(guessedJapaneseStringEncodingFromData("\xA4\xA2"),
              zStringEncodingFromCF(kCFStringEncodingShiftJIS)) << "Shift JIS before EUC-JP";
    EXPECT_EQ(guessedJapaneseStringEncodingFromData("\x87\x40"), NSShiftJISStringEncoding)
        << "Windows before Mac";
    // 85 opens a two-byte character and 20 cannot complete it. The caller gets the "not found"
    // value rather than a default encoding.
    EXPECT_EQ(guessedJapaneseStringEncodingFromData("\x85\x20"), ZNotFoundStringEncoding);
}

TEST(ZEncodedWords, AJapaneseGuessWithoutAConverterFallsBackToItsFamily)
{
    // EA A5 is a JIS X 0213 code: only the X0213 detector takes it, and no
    // converter reads Shift JIS X0213.
    const QByteArray x0213 = "\x93\xFA\x96\x7B\xEA\xA5";
    // Fatal, because the checks below mean something only if the detector really reports the X0213
    // variant for these bytes.
    ASSERT_EQ(ZBDetectJapaneseEncoding(x0213.constData(), x0213.size(), 1, 0), ZBEncodingShiftJIS_X0213);
    EXPECT_EQ(guessedJapaneseStringEncodingFromData(x0213), zStringEncodingFromCF(kCFStringEncodingShiftJIS));
    // Read as Shift JIS: the common characters survive, the X0213 one is lost.
    EXPECT_EQ(stringWithData(x0213, QStringLiteral("auto-detect-jp")), QStringLiteral("日本\uFFFD"));
    // The base64 text holds the same six bytes, so an encoded word labelled auto-detect-jp takes
    // the same way back to Shift JIS.
    EXPECT_EQ(stringByDecodingWord("=?auto-detect-jp?B?k/qWe+ql?=", {}), QStringLiteral("日本\uFFFD"));
}

TEST(ZEncodedWords, RFC2231Values)
{
    // A value has the form charset'language'text. Only percent escapes are decoded, so "_" stays
    // an underscore, unlike in a Q word. The next line shows that a "%" with no digits after it is
    // kept.
    EXPECT_EQ(stringByDecodingValue("utf-8''a%20b_c", {}), "a b_c");
    EXPECT_EQ(stringByDecodingValue("iso-8859-1'en'%E4%", {}), QStringLiteral("ä%"));
    // As with encoded words, a charset passed by the caller beats the one in the value: E4 alone
    // would be broken UTF-8.
    EXPECT_EQ(stringByDecodingValue("utf-8''%E4", "iso-8859-1"), QStringLiteral("ä"));
    EXPECT_EQ(stringByDecodingValue("", {}), "");
    EXPECT_TRUE(stringByDecodingValue(QByteArray(), {}).isNull());
    // Both quotes are required; one or none is a format error. Only empty and null input get by
    // without them, and null stays null.
    EXPECT_EQ(raisedName([] { stringByDecodingValue("utf-8'abc", {}); }), ZParseException);
    EXPECT_EQ(raisedName([] { stringByDecodingValue("abc", {}); }), ZParseException);

    // The second argument decides whether the charset'' prefix is written. Without it the result
    // holds only the escaped text, and the reader has to learn the charset elsewhere.
    EXPECT_EQ(dataByEncodingValueWithAttribute(QStringLiteral("ä"), true, "iso-8859-1"), "iso-8859-1''%E4");
    EXPECT_EQ(dataByEncodingValueWithAttribute(QStringLiteral("ä b"), false, "iso-8859-1"), "%E4%20b");
    // Text that ASCII can hold is returned bare, without prefix or escapes, even when the prefix
    // is asked for and even with a blank in it. Once a value is escaped, the "." of a file name is
    // escaped too, as %2E.
    EXPECT_EQ(dataByEncodingValueWithAttribute("abc", true, "us-ascii"), "abc");
    EXPECT_EQ(dataByEncodingValueWithAttribute("a b", true, {}), "a b");
    EXPECT_EQ(dataByEncodingValueWithAttribute(QStringLiteral("日本.txt"), true, "utf-8"),
              "utf-8''%E6%97%A5%E6%9C%AC%2Etxt");
    // With no charset given, iso-2022-jp is chosen for Japanese. Its escape sequences and "|" are
    // percent-escaped, while the letters among its bytes stay readable.
    EXPECT_EQ(dataByEncodingValueWithAttribute(QStringLiteral("日本"), true),
              "iso-2022-jp''%1B%24BF%7CK%5C%1B%28B");
    const QString back = stringByDecodingValue(dataByEncodingValueWithAttribute(QStringLiteral("日本.txt"), true), {});
    EXPECT_EQ(back, QStringLiteral("日本.txt"));
}

// Random bytes through every decoder: no crash, no sanitizer report, and
// only the documented exceptions.
TEST(ZEncodedWords, RandomBytesAreSafe)
{
    // A fixed seed makes a failing round come back on the next run.
    std::mt19937 rng(2047);
    // Fragments of real syntax. Purely random bytes would seldom form a word opening or a charset
    // name, so they would hardly get beyond the first checks of the decoders.
    const QByteArray pieces[] = {"=?", "?=", "?Q?", "?B?", "?b?", "utf-8", "iso-2022-jp", "euc-jp",
                                 "auto-detect-jp", "=E9", "_", "'", "%4", " ", "\r\n ", "\x1B$B",
                                 "\x1B(B", "w6k", "==", "*"};
    const QString charsets[] = {QString(), "utf-8", "iso-2022-jp", "shift_jis", "x-mac-japanese",
                                "auto-detect-jp", "utf-7", "x-unknown"};
    ZLogCapture quiet;
    for (int round = 0; round < 3000; ++round) {
        QByteArray data;
        // From 0 to 11 parts, so some rounds pass a null byte array. About two parts in three are
        // fragments and the rest single random bytes.
        const int parts = int(rng() % 12);
        for (int i = 0; i < parts; ++i) {
            if (rng() % 3)
                data += pieces[rng() % std::size(pieces)];
            else
                data += char(rng() % 256);
        }
        const QString &charset = charsets[rng() % std::size(charsets)];
        const QStringList allowed{ZParseException, ZUnsupportedEncodingException};
        // The plus turns each lambda into a plain function pointer. Without it the four would have
        // different types and could not share one list.
        for (auto call : {+[](const QByteArray &d, const QString &c) { (void)stringByDecodingText(d, c); },
                          +[](const QByteArray &d, const QString &c) { (void)stringByDecodingWord(d, c); },
                          +[](const QByteArray &d, const QString &c) { (void)stringByDecodingValue(d, c); },
                          +[](const QByteArray &d, const QString &c) { (void)stringWithData(d, c); }}) {
            const QString raised = raisedName([&] { call(data, charset); });
            // Names the unexpected exception on failure. An exception that is not a ZException is
            // not turned into a name and ends the test.
            EXPECT_TRUE(raised.isNull() || allowed.contains(raised)) << raised.toStdString();
        }
    }
}
