/*
 * Checks the UTF-7 and modified UTF-7 conversions in both directions. Tables of well-formed text
 * are encoded and decoded again, while malformed bytes are only decoded and must come back as the
 * characters they were. The remaining checks separate empty results from null ones and cover null
 * pointers.
 */
#include "ZBasic/text/ZUTF7Extensions.h"

#include <gtest/gtest.h>

namespace {
QString fromUtf8(const char *s)
{
    return QString::fromUtf8(s);
}
QString decodeUTF7(const QByteArray &b)
{
    return zb::initWithUTF7Bytes(b.constData(), quint64(b.size()));
}
QString decodeModified(const QByteArray &b)
{
    return zb::initWithModifiedUTF7Bytes(b.constData(), quint64(b.size()));
}
} // namespace

TEST(ZUTF7Extensions, EncodesAndDecodesUTF7)
{
    // A run is Base64 over big-endian UTF-16: "+!" is 00 2B 00 21, hence "ACsAIQ". The closing
    // dash is written only where the next character could be read as part of the run or as its
    // end, such as "b", "/" or "-". A blank or the end of the text closes the run without one.
    struct Case {
        const char *name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"smiley then dash", fromUtf8("Hi Mom -\u263a-!"), "Hi Mom -+Jjo--+ACE"},
        {"plus", QStringLiteral("a+b"), "a+ACs-b"},
        {"run left open at the end", QStringLiteral("a+!"), "a+ACsAIQ"},
        {"blank after a run", QStringLiteral("1 + 1"), "1 +ACs 1"},
        {"slash after a run", QStringLiteral("~/Mail"), "+AH4-/Mail"},
        {"surrogate pair", fromUtf8("x\U0001F600"), "x+2D3eAA"},
        {"empty", QString(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zb::UTF7Data(c.text), c.bytes);
        EXPECT_EQ(decodeUTF7(c.bytes), c.text.isNull() ? QLatin1String("") : c.text);
    }
    // Even the empty result has a terminating NUL that can be read.
    EXPECT_EQ(zb::UTF7String(QString()).constData()[0], '\0');
}

TEST(ZUTF7Extensions, TheEmptyTextEncodesAsEmptyDataNotAsNothing)
{
    // Qt compares a null QByteArray equal to an empty one; a caller that
    // tests isNull() for a failed conversion does not.
    for (const QString &empty : {QString(), QString(QLatin1String(""))}) {
        EXPECT_FALSE(zb::UTF7Data(empty).isNull());
        EXPECT_FALSE(zb::UTF7String(empty).isNull());
        EXPECT_FALSE(zb::modifiedUTF7Data(empty).isNull());
        EXPECT_FALSE(zb::modifiedUTF7String(empty).isNull());
        EXPECT_TRUE(zb::modifiedUTF7Data(empty).isEmpty());
    }
}

TEST(ZUTF7Extensions, DecodingUTF7KeepsWhatDoesNotDecode)
{
    // A run that fails is kept whole, with its plus and dash. "+A-" carries only 6 bits, less than
    // a byte, and "AGEA" decodes to 00 61 00, one and a half UTF-16 units.
    struct Case {
        const char *name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"plus dash", "+-", QStringLiteral("+")},
        {"plus at the end", "a+", QStringLiteral("a+")},
        {"plus before a non-Base64 byte", "+!x", QStringLiteral("+!x")},
        {"no whole byte", "+A-", QStringLiteral("+A-")},
        {"odd byte count", "+AGEA-", QStringLiteral("+AGEA-")},
        {"8-bit bytes as Latin-1", "caf\xe9", fromUtf8("caf\u00e9")},
        {"many plus signs", QByteArray("+!").repeated(1000), QStringLiteral("+!").repeated(1000)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeUTF7(c.bytes), c.text);
    }
    EXPECT_EQ(zb::initWithUTF7String(nullptr), QLatin1String(""));
    // A null pointer gives an empty text that is not null, whatever length comes with it.
    EXPECT_FALSE(zb::initWithUTF7Bytes(nullptr, 5).isNull());
}

TEST(ZUTF7Extensions, EncodesAndDecodesModifiedUTF7)
{
    // Here "&" opens a run and a comma stands in for the Base64 slash. The dash is written even at
    // the end of the text, as in "&Jjo-". A tab is 00 09 and becomes "AAk", since control
    // characters are not written directly.
    struct Case {
        const char *name;
        QString text;
        QByteArray bytes;
    } cases[] = {
        {"ampersand", QStringLiteral("&"), "&-"},
        {"umlaut", fromUtf8("Entw\u00fcrfe"), "Entw&APw-rfe"},
        {"comma for slash", fromUtf8("~peter/mail/\u53f0\u5317/\u65e5\u672c\u8a9e"),
         "~peter/mail/&U,BTFw-/&ZeVnLIqe-"},
        {"smiley", fromUtf8("\u263a"), "&Jjo-"},
        {"control character", QStringLiteral("a\tb"), "a&AAk-b"},
        {"empty", QString(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zb::modifiedUTF7Data(c.text), c.bytes);
        EXPECT_EQ(decodeModified(c.bytes), c.text.isNull() ? QLatin1String("") : c.text);
    }
}

TEST(ZUTF7Extensions, DecodingModifiedUTF7KeepsWhatDoesNotDecode)
{
    // Unlike in UTF-7, the end of the text does not close a run, so "&Jjo" stays as it is. In the
    // last case no ampersand has a dash to end its run, and all 3000 must survive.
    struct Case {
        const char *name;
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"no closing dash", "&Jjo", QStringLiteral("&Jjo")},
        {"ampersand at the end", "a&", QStringLiteral("a&")},
        {"odd byte count", "&AGEA-", QStringLiteral("&AGEA-")},
        {"garbage inside", "&Jj*o-", QStringLiteral("&Jj*o-")},
        {"ampersands without dashes", QByteArray(3000, '&'), QString(3000, QLatin1Char('&'))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeModified(c.bytes), c.text);
    }
    EXPECT_EQ(zb::initWithModifiedUTF7String("&Jjo-"), fromUtf8("\u263a"));
    EXPECT_EQ(zb::initWithModifiedUTF7String(nullptr), QLatin1String(""));
}
