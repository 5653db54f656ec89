#include "ZLocal/index/ZIndexElement.h"
#include "ZLocal/index/ZHeaderItems.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "ZBasic/files/ZFile.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "TestSupport/ZTempDir.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// Writes the version 3 layout of an element. Its name has as many letters
// as "ZIndexElement", so the archive can be made to name the real class.
class ZIndexElemenX : public ZObject, public ZCoding {
    Z_OBJECT(ZIndexElemenX)
public:
    std::shared_ptr<ZHeaderItems> items;
    void encodeWithCoder(ZArchiver &coder) const override
    {
        coder.encodeObject(QVariant(QStringLiteral("uid-3")));
        coder.encodeCString("3.1_0");
        coder.encodeDouble(1234.5);
        coder.encodeUnsignedInt(40);
        coder.encodeUnsignedInt(90);
        coder.encodeObject(QVariant());
        coder.encodeObject(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
        coder.encodeObject(items);
    }
    void initWithCoder(ZUnarchiver &) override {}
};

ZIndexElement::Ref roundTrip(const ZIndexElement::Ref &element)
{
    return zObject<ZIndexElement>(
        ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(element)));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

Z_DEFINE_CLASS(ZIndexElemenX, ZObject, 3) {}

TEST(ZIndexElementTest, ArchiveKeepsEveryField)
{
    auto element = std::make_shared<ZIndexElement>();
    element->setFileName("1.2_0");
    element->setFileModificationTimeInterval(1700000000.25);
    element->setPOP3UID("uid-1");
    element->setHeaderSize(120);
    element->setSize(4000);
    element->setReceivedDate("Mon, 1 Jan 2007 09:00:00 +0900");
    element->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"Work"}));
    ZHeaderCache cache;
    cache.setField(ZHeaderCache::Subject, "Hello");
    element->setHeaderCache(&cache);
    element->setCorrectedCharset("ISO-2022-JP");

    const auto back = roundTrip(element);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->fileName(), "1.2_0");
    EXPECT_EQ(back->fileModificationTimeInterval(), 1700000000.25);
    EXPECT_EQ(back->POP3UID(), "uid-1");
    EXPECT_EQ(back->headerSize(), 120u);
    EXPECT_EQ(back->size(), 4000u);
    EXPECT_EQ(back->receivedDate(), "Mon, 1 Jan 2007 09:00:00 +0900");
    EXPECT_TRUE(back->flags()->isEqual(*element->flags()));
    EXPECT_EQ(ZHeaderCacheGetSubjectData(back->headerCache()), "Hello");
    // The charset is interned: the very same bytes.
    EXPECT_EQ(back->correctedCharset(), element->correctedCharset());

    // No cache, no UID, no charset: empty byte field, nothing read back.
    auto bare = std::make_shared<ZIndexElement>();
    bare->setFileName("1.2_1");
    const auto bareBack = roundTrip(bare);
    ASSERT_TRUE(bareBack);
    EXPECT_EQ(bareBack->headerCache(), nullptr);
    EXPECT_TRUE(bareBack->POP3UID().isNull());
    EXPECT_EQ(bareBack->correctedCharset(), nullptr);
    EXPECT_EQ(bareBack->size(), ZIndexElement::missingSize);
}

TEST(ZIndexElementTest, ReadsVersionThree)
{
    ZHeaderCache cache;
    cache.setField(ZHeaderCache::Subject, "Old");
    auto old = std::make_shared<ZIndexElemenX>();
    old->items = std::make_shared<ZHeaderItems>(cache);
    const QByteArray archive =
        ZArchiver::archivedDataWithRootObject(old).replace("ZIndexElemenX", "ZIndexElement");
    const auto element = zObject<ZIndexElement>(ZUnarchiver::unarchiveObjectWithData(archive));
    ASSERT_TRUE(element);
    EXPECT_EQ(element->POP3UID(), "uid-3");
    EXPECT_EQ(element->fileName(), "3.1_0");
    EXPECT_EQ(element->fileModificationTimeInterval(), 1234.5);
    EXPECT_EQ(element->headerSize(), 40u);
    EXPECT_EQ(element->size(), 90u);
    EXPECT_TRUE(element->receivedDate().isNull());
    EXPECT_TRUE(element->flags()->containsSystemFlags(ZFlags::Seen));
    EXPECT_EQ(ZHeaderCacheGetSubjectData(element->headerCache()), "Old");
    EXPECT_EQ(element->correctedCharset(), nullptr);
}

TEST(ZIndexElementTest, UsesOnlyPlainFileNames)
{
    ZTempDir dir;
    const auto directory = ZFile::fileWithPath(dir.path());
    const struct {
        QByteArray name;
        bool plain;
    } cases[] = {
        {"1.2_0", true},     {"..", false},        {".", false},
        {"", false},         {"../x", false},      {"a/b", false},
        {"/etc/passwd", false}, {QByteArray("a\0b", 3), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.constData());
        ZIndexElement element;
        element.setFileName(c.name);
        EXPECT_EQ(element.hasPlainFileName(), c.plain);
        EXPECT_EQ(element.fileWithParentFile(*directory) != nullptr, c.plain);
        if (!c.plain) {
            EXPECT_FALSE(element.deleteWithParentFile(*directory));
            EXPECT_FALSE(element.updateWithParentFile(*directory));
        }
    }
}

TEST(ZIndexElementTest, ElementOfAFileHasItsSizesAndNoReceivedDateOrFlags)
{
    ZTempDir dir;
    const QByteArray bytes = "Subject: S\r\nFrom: f@x\r\n\r\nBody\r\n";
    writeFile(dir.filePath("7.7_0"), bytes);
    const auto file = ZFile::fileWithPath(dir.filePath("7.7_0"));
    const auto element = ZIndexElement::elementWithFile(*file);
    ASSERT_TRUE(element);
    EXPECT_EQ(element->fileName(), "7.7_0");
    EXPECT_EQ(element->size(), quint32(bytes.size()));
    EXPECT_EQ(element->headerSize(), quint32(bytes.indexOf("\r\n\r\n") + 2));
    EXPECT_TRUE(element->receivedDate().isNull());
    EXPECT_TRUE(!element->flags() || element->flags()->isEmpty());
    EXPECT_EQ(ZHeaderCacheGetSubjectData(element->headerCache()), "S");
    EXPECT_FALSE(element->isFileModifiedWithParentFile(*ZFile::fileWithPath(dir.path())));
    EXPECT_FALSE(ZIndexElement::elementWithFile(*ZFile::fileWithPath(dir.filePath("missing"))));

    // Edited by hand: new sizes and cache, the rest kept.
    element->setPOP3UID("kept");
    element->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged));
    writeFile(dir.filePath("7.7_0"), "Subject: Changed\r\n\r\nLonger body\r\n");
    zlocal::setModificationTimeIntervalSince1970(dir.filePath("7.7_0"), 1000);
    const auto directory = ZFile::fileWithPath(dir.path());
    EXPECT_TRUE(element->isFileModifiedWithParentFile(*directory));
    ASSERT_TRUE(element->updateWithParentFile(*directory));
    EXPECT_EQ(ZHeaderCacheGetSubjectData(element->headerCache()), "Changed");
    EXPECT_EQ(element->fileModificationTimeInterval(), 1000);
    EXPECT_EQ(element->POP3UID(), "kept");
    EXPECT_TRUE(element->flags()->containsSystemFlags(ZFlags::Flagged));
}
