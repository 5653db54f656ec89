/*
 * Checks how charset names, string encodings and the defaults kept per charset are looked up, and
 * how languages and preferences steer the charset chosen for writing and for reading. Managers are
 * built on a defaults object with a prepared language list, so those cases do not depend on the
 * machine's settings; the last test uses the shared manager and decodes a whole message. Lookups
 * accept aliases and capitals. Preferences are set on a finished manager and must show in its next
 * answers.
 */
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include "Platform/core/ZUserDefaults.h"
#include "ZMessage/mime/ZMessage.h"

#include <QStringList>
#include <QVariant>

#include <gtest/gtest.h>

namespace {

// With an empty list the key is left unset, so that case tests a missing language setting and not
// an empty one.
std::shared_ptr<ZUserDefaults> defaultsWithLanguages(const QStringList &languages)
{
    auto defaults = std::make_shared<ZUserDefaults>();
    if (!languages.isEmpty())
        defaults->setObject(QVariant(languages), QStringLiteral("AppleLanguages"));
    return defaults;
}

const ZStringEncoding kISO2022JP2 = zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_2);

} // namespace

TEST(ZMimeCharsetManager, NamesAndEncodings)
{
    // Lookup ignores case and goes beyond the manager's own table: latin1 and EUC-JP are found
    // although neither is a row. A name that is refused, empty, null or unknown gives
    // ZNotFoundStringEncoding, so callers need a single check.
    ZMimeCharsetManager manager(defaultsWithLanguages({}));
    struct Case {
        const char *name;
        QString charset;
        ZStringEncoding expected;
    } cases[] = {
        {"table name in capitals", "ISO-8859-1", NSISOLatin1StringEncoding},
        {"table name", "utf-8", NSUTF8StringEncoding},
        {"alias the converters know", "latin1", NSISOLatin1StringEncoding},
        {"csISO2022JP2", "csISO2022JP2", kISO2022JP2},
        {"euc-jp, not a table row", "EUC-JP", NSJapaneseEUCStringEncoding},
        {"iso-2022-jp-3 has no converter but a name",
         "iso-2022-jp-3", zStringEncodingFromCF(kCFStringEncodingISO_2022_JP_3)},
        {"utf-7 refused", "utf-7", ZNotFoundStringEncoding},
        {"empty", "", ZNotFoundStringEncoding},
        {"null", QString(), ZNotFoundStringEncoding},
        {"unknown", "x-klingon", ZNotFoundStringEncoding},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(manager.stringEncodingForMimeCharsetName(c.charset), c.expected);
    }
    EXPECT_EQ(manager.mimeCharsetNameOfStringEncoding(kISO2022JP2), "iso-2022-jp-2");
    EXPECT_EQ(manager.mimeCharsetNameOfStringEncoding(NSISOLatin1StringEncoding), "iso-8859-1");
    EXPECT_EQ(manager.mimeCharsetNameOfStringEncoding(NSJapaneseEUCStringEncoding), "euc-jp");
    EXPECT_TRUE(manager.mimeCharsetNameOfStringEncoding(ZNotFoundStringEncoding).isNull());
    EXPECT_EQ(manager.localizedNameForMimeCharsetName("auto-detect-jp"), "Japanese (Auto Detect)");
    EXPECT_FALSE(manager.localizedNameForMimeCharsetName("iso-8859-1").isEmpty());
    EXPECT_TRUE(manager.localizedNameForMimeCharsetName("x-klingon").isNull());
    // utf-7 is refused as an encoding but still has a display name. Looking for a 7 and no 8 makes
    // sure that it is not shown under the name of utf-8, without fixing the exact wording.
    const QString utf7 = manager.localizedNameForMimeCharsetName("UTF-7");
    EXPECT_TRUE(utf7.contains('7') && !utf7.contains('8')) << utf7.toStdString();
}

TEST(ZMimeCharsetManager, RowsAnswerForTheirAliases)
{
    ZMimeCharsetManager manager(defaultsWithLanguages({}));
    EXPECT_EQ(manager.defaultMimeEncodingForMimeCharsetName("iso-8859-7"), "base64");
    EXPECT_EQ(manager.defaultMimeEncodingForMimeCharsetName("iso-2022-jp"), "7bit");
    // latin1 is answered from the iso-8859-1 row. euc-jp converts but has no row, so its body
    // encoding is null and its header encoding 0.
    EXPECT_EQ(manager.defaultMimeEncodingForMimeCharsetName("latin1"), "quoted-printable");
    EXPECT_TRUE(manager.defaultMimeEncodingForMimeCharsetName("euc-jp").isNull());
    EXPECT_EQ(manager.defaultMimeHeaderEncodingForMimeCharsetName("us-ascii"), 1);
    EXPECT_EQ(manager.defaultMimeHeaderEncodingForMimeCharsetName("utf-8"), 2);
    EXPECT_EQ(manager.defaultMimeHeaderEncodingForMimeCharsetName("iso-8859-1"), 3);
    EXPECT_EQ(manager.defaultMimeHeaderEncodingForMimeCharsetName("euc-jp"), 0);
    EXPECT_TRUE(manager.usesMimeCharsetNameByDefault("UTF-8"));
    EXPECT_FALSE(manager.usesMimeCharsetNameByDefault("windows-1251"));
    const QStringList names = manager.defaultMimeCharsetNames();
    // iso-8859-16 has no converter on this system: its row stays, unused.
    EXPECT_EQ(names.size(), 23);
    EXPECT_FALSE(names.contains("iso-8859-16"));
    EXPECT_EQ(manager.stringEncodingForMimeCharsetName("iso-8859-16"), ZNotFoundStringEncoding);
    // The order matters, because candidates are tried from the front: us-ascii first keeps plain
    // text plain, and utf-8 last is the fallback that holds everything.
    EXPECT_EQ(names.first(), "us-ascii");
    EXPECT_EQ(names.last(), "utf-8");
}

TEST(ZMimeCharsetManager, CandidatesAndTheFirstThatHoldsAText)
{
    ZMimeCharsetManager manager(defaultsWithLanguages({}));
    const QString greek = QStringLiteral("Καλημέρα");
    EXPECT_EQ(manager.mimeCharsetNameForEncodingString("plain"), "us-ascii");
    EXPECT_EQ(manager.mimeCharsetNameForEncodingString(QStringLiteral("café")), "iso-8859-1");
    EXPECT_EQ(manager.mimeCharsetNameForEncodingString(greek), "iso-8859-7");
    // Japanese and Greek letters together rule out iso-8859-7, and iso-2022-jp comes before utf-8
    // and holds both. The emoji in the next line fits none of the earlier charsets.
    EXPECT_EQ(manager.mimeCharsetNameForEncodingString(QStringLiteral("日本 Ελ")), "iso-2022-jp");
    EXPECT_EQ(manager.mimeCharsetNameForEncodingString(QStringLiteral("ok 😀")), "utf-8");
    EXPECT_TRUE(manager.mimeCharsetNameForEncodingString(QString()).isNull());
    EXPECT_FALSE(manager.mimeCharsetNames().contains("windows-1251"));
    EXPECT_FALSE(manager.mimeCharsetNames().contains("gb18030"));

    // Preferred names go to the front in their given order, under their table names: latin1
    // becomes iso-8859-1. The unknown name and the second utf-8 are dropped. The usual candidates
    // follow without those already listed, so us-ascii is followed by iso-8859-2. windows-1251, no
    // candidate before, becomes one by being preferred.
    manager.setPreferredMimeCharsetNames({"UTF-8", "latin1", "x-klingon", "utf-8", "windows-1251"});
    const QStringList names = manager.mimeCharsetNames();
    ASSERT_GE(names.size(), 5);
    EXPECT_EQ(names.mid(0, 5), QStringList({"utf-8", "iso-8859-1", "windows-1251", "us-ascii", "iso-8859-2"}));
    EXPECT_EQ(names.size(), QSet<QString>(names.begin(), names.end()).size()) << "a name twice";
    // The same text gave iso-8859-7 above; now utf-8 is tried first and can hold it.
    EXPECT_EQ(manager.mimeCharsetNameForEncodingString(greek), "utf-8");

    ZMimeCharsetManager chinese(defaultsWithLanguages({"zh-Hans", "en"}));
    EXPECT_TRUE(chinese.usesMimeCharsetNameByDefault("gb18030"));
    EXPECT_TRUE(chinese.mimeCharsetNames().contains("gb18030"));
}

TEST(ZMimeCharsetManager, DefaultDecodingCharset)
{
    // With Japanese and English listed, the first language decides. Old names such as "Japanese"
    // and forms with an underscore such as zh_CN must be understood as well as ja and zh-Hant.
    // With no language set the answer is the same as for English.
    struct Case {
        const char *name;
        QStringList languages;
        const char *expected;
    } cases[] = {
        {"Japanese", {"ja", "en"}, "auto-detect-jp"},
        {"Japanese, old name", {"Japanese"}, "auto-detect-jp"},
        {"Korean", {"ko"}, "x-mac-korean"},
        {"simplified Chinese", {"zh_CN"}, "x-mac-simp-chinese"},
        {"traditional Chinese", {"zh-Hant"}, "x-mac-trad-chinese"},
        {"English", {"en"}, "x-mac-roman-latin1"},
        {"no languages", {}, "x-mac-roman-latin1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Fresh defaults for every row, because the choice made further down is stored in them and
        // would otherwise reach the next row.
        auto defaults = defaultsWithLanguages(c.languages);
        ZMimeCharsetManager manager(defaults);
        EXPECT_EQ(manager.defaultMimeCharsetNameForDecoding(), c.expected);
        // Every answer names a charset the decoders can read.
        if (QLatin1String(c.expected) != QLatin1String("auto-detect-jp")) {
            EXPECT_NE(manager.stringEncodingForMimeCharsetName(c.expected), ZNotFoundStringEncoding);
        }
        manager.setDefaultMimeCharsetNameForDecoding("koi8-r");
        EXPECT_EQ(manager.defaultMimeCharsetNameForDecoding(), "koi8-r");
        EXPECT_EQ(defaults->stringForKey("MimeCharsetForDefaultDecoding"), "koi8-r");
        // A null name withdraws the choice, and the answer derived from the languages returns.
        manager.setDefaultMimeCharsetNameForDecoding(QString());
        EXPECT_EQ(manager.defaultMimeCharsetNameForDecoding(), c.expected);
    }
}

TEST(ZMimeCharsetManager, MessagesInTheCodePagesMailersLabelDecode)
{
    const ZMimeCharsetManager &manager = ZMimeCharsetManager::sharedMimeCharsetManager();
    for (const char *charset : {"cp949", "cp950", "cp874", "viscii"}) {
        SCOPED_TRACE(charset);
        EXPECT_NE(manager.stringEncodingForMimeCharsetName(charset), ZNotFoundStringEncoding);
        EXPECT_FALSE(manager.localizedNameForMimeCharsetName(charset).isEmpty());
        // The way back must give the same name; a code page mapped to the encoding of a related
        // charset would come back under that charset's name.
        EXPECT_EQ(manager.mimeCharsetNameOfStringEncoding(manager.stringEncodingForMimeCharsetName(charset)),
                  charset);
    }
    // "\x8C\x63" is not in EUC-KR: only the Windows code page reads it.
    const auto korean = std::make_shared<ZMessage>(
        nullptr, "Content-Type: text/plain; charset=cp949\r\n\r\n\x8C\x63 \xC7\xD1\xB1\xB9\xBE\xEE");
    EXPECT_EQ(korean->contentObject().toString(), QStringLiteral("똠 한국어"));
}
