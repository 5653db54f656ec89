/*
 * Checks a scrambler that XORs the UTF-8 bytes of a text with a repeating key and writes the
 * result as Base64, and the way back. A stored value may also be clear text, and null marks one
 * that cannot be read. A null or empty key selects a fallback that the user defaults can replace,
 * so the fixture gives each test a new defaults object.
 */
#include "ZMessage/codecs/ZStringScrambler.h"

#include "Platform/core/ZUserDefaults.h"
#include "TestSupport/ZLogCapture.h"

#include <memory>

#include <gtest/gtest.h>

namespace {

class ZStringScramblerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
    }
    void TearDown() override { ZUserDefaults::setStandardUserDefaults(nullptr); }
};

TEST_F(ZStringScramblerTest, ReadsBackWhatItScrambles)
{
    const QString key = "imap.example.com";
    // One text is shorter than the key, one longer so that the key repeats, and one begins with a
    // NUL, which would end a C string.
    for (const QString &text : {QString("secret"), QString("x"), QString("日本語 and more text than the key"),
                               QString(QChar(0)) + "nul"}) {
        SCOPED_TRACE(text.toStdString());
        const QByteArray scrambled = zm::dataByEncryptingWithKey(text, key);
        EXPECT_EQ(scrambled.size() % 4, 0);
        EXPECT_FALSE(scrambled.contains(text.toUtf8()));
        EXPECT_EQ(zm::stringByDecryptingData(scrambled, key), text);
    }
}

TEST_F(ZStringScramblerTest, XorsEveryByteWithTheKey)
{
    // "AB" XOR 0x01 is "@C".
    EXPECT_EQ(zm::dataByEncryptingWithKey("AB", QString(QChar(1))), QByteArray("QEM="));
    // The key repeats: "abc" XOR "ab" is 00 00 02.
    EXPECT_EQ(zm::dataByEncryptingWithKey("abc", "ab"), QByteArray("AAAC"));
}

TEST_F(ZStringScramblerTest, ReadsValuesStoredInTheClear)
{
    // Five characters do not make whole groups of four, so the value is taken as clear text.
    EXPECT_EQ(zm::stringByDecryptingData("hello", "key"), "hello");
    EXPECT_EQ(zm::stringByDecryptingData("", "key"), "");
    // Comparing with == treats null and empty as equal, so the difference needs its own check.
    EXPECT_FALSE(zm::stringByDecryptingData("", "key").isNull());
    EXPECT_TRUE(zm::stringByDecryptingData(QByteArray(), "key").isNull());
    EXPECT_TRUE(zm::stringByDecryptingData("\xff\xfe\xfd", "key").isNull());
    EXPECT_EQ(zm::dataByEncryptingWithKey("", "key"), QByteArray(""));
    EXPECT_FALSE(zm::dataByEncryptingWithKey(QString(), "key").isNull());
}

TEST_F(ZStringScramblerTest, RefusesWhatIsNotAScrambledForm)
{
    // A full group of four, but outside the alphabet: it is not passed on as clear text. In the
    // next case the byte FF XORed with 01 gives FE, which UTF-8 does not use.
    EXPECT_TRUE(zm::stringByDecryptingData("!!!!", "key").isNull());
    // Decodes, but gives bytes that are not UTF-8.
    EXPECT_TRUE(zm::stringByDecryptingData("/w==", "\x01").isNull());
}

TEST_F(ZStringScramblerTest, FallsBackToTheKeyOfTheSetting)
{
    ZLogCapture log;
    const QByteArray withDefault = zm::dataByEncryptingWithKey("secret", QString());
    EXPECT_EQ(withDefault, zm::dataByEncryptingWithKey("secret", zm::defaultScramblingFallbackKey));
    EXPECT_EQ(zm::defaultScramblingFallbackKey.size(), 24);
    EXPECT_EQ(zm::stringByDecryptingData(withDefault, ""), "secret");
    // One line for the null key and one for the empty key; the call given its key outright logs
    // nothing.
    ASSERT_EQ(log.count(), 2);
    EXPECT_TRUE(log.lines()[0].contains("dataByEncryptingWithKey:"));
    EXPECT_TRUE(log.lines()[1].contains("stringByDecryptingData:withKey:"));
    for (const QString &line : log.lines())
        EXPECT_FALSE(line.contains(zm::defaultScramblingFallbackKey));

    ZUserDefaults::standardUserDefaults().setObject(QString("site key"),
                                                    zm::ZScramblingFallbackKeyDefaultsKey);
    EXPECT_EQ(zm::scramblingFallbackKey(), "site key");
    EXPECT_EQ(zm::dataByEncryptingWithKey("secret", ""),
              zm::dataByEncryptingWithKey("secret", "site key"));
    // An empty setting counts as none.
    ZUserDefaults::standardUserDefaults().setObject(QString(""),
                                                    zm::ZScramblingFallbackKeyDefaultsKey);
    EXPECT_EQ(zm::scramblingFallbackKey(), zm::defaultScramblingFallbackKey);
}

} // namespace
