/*
 * Checks the hash, equality and description functions and the containers built on them. The string
 * tests take pairs through equality and hash together, because a hashed container finds a key only
 * when equal keys also hash alike. The container tests then store under one spelling, object or
 * buffer and look up with another, which shows whether a key type goes by value or by address. The
 * remaining tests pin the description texts and the exact hash of byte strings.
 */
#include "ZBasic/support/ZCollectionCallbacks.h"

#include "Platform/runtime/ZClass.h"

#include <gtest/gtest.h>

namespace {
// Two instances with the same name are equal and hash alike though their addresses differ. isEqual
// and hash must go on using the same field, or lookups by value would miss.
class ZCbName : public ZObject {
    Z_OBJECT(ZCbName)
public:
    explicit ZCbName(QString name = {}) : m_name(std::move(name)) {}
    bool isEqual(const ZObject &other) const override
    {
        // The cast gives null for an object of another class, which then counts as unequal.
        const auto *o = dynamic_cast<const ZCbName *>(&other);
        return o && o->m_name == m_name;
    }
    size_t hash() const override { return qHash(m_name); }
    QString description() const override { return m_name; }

private:
    QString m_name;
};
} // namespace

Z_DEFINE_CLASS(ZCbName, ZObject, 0) {}

TEST(ZCollectionCallbacks, CaseInsensitiveEqualStringsHashAlike)
{
    struct Row {
        const char *name;
        QString a, b;
    };
    // Equal strings may differ in length: "Straße" has 6 characters and "STRASSE" 7, and U+00C9 is
    // one unit where e with U+0301 is two. A comparison that gave up on unequal lengths would fail
    // here.
    const Row rows[] = {
        {"ASCII", "Content-Type", "CONTENT-type"},
        {"ASCII longer than the sample", "X-Mailer-Information-Extended-Header-Name",
         "x-mailer-information-extended-header-NAME"},
        {"sharp s", QString::fromUtf8("Straße"), "STRASSE"},
        {"sharp s in a long text",
         QString::fromUtf8("Größenangaben für die Straßenverkehrsordnung"),
         QString::fromUtf8("GRÖSSENANGABEN FÜR DIE STRASSENVERKEHRSORDNUNG")},
        {"accented capital", QString::fromUtf8("Éte"), QString::fromUtf8("éTE")},
        {"decomposed accent", QString::fromUtf16(u"\u00C9te"), QString::fromUtf16(u"e\u0301TE")},
        {"Kelvin sign", QString::fromUtf16(u"\u212Aelvin"), "KELVIN"},
        {"long s", QString::fromUtf16(u"\u017Fubject"), "Subject"},
        {"Greek sigmas", QString::fromUtf16(u"\u039F\u03A3"), QString::fromUtf16(u"\u03BF\u03C2")},
        {"non-printable ASCII", "a\tB", "A\tb"},
        {"empty and null", "", QString()},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(ZBCaseInsensitiveStringIsEqual(row.a, row.b));
        EXPECT_EQ(ZBCaseInsensitiveStringHash(row.a), ZBCaseInsensitiveStringHash(row.b));
    }
}

TEST(ZCollectionCallbacks, CaseInsensitiveDifferentStrings)
{
    struct Row {
        const char *name;
        QString a, b;
    };
    const Row rows[] = {
        {"longer", "Subject", "Subjects"},
        {"one letter", "Cc", "Co"},
        {"sharp s is not s", QString::fromUtf8("Straße"), "STRASE"},
        {"accent matters", QString::fromUtf8("été"), "ete"},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(ZBCaseInsensitiveStringIsEqual(row.a, row.b));
        // Unequal strings are allowed to collide in general; for these rows the hashes are known
        // to differ, so a change to the hash function can fail here without breaking a container.
        EXPECT_NE(ZBCaseInsensitiveStringHash(row.a), ZBCaseInsensitiveStringHash(row.b));
    }
}

TEST(ZCollectionCallbacks, CaseInsensitiveContainers)
{
    ZBDictionary<ZBCaseInsensitiveStringKeyDictionaryCallbacks, int> keywords;
    keywords["$Junk"] = 1;
    keywords[QString::fromUtf8("Straße")] = 2;
    EXPECT_EQ(keywords.at("$JUNK"), 1);
    EXPECT_EQ(keywords.at("STRASSE"), 2);
    // This finds the entry stored as "$Junk" and overwrites its 1 with 3, so the size stays at 2.
    keywords["$junk"] = 3;
    EXPECT_EQ(keywords.size(), 2u);
    EXPECT_EQ(keywords.at("$Junk"), 3);

    ZBSet<ZBCaseInsensitiveStringSetCallbacks> names{"From", "To", "Message-ID"};
    EXPECT_EQ(names.count("message-id"), 1u);
    EXPECT_EQ(names.count("Message-IDs"), 0u);
}

TEST(ZCollectionCallbacks, ObjectAndPointerKeys)
{
    auto a1 = std::make_shared<ZCbName>("a");
    auto a2 = std::make_shared<ZCbName>("a");
    ZBDictionary<ZBObjectDictionaryKeyCallBacks, int> byValue;
    byValue[a1] = 1;
    // a2 is a different object with the same name, so it is found by value here and not found by
    // address below.
    EXPECT_EQ(byValue.count(a2), 1u);

    ZBDictionary<ZBNonOwnedPointerDictionaryKeyCallBacks, int> byIdentity;
    byIdentity[a1.get()] = 1;
    EXPECT_EQ(byIdentity.count(a2.get()), 0u);

    // The retaining dictionary holds a1; the non-retaining set adds no owner.
    ZBSet<ZBNonRetainedObjectDictionaryKeyCallBacks> unretained{a1.get()};
    EXPECT_EQ(unretained.count(a2.get()), 1u);
    EXPECT_EQ(a1.use_count(), 2);

    EXPECT_TRUE(ZBObjectIsEqual(nullptr, nullptr));
    EXPECT_FALSE(ZBObjectIsEqual(a1.get(), nullptr));
    EXPECT_EQ(ZBObjectHash(nullptr), 0u);
}

TEST(ZCollectionCallbacks, Descriptions)
{
    EXPECT_EQ(ZBIntegerCopyDescription(-42), QStringLiteral("-42"));
    EXPECT_EQ(ZBPointerCopyDescription(reinterpret_cast<const void *>(0xbeef)),
              QStringLiteral("0xbeef"));
    EXPECT_EQ(ZBObjectCopyDescription(nullptr), QStringLiteral("(null)"));
    // The temporary shared_ptr lives until the whole comparison call ends, so the raw pointer
    // stays valid while the description is made.
    EXPECT_EQ(ZBObjectCopyDescription(std::make_shared<ZCbName>("n").get()), QStringLiteral("n"));
    EXPECT_EQ(ZCStringDescription("gr\xc3\xbc\xc3\x9f"), QString::fromUtf8("grüß"));
    // Bytes that are not UTF-8 give a null string rather than replacement characters.
    EXPECT_TRUE(ZCStringDescription("\xff\xfe").isNull());
}

TEST(ZCollectionCallbacks, ByteStringHashAndEquality)
{
    struct Row {
        const char *text;
        quint64 hash;
    };
    // hash * 31 + byte, the bytes taken as unsigned.
    const Row rows[] = {
        {"", 0}, {"a", 97}, {"ab", 97 * 31 + 98}, {"\xff", 255}, {"a\x80", 97 * 31 + 128}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.text);
        // For "ab" the steps are 0 * 31 + 97 = 97, then 97 * 31 + 98 = 3105. Read as signed, the
        // byte 0xff would give -1 instead of 255.
        EXPECT_EQ(ZCStringHash(row.text), row.hash);
    }
    EXPECT_EQ(ZCStringHash(nullptr), 0u);

    char copy[] = "Subject";
    EXPECT_TRUE(ZCStringIsEqual("Subject", copy));
    EXPECT_FALSE(ZCStringIsEqual("Subject", "subject"));
    EXPECT_FALSE(ZCStringIsEqual("Subject", nullptr));
    EXPECT_TRUE(ZCStringIsEqual(nullptr, nullptr));

    ZBDictionary<ZNonOwnedCStringMapKeyCallBacks, int> byBytes;
    // The literal lasts as long as the program, so the key stays readable even if the map keeps
    // only its pointer.
    byBytes["Message-ID"] = 7;
    char key[] = "Message-ID";
    EXPECT_EQ(byBytes.at(key), 7);
}
