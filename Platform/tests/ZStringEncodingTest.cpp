/*
 * Checks the conversion between text and bytes in many encodings, together with the numbers and
 * charset names that identify them. Numbers are mapped to and from the CF codes, names lead to the
 * same numbers, and these select the converter used for decoding and encoding. Failure is reported
 * in the result: decoding gives a null string and encoding an empty optional, so null and empty
 * must be kept apart throughout. Most conversions are checked both ways, so that a converter
 * cannot be right in one direction only.
 */
#include "Platform/text/ZStringEncoding.h"

#include <gtest/gtest.h>

TEST(ZStringEncoding, NumbersMatchThePlatformBothWays)
{
    struct Case {
        const char *name;
        ZStringEncoding encoding;
        ZCFStringEncoding cf;
    };
    // Encodings without a small number of their own are the CF code with the top bit set: 0x0C01
    // becomes 0x80000C01. The last row shows that this arithmetic works even for a code the table
    // does not list.
    const Case cases[] = {
        {"ascii", NSASCIIStringEncoding, kCFStringEncodingASCII},
        {"utf-8", NSUTF8StringEncoding, kCFStringEncodingUTF8},
        {"latin-1", NSISOLatin1StringEncoding, kCFStringEncodingISOLatin1},
        {"cp1252", NSWindowsCP1252StringEncoding, kCFStringEncodingWindowsLatin1},
        {"mac roman", NSMacOSRomanStringEncoding, kCFStringEncodingMacRoman},
        {"iso-2022-jp", NSISO2022JPStringEncoding, kCFStringEncodingISO_2022_JP},
        {"shift_jis", 0x80000A01, kCFStringEncodingShiftJIS},
        {"gb18030", 0x80000632, kCFStringEncodingGB_18030_2000},
        {"utf-7", 0x84000100, kCFStringEncodingUTF7},
        {"code without a row", 0x80000C01, 0x0C01},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zStringEncodingFromCF(c.cf), c.encoding);
        EXPECT_EQ(zCFFromStringEncoding(c.encoding), c.cf);
    }
    EXPECT_EQ(zStringEncodingFromCF(kCFStringEncodingInvalidId), ZNoStringEncoding);
    // 99 has no top bit and is no known small number, so there is no CF code to derive from it.
    EXPECT_EQ(zCFFromStringEncoding(99), kCFStringEncodingInvalidId);
}

TEST(ZStringEncoding, DecodesStrictlyAndEncodesWithOrWithoutLoss)
{
    struct Case {
        const char *name;
        ZStringEncoding encoding;
        QByteArray bytes;
        QString text; // null: the bytes do not decode
    };
    // Some literals are split because a hex escape swallows every hex digit after it: written in
    // one piece, "\xBC" followed by "cher" would take the c as part of the number. In the broken
    // UTF-8 row the lead byte C3 is followed by an ordinary letter instead of a continuation byte,
    // so the whole input is refused.
    const Case cases[] = {
        {"utf-8", NSUTF8StringEncoding, "b\xC3\xBC" "cher", QStringLiteral("b\u00FCcher")},
        {"utf-8 broken", NSUTF8StringEncoding, "b\xC3" "cher", QString()},
        {"utf-8 encoded surrogate", NSUTF8StringEncoding, "\xED\xA0\x80", QString()},
        {"latin-1 takes every byte", NSISOLatin1StringEncoding, "\xFC\x80", QStringLiteral("\u00FC\u0080")},
        {"ascii refuses high bytes", NSASCIIStringEncoding, "a\xE9", QString()},
        {"shift_jis", 0x80000A01, "\x93\xFA\x96\x7B", QStringLiteral("\u65E5\u672C")},
        {"iso-2022-jp", NSISO2022JPStringEncoding, "\x1B$BF|K\\\x1B(B", QStringLiteral("\u65E5\u672C")},
        {"koi8-r", 0x80000A02, "\xF0\xD2\xC9", QStringLiteral("\u041F\u0440\u0438")},
        {"mac roman", NSMacOSRomanStringEncoding, "\x8A", QStringLiteral("\u00E4")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString decoded = zStringFromBytes(c.bytes, c.encoding);
        // Checked on its own because QString treats null and empty as equal, so the comparison
        // below could not tell a refusal from an empty result.
        EXPECT_EQ(decoded.isNull(), c.text.isNull());
        EXPECT_EQ(decoded, c.text);
        if (!c.text.isNull()) {
            EXPECT_EQ(zBytesFromString(c.text, c.encoding), std::optional<QByteArray>(c.bytes));
        }
    }
    // No bytes are valid input: the result is empty but not null, which sets it apart from a
    // failed decode.
    const QString empty = zStringFromBytes(QByteArray(), NSUTF8StringEncoding);
    EXPECT_FALSE(empty.isNull());
    EXPECT_TRUE(empty.isEmpty());

    const QString greek = QStringLiteral("a\u03B1");
    EXPECT_FALSE(zCanConvertString(greek, NSISOLatin1StringEncoding));
    EXPECT_FALSE(zBytesFromString(greek, NSASCIIStringEncoding).has_value());
    // With loss allowed, the ASCII converter puts the substitute byte 0x1A in place of the alpha;
    // the HZ and VISCII tests below expect "?" instead.
    EXPECT_EQ(zBytesFromString(greek, NSASCIIStringEncoding, ZEncodingLoss::Allow), QByteArray("a\x1A"));
    EXPECT_TRUE(zCanConvertString(greek, 0x80000207)); // ISO 8859-7
    // Half of a surrogate pair is no character, so even UTF-8 cannot encode it.
    const QString loneSurrogate(QChar(0xD800));
    EXPECT_FALSE(zCanConvertString(loneSurrogate, NSUTF8StringEncoding));
}

TEST(ZStringEncoding, NamesAndAvailability)
{
    EXPECT_EQ(zLocalizedNameOfStringEncoding(NSISO2022JPStringEncoding),
              QStringLiteral("Japanese (ISO 2022-JP)"));
    EXPECT_TRUE(zLocalizedNameOfStringEncoding(12345).isNull());
    EXPECT_EQ(zIANACharsetNameOfStringEncoding(0x80000A01), QStringLiteral("shift_jis"));

    struct Case {
        const char *name;
        ZStringEncoding encoding;
    };
    // Several spellings may lead to one encoding, and letter case is no obstacle: "Shift_JIS"
    // finds the encoding whose own name is reported as "shift_jis". An unknown name gives
    // ZNoStringEncoding.
    const Case cases[] = {
        {"ISO-8859-1", NSISOLatin1StringEncoding},
        {"latin1", NSISOLatin1StringEncoding},
        {"UTF8", NSUTF8StringEncoding},
        {"Shift_JIS", 0x80000A01},
        {"csISO2022JP2", 0x80000821},
        {"no-such-charset", ZNoStringEncoding},
        {"", ZNoStringEncoding},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(zStringEncodingForIANACharsetName(QString::fromLatin1(c.name)), c.encoding);
    }

    // Known to the table but without a converter here: listed, not available.
    EXPECT_NE(zStringEncodingRow(NSNonLossyASCIIStringEncoding), nullptr);
    EXPECT_FALSE(zIsStringEncodingAvailable(NSNonLossyASCIIStringEncoding));
    // A missing converter looks the same to the caller as undecodable bytes: both give a null
    // string. Availability has to be asked separately to tell them apart.
    EXPECT_TRUE(zStringFromBytes("abc", NSNonLossyASCIIStringEncoding).isNull());
    const QList<ZStringEncoding> available = zAvailableStringEncodings();
    EXPECT_TRUE(available.contains(NSUTF8StringEncoding));
    EXPECT_FALSE(available.contains(NSNonLossyASCIIStringEncoding));
}

TEST(ZStringEncoding, HZOpensAndClosesItsRunsAsOtherReadersExpect)
{
    const ZStringEncoding hz = zStringEncodingFromCF(kCFStringEncodingHZ_GB_2312);
    ASSERT_TRUE(zIsStringEncodingAvailable(hz));
    // In HZ "~{" opens a run of two-byte characters, "~}" closes it and "~~" is a literal tilde.
    // So "a~", one Chinese character and "~" become "a~~", then "~{VP~}", then "~~". A run may not
    // cross a line break: it is closed before the newline and opened again after it.
    struct Case {
        const char *name;
        QString text;
        QByteArray bytes; // what independent HZ writers give
    } cases[] = {
        {"plain ASCII has no shift at all", QStringLiteral("abc"), "abc"},
        {"a run is closed at the end", QStringLiteral("\u4e2d\u6587"), "~{VPND~}"},
        {"a run between ASCII", QStringLiteral("a\u4e2db"), "a~{VP~}b"},
        {"a run is closed before a line break", QStringLiteral("\u4e2d\n\u6587"), "~{VP~}\n~{ND~}"},
        {"a tilde is ASCII, outside any run", QStringLiteral("a~\u4e2d~"), "a~~~{VP~}~~"},
        {"empty", QString(), ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<QByteArray> bytes = zBytesFromString(c.text, hz);
        // Has to stop the test on failure, since the optional is dereferenced next.
        ASSERT_TRUE(bytes.has_value());
        EXPECT_EQ(*bytes, c.bytes);
        // A null text encodes to no bytes, and these decode to an empty text that is not null,
        // hence the substituted expectation.
        EXPECT_EQ(zStringFromBytes(*bytes, hz), c.text.isNull() ? QStringLiteral("") : c.text);
    }
    // The euro sign is not in GB 2312.
    EXPECT_FALSE(zBytesFromString(QStringLiteral("a\u20ac"), hz).has_value());
    // The replacement is ASCII, so the open run must be closed before it; otherwise "?" would be
    // read as half of a two-byte character.
    EXPECT_EQ(zBytesFromString(QStringLiteral("\u4e2d\u20ac"), hz, ZEncodingLoss::Allow),
              QByteArray("~{VP~}?"));
    EXPECT_FALSE(zCanConvertString(QStringLiteral("\U0001F600"), hz));
}

TEST(ZStringEncoding, CodePagesMailersLabelAndVISCII)
{
    struct Case {
        const char *charset;
        ZCFStringEncoding cf;
        QByteArray bytes;
        QString text;
    } cases[] = {
        // Each holds characters its older relative (EUC-KR, Big5, TIS-620) lacks.
        {"cp949", kCFStringEncodingDOSKorean, "\x8C\x63\xB9\xE6\xB0\xA2\xC7\xCF", QStringLiteral("똠방각하")},
        {"CP950", kCFStringEncodingDOSChineseTrad, "\xA4\xA4\xA4\xE5\xF9\xD6", QStringLiteral("中文碁")},
        {"cp874", kCFStringEncodingDOSThai, "\x80\xE4\xB7\xC2", QStringLiteral("€ไทย")},
        {"VISCII", kCFStringEncodingVISCII, "Ti\xAAng Vi\xAEt \x02", QStringLiteral("Tiếng Việt Ẳ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        const ZStringEncoding encoding = zStringEncodingForIANACharsetName(QString::fromLatin1(c.charset));
        // The charset name and the CF code must lead to the same encoding; the remaining checks in
        // the loop rely on it.
        ASSERT_EQ(encoding, zStringEncodingFromCF(c.cf));
        EXPECT_TRUE(zAvailableStringEncodings().contains(encoding));
        // The reported name is lower case whatever spelling was looked up, so "CP950" comes back
        // as "cp950".
        EXPECT_EQ(zIANACharsetNameOfStringEncoding(encoding), QString::fromLatin1(c.charset).toLower());
        EXPECT_FALSE(zLocalizedNameOfStringEncoding(encoding).isEmpty());
        EXPECT_EQ(zStringFromBytes(c.bytes, encoding), c.text);
        EXPECT_EQ(zBytesFromString(c.text, encoding), std::optional<QByteArray>(c.bytes));
    }
    // Aliases of a converter two rows share keep naming the older row.
    EXPECT_EQ(zStringEncodingForIANACharsetName(u"ks_c_5601-1987"), zStringEncodingFromCF(kCFStringEncodingMacKorean));

    // Letters typed with combining marks are composed first; what VISCII
    // lacks is refused, or "?" when loss is allowed.
    const ZStringEncoding viscii = zStringEncodingFromCF(kCFStringEncodingVISCII);
    // The e, the dot below and the circumflex join into one letter, which VISCII holds as the
    // single byte AE. Without composing first, the separate marks would have no byte of their own.
    EXPECT_EQ(zBytesFromString(QStringLiteral("Vie\u0323\u0302t"), viscii), std::optional<QByteArray>("Vi\xAEt"));
    EXPECT_FALSE(zCanConvertString(QStringLiteral("a\u20AC"), viscii));
    EXPECT_EQ(zBytesFromString(QStringLiteral("a\u20AC"), viscii, ZEncodingLoss::Allow), QByteArray("a?"));
    // Every byte is a character.
    QByteArray all(256, Qt::Uninitialized);
    // The counter is an int because an eight-bit one would wrap after 255 and never reach 256.
    for (int byte = 0; byte < 256; ++byte)
        all[byte] = char(byte);
    const QString decoded = zStringFromBytes(all, viscii);
    // One UTF-16 unit per byte is expected, including the positions that are control codes in
    // ASCII.
    ASSERT_EQ(decoded.size(), 256);
    // Getting every byte back also proves that no two bytes decode to the same character.
    EXPECT_EQ(zBytesFromString(decoded, viscii), std::optional<QByteArray>(all));
}
