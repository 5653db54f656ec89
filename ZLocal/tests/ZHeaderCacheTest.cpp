/*
 * Checks the summary header cache from message text to stored bytes and back. A helper parses a
 * sample message into a cache; the tests then compare its fields, the sharing of their storage,
 * the encoded form and its refusal of damaged input, and the lookup of getters by name. The last
 * test sends the same data through the archiver as ZHeaderItems, in the current layout and in the
 * oldest one.
 */
#include "ZLocal/index/ZHeaderCache.h"
#include "ZLocal/index/ZHeaderItems.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "ZMessage/mime/ZMessage.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTestExceptions.h"

#include <gtest/gtest.h>

namespace {

ZHeaderCache cacheOf(const char *message)
{
    ZMessage m(nullptr, QByteArray(message));
    return ZCreateHeaderCacheWithMessage(m);
}

// From appears twice to show how repeated headers are joined, and In-Reply-To and Content-Type are
// left out so that their fields stay null.
const char *const sample = "Subject: Hello\r\n"
                           "From: a@example.org\r\n"
                           "From: b@example.org\r\n"
                           "To: c@example.org\r\n"
                           "Date: Mon, 1 Jan 2007 09:00:00 +0900\r\n"
                           "Message-ID: <1@x>\r\n"
                           "References: <0@x> <00@x>\r\n"
                           "\r\n"
                           "body\r\n";

// Writes the oldest layout of ZHeaderItems: the texts back to back, then
// their nine lengths. Its name has as many letters, so the archive can be
// made to name the real class.
class ZHeaderItemX : public ZObject, public ZCoding {
    Z_OBJECT(ZHeaderItemX)
public:
    QByteArray texts;
    QList<quint32> lengths;
    void encodeWithCoder(ZArchiver &coder) const override
    {
        coder.encodeBytes(texts);
        // The number of lengths is not written, so a test must supply all nine itself for the
        // reader to find them.
        for (quint32 l : lengths)
            coder.encodeUnsignedInt(l);
    }
    void initWithCoder(ZUnarchiver &) override {}
};

} // namespace

Z_DEFINE_CLASS(ZHeaderItemX, ZObject, 0) {}

TEST(ZHeaderCacheTest, FillsTheNineFieldsFromAMessage)
{
    const ZHeaderCache cache = cacheOf(sample);
    EXPECT_EQ(ZHeaderCacheGetSubjectData(&cache), "Hello");
    // Two From headers become one text joined by a comma without a space.
    EXPECT_EQ(ZHeaderCacheGetFromAddressesData(&cache), "a@example.org,b@example.org");
    EXPECT_EQ(ZHeaderCacheGetToAddressesData(&cache), "c@example.org");
    EXPECT_EQ(ZHeaderCacheGetSentDateData(&cache), "Mon, 1 Jan 2007 09:00:00 +0900");
    EXPECT_EQ(ZHeaderCacheGetMessageIDData(&cache), "<1@x>");
    EXPECT_EQ(ZHeaderCacheGetReferencesData(&cache), "<0@x> <00@x>");
    // A header the message lacks reads as null, which isNull() tells apart from an empty value.
    EXPECT_TRUE(ZHeaderCacheGetInReplyToData(&cache).isNull());
    EXPECT_TRUE(ZHeaderCacheGetContentTypeData(&cache).isNull());
    EXPECT_TRUE(ZHeaderCacheGetSubjectData(nullptr).isNull());
}

TEST(ZHeaderCacheTest, InternsEqualTextsOnceAndCopiesTheDate)
{
    const ZHeaderCache a = cacheOf(sample), b = cacheOf(sample);
    // The fields are char pointers, so these checks compare addresses and not texts: equal
    // subjects share one stored string, while each cache has its own date, even when made by
    // copying another.
    EXPECT_EQ(a.fields[ZHeaderCache::Subject], b.fields[ZHeaderCache::Subject]);
    EXPECT_EQ(a.fields[ZHeaderCache::FromAddresses], b.fields[ZHeaderCache::FromAddresses]);
    EXPECT_NE(a.fields[ZHeaderCache::SentDate], b.fields[ZHeaderCache::SentDate]);
    ZHeaderCache copy = a;
    EXPECT_NE(copy.fields[ZHeaderCache::SentDate], a.fields[ZHeaderCache::SentDate]);
    EXPECT_EQ(ZHeaderCacheGetSentDateData(&copy), ZHeaderCacheGetSentDateData(&a));
}

TEST(ZHeaderCacheTest, EncodingRoundTrips)
{
    const ZHeaderCache cache = cacheOf(sample);
    const QByteArray bytes = ZEncodeHeaderCache(&cache);
    const auto back = ZDecodeHeaderCache(bytes.constData(), bytes.size(), 4);
    ASSERT_TRUE(back);
    for (int i = 0; i < ZHeaderCache::FieldCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(QByteArray(back->fields[i]), QByteArray(cache.fields[i]));
        // Needed beside the text check, because a null and an empty QByteArray compare equal; this
        // one catches an absent field that comes back as an empty text.
        EXPECT_EQ(back->fields[i] == nullptr, cache.fields[i] == nullptr);
    }

    const ZHeaderCache empty;
    // Nine absent fields encode as nine four-byte lengths of zero, which makes 36 bytes.
    EXPECT_EQ(ZEncodeHeaderCache(&empty), QByteArray(36, '\0'));
    const auto emptyBack = ZDecodeHeaderCache(QByteArray(36, '\0').constData(), 36, 4);
    ASSERT_TRUE(emptyBack);
    for (const char *field : emptyBack->fields)
        EXPECT_EQ(field, nullptr);
    EXPECT_TRUE(ZEncodeHeaderCache(nullptr).isEmpty());
    EXPECT_FALSE(ZDecodeHeaderCache(nullptr, 0, 4));
}

TEST(ZHeaderCacheTest, RefusesCutBytesAndDiscardsOtherVersions)
{
    const ZHeaderCache cache = cacheOf(sample);
    const QByteArray bytes = ZEncodeHeaderCache(&cache);
    // Cut inside the References field, inside a length word, and after one.
    const qsizetype referencesAt = bytes.indexOf("<0@x>");
    // The first cut ends after "<0@" in the References text, the second halfway through the first
    // four-byte length, and the third two bytes after that length. Each must raise instead of
    // giving a partly filled cache.
    for (qsizetype cut : {referencesAt + 3, qsizetype(2), qsizetype(6)}) {
        SCOPED_TRACE(cut);
        QString reason;
        EXPECT_EQ(zRaisedName([&] { ZDecodeHeaderCache(bytes.constData(), cut, 4); }, &reason),
                  NSInternalInconsistencyException);
        EXPECT_EQ(reason, "*** End of data encountered prematurely");
    }
    // A length beyond the bytes, even one that would overflow a signed sum.
    const QByteArray huge = QByteArray("\xff\xff\xff\xff", 4) + QByteArray(40, 'x');
    // The first length claims 4294967295 bytes where 40 follow. Read as a signed 32-bit number it
    // would be -1, and 4 - 1 = 3 would seem to lie within the 44 bytes, so the bound has to hold
    // for unsigned values.
    EXPECT_EQ(zRaisedName([&] { ZDecodeHeaderCache(huge.constData(), huge.size(), 4); }),
              NSInternalInconsistencyException);

    ZLogCapture log;
    // Another version number is not treated as damage: the same bytes that decode with 4 give no
    // cache and a log line with 3, and nothing is raised.
    EXPECT_FALSE(ZDecodeHeaderCache(bytes.constData(), bytes.size(), 3));
    EXPECT_TRUE(log.contains("ZHeaderCache version is different. Discarding it."));
}

TEST(ZHeaderCacheTest, FindsGettersByHeaderName)
{
    const struct {
        const char *name;
        ZHeaderCacheGetDataFunction getter;
    } cases[] = {
        {"Message-ID", ZHeaderCacheGetMessageIDData},
        {"message-id", ZHeaderCacheGetMessageIDData},
        {"SUBJECT", ZHeaderCacheGetSubjectData},
        {"date", ZHeaderCacheGetSentDateData},
        {"x-priority", ZHeaderCacheGetXPriorityData},
        {"In-Reply-To", ZHeaderCacheGetInReplyToData},
        {"Cc", nullptr},
        {"", nullptr},
    };
    // Compares function pointers, so each name must lead to exactly its own getter whatever its
    // letter case; Cc is not a cached field and gives null.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ZHeaderCacheGetDataFunctionForName(QString::fromLatin1(c.name)), c.getter);
    }
}

TEST(ZHeaderCacheTest, HeaderItemsReadTheCurrentAndTheOldestLayout)
{
    const ZHeaderCache cache = cacheOf(sample);
    const auto items = std::make_shared<ZHeaderItems>(cache);
    const auto back = zObject<ZHeaderItems>(
        ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(items)));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->subject(), "Hello");
    EXPECT_EQ(back->messageID(), "<1@x>");

    auto old = std::make_shared<ZHeaderItemX>();
    old->texts = "Hi<2@x>";
    // The lengths cut the joined texts in field order: the first 2 bytes are the subject "Hi",
    // three zero lengths and one more take nothing, and the sixth takes the next 5 bytes, "<2@x>",
    // as the message ID.
    old->lengths = {2, 0, 0, 0, 0, 5, 0, 0, 0};
    const QByteArray archive =
        ZArchiver::archivedDataWithRootObject(old).replace("ZHeaderItemX", "ZHeaderItems");
    // Both class names have twelve letters, so the replacement shifts no bytes in the archive and
    // the reader creates a ZHeaderItems from the old layout.
    const auto oldBack = zObject<ZHeaderItems>(ZUnarchiver::unarchiveObjectWithData(archive));
    ASSERT_TRUE(oldBack);
    EXPECT_EQ(oldBack->subject(), "Hi");
    EXPECT_EQ(oldBack->messageID(), "<2@x>");

    // The lengths now add up to 52 while the texts still hold 7 bytes, so reading has to raise.
    old->lengths = {2, 0, 0, 0, 0, 50, 0, 0, 0};
    const QByteArray cut =
        ZArchiver::archivedDataWithRootObject(old).replace("ZHeaderItemX", "ZHeaderItems");
    EXPECT_EQ(zRaisedName([&] { ZUnarchiver::unarchiveObjectWithData(cut); }),
              NSInternalInconsistencyException);
}
