/*
 * Holds the streaming index writer to the bytes of the generic archiver. The same elements go
 * through both, and the streamed bytes are collected in pieces to show that taking them away
 * midway does not disturb later references to earlier texts and objects. One kind of element may
 * differ in bytes, and there the files are read back by both readers and compared by content
 * instead.
 */
#include "ZLocal/index/ZIndexArchiveWriter.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "ZLocal/index/ZIndexArchiveReader.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZMessage/mime/ZFlags.h"

#include <gtest/gtest.h>

namespace {

const QString indexMarker = QStringLiteral("MessageIndexArchive");

ZIndexElement::Ref plainElement(const QByteArray &name)
{
    auto e = std::make_shared<ZIndexElement>();
    e->setFileName(name);
    e->setFileModificationTimeInterval(1700000000.25);
    e->setHeaderSize(120);
    e->setSize(4000);
    return e;
}

// Serves as the expected file and also as a way to compare elements: lists that give the same
// bytes here hold the same fields.
QByteArray genericBytes(const QList<ZIndexElement::Ref> &elements)
{
    QVariantList root{indexMarker};
    for (const auto &e : elements)
        root.append(zVariant(e));
    return ZArchiver::archivedDataWithRootObject(QVariant(root));
}

// Through the own writer, its bytes taken away every few elements.
QByteArray streamedBytes(const QList<ZIndexElement::Ref> &elements)
{
    // The writer is told the number of elements beforehand, and finish() fails if fewer were
    // written.
    ZIndexArchiveWriter writer(indexMarker, elements.size());
    QByteArray bytes;
    for (qsizetype i = 0; i < elements.size(); ++i) {
        writer.writeElement(*elements.at(i));
        // True after the second, fourth and further even elements. Of three elements, two are
        // taken away together and the third stays pending until the end; a single element is never
        // taken early.
        if (i % 2 == 1) {
            bytes += writer.pending();
            // Must follow the append: dropped first, the bytes would be lost; not dropped, they
            // would be added twice.
            writer.dropPending();
        }
    }
    // Comes before the last pending(), so that whatever finishing adds is in the result. EXPECT is
    // used because ASSERT cannot return from a function with a value.
    EXPECT_TRUE(writer.finish());
    return bytes + writer.pending();
}

} // namespace

TEST(ZIndexArchiveWriterTest, WritesTheGenericArchiversBytes)
{
    auto full = plainElement("1.2_0");
    full->setPOP3UID(QStringLiteral("\u00e9uid-1"));
    full->setReceivedDate("Mon, 1 Jan 2007 09:00:00 +0900");
    full->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Answered));
    ZHeaderCache cache;
    cache.setField(ZHeaderCache::Subject, "Hello");
    cache.setField(ZHeaderCache::FromAddresses, "a@example.org");
    full->setHeaderCache(&cache);
    full->setCorrectedCharset("ISO-2022-JP");
    // Date, charset, UID and flags object again: referred back to.
    auto again = plainElement("1.2_1");
    again->setPOP3UID(QStringLiteral("\u00e9uid-1"));
    again->setReceivedDate("Mon, 1 Jan 2007 09:00:00 +0900");
    again->setCorrectedCharset("ISO-2022-JP");
    again->setFlags(full->flags());
    auto wide = plainElement("1.2_2");
    wide->setFlags(ZFlags::flagsWithSystemFlags(0x1000 | ZFlags::Flagged));
    // The value that stands for an unknown size has to pass through the writer like any other.
    wide->setSize(ZIndexElement::missingSize);
    // A negative time far outside the range of a 32-bit integer, about 950 years before 1970.
    wide->setFileModificationTimeInterval(-3e10);
    // A date that reads as a type code; a header cache read from a file.
    auto odd = plainElement("../x");
    odd->setReceivedDate("d");
    const auto fromFile = ZIndexArchiveReader::elementsWithData(genericBytes({full}));
    ASSERT_TRUE(fromFile && fromFile->size() == 1);
    // Changed after reading: the new name must be written together with the header cache that came
    // from the file.
    fromFile->first()->setFileName("1.2_9");

    const struct {
        const char *name;
        QList<ZIndexElement::Ref> elements;
    } cases[] = {
        {"no element", {}},
        {"one bare element", {plainElement("1.2_5")}},
        {"shared texts and objects", {full, again, wide, odd}},
        {"an element read from a file", {wide, fromFile->first(), again}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // writes() tells beforehand whether the writer can take an element; the byte comparison
        // below holds for elements it accepts.
        for (const auto &e : c.elements)
            EXPECT_TRUE(ZIndexArchiveWriter::writes(*e));
        EXPECT_EQ(streamedBytes(c.elements), genericBytes(c.elements));
    }

    auto userFlag = plainElement("1.2_4");
    userFlag->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"Work"}));
    EXPECT_FALSE(ZIndexArchiveWriter::writes(*userFlag));
    // Announces one element and writes none.
    ZIndexArchiveWriter counted(indexMarker, 1);
    EXPECT_FALSE(counted.finish()) << "an element short";
}

// Names are always new C strings: one equal to another text of the file
// makes other bytes than the generic archiver's, which read back the same.
TEST(ZIndexArchiveWriterTest, ANameEqualToAnotherTextReadsBackTheSame)
{
    // The two elements cross: "1.2_0" comes first as a name and then as a date, "1.2_1" first as a
    // date and then as a name. This covers both orders in which a name can meet an equal text.
    auto dated = plainElement("1.2_0");
    dated->setReceivedDate("1.2_1");
    auto named = plainElement("1.2_1");
    named->setReceivedDate("1.2_0");
    const QList<ZIndexElement::Ref> elements{dated, named, plainElement("d")};
    const QByteArray bytes = streamedBytes(elements);
    const auto fast = ZIndexArchiveReader::elementsWithData(bytes);
    ASSERT_TRUE(fast);
    // Compares the elements read, archived again, and not the streamed bytes, which may differ
    // here.
    EXPECT_EQ(genericBytes(*fast), genericBytes(elements));
    const QVariantList read = ZUnarchiver::unarchiveObjectWithData(bytes).toList();
    // The marker and three elements.
    ASSERT_EQ(read.size(), 4);
    QList<ZIndexElement::Ref> slow;
    for (qsizetype i = 1; i < read.size(); ++i)
        slow.append(zObject<ZIndexElement>(read.at(i)));
    EXPECT_EQ(genericBytes(slow), genericBytes(elements));
}
