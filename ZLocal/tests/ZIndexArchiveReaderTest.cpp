/*
 * Holds the fast index reader to the results of the generic unarchiver. An index is archived as a
 * list with a marker string first and the elements after it. Where the fast reader takes the
 * bytes, both readers' elements are archived again and compared byte by byte; where it declines,
 * it answers an empty optional and the generic reader is left to do the work. The later tests
 * damage an archive, follow the way back to the generic reader through ZMessageIndex, and check
 * how long the bytes behind the elements live.
 */
#include "ZLocal/index/ZIndexArchiveReader.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "ZLocal/index/ZBulkArena.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZLocal/index/ZMessageIndex.h"
#include "ZMessage/mime/ZFlags.h"

#include <gtest/gtest.h>

namespace {

QByteArray indexArchive(const QVariantList &entries)
{
    // The marker takes position 0, so the elements begin at 1; genericEntries counts on this.
    QVariantList root{QStringLiteral("MessageIndexArchive")};
    root += entries;
    return ZArchiver::archivedDataWithRootObject(QVariant(root));
}

ZIndexElement::Ref element(const QByteArray &name)
{
    auto e = std::make_shared<ZIndexElement>();
    e->setFileName(name);
    // The quarter second is exact in binary, so the time can be compared with ==, and a time cut
    // to whole seconds would show.
    e->setFileModificationTimeInterval(1700000000.25);
    e->setHeaderSize(120);
    e->setSize(4000);
    return e;
}

// The entries as the generic unarchiver reads them.
QList<ZIndexElement::Ref> genericEntries(const QByteArray &archive)
{
    const QVariantList list = ZUnarchiver::unarchiveObjectWithData(archive).toList();
    QList<ZIndexElement::Ref> entries;
    // Starts past the marker. An archive of an empty list gives no round at all, hence no entries
    // and no access out of range.
    for (qsizetype i = 1; i < list.size(); ++i)
        entries.append(zObject<ZIndexElement>(list.at(i)));
    return entries;
}

// Written out again: equal bytes are equal elements, every field included.
QByteArray rewritten(const QList<ZIndexElement::Ref> &entries)
{
    QVariantList list;
    for (const auto &e : entries)
        list.append(zVariant(e));
    return indexArchive(list);
}

} // namespace

TEST(ZIndexArchiveReaderTest, ReadsWhatTheGenericReaderReadsOrDeclines)
{
    auto full = element("1.2_0");
    full->setPOP3UID(QStringLiteral("\u00e9uid-1"));
    full->setReceivedDate("Mon, 1 Jan 2007 09:00:00 +0900");
    full->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Answered));
    ZHeaderCache cache;
    cache.setField(ZHeaderCache::Subject, "Hello");
    cache.setField(ZHeaderCache::FromAddresses, "a@example.org");
    full->setHeaderCache(&cache);
    full->setCorrectedCharset("ISO-2022-JP");
    // Same date and charset: C strings referred to again.
    auto again = element("1.2_1");
    again->setReceivedDate("Mon, 1 Jan 2007 09:00:00 +0900");
    again->setCorrectedCharset("ISO-2022-JP");
    again->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Answered));
    // A word past the shared ones, one object held by two elements.
    auto wide = element("1.2_2");
    wide->setFlags(ZFlags::flagsWithSystemFlags(0x1000 | ZFlags::Flagged));
    auto sameWide = element("1.2_3");
    sameWide->setFlags(wide->flags());
    auto userFlag = element("1.2_4");
    userFlag->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"Work"}));
    auto oddName = element("../x");
    const QByteArray current = indexArchive({zVariant(full), zVariant(again), zVariant(wide),
                                             zVariant(sameWide), zVariant(oddName)});
    // A copy: the replacement below leaves `current` as it is for the other cases.
    QByteArray version3 = current;
    // The byte after the class name is the element version. Old and new text have the same length,
    // so nothing but that byte changes.
    version3.replace("ZIndexElement\x04", QByteArray("ZIndexElement\x03"));

    const struct {
        const char *name;
        QByteArray archive;
        bool taken;
    } cases[] = {
        {"current elements", current, true},
        {"marker alone", indexArchive({}), true},
        {"nothing at all", ZArchiver::archivedDataWithRootObject(QVariant(QVariantList())), true},
        // A NUL inside a field: decoded when read, not kept as read.
        {"a header cache that is not canonical",
         indexArchive({zVariant(full)}).replace("Hello", QByteArray("Hel\0o", 5)), false},
        {"user flags", indexArchive({zVariant(full), zVariant(userFlag)}), false},
        {"an older element version", version3, false},
        {"a string among the elements", indexArchive({zVariant(full), QVariant(QStringLiteral("x"))}), false},
        {"one element twice", indexArchive({zVariant(full), zVariant(full)}), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto fast = ZIndexArchiveReader::elementsWithData(c.archive);
        // Declining wrongly fails as well as taking wrongly: an empty list must come back as a
        // result with no elements, not as no result.
        ASSERT_EQ(fast.has_value(), c.taken);
        if (fast) {
            EXPECT_EQ(rewritten(*fast), rewritten(genericEntries(c.archive)));
        }
    }
    // The byte comparison alone would miss a field that both readers lose, so a few values are
    // checked against what was set.
    const auto fast = ZIndexArchiveReader::elementsWithData(current);
    ASSERT_TRUE(fast && fast->size() == 5);
    EXPECT_EQ(fast->at(0)->POP3UID(), QStringLiteral("\u00e9uid-1"));
    EXPECT_EQ(fast->at(1)->receivedDate(), "Mon, 1 Jan 2007 09:00:00 +0900");
    // Compares the pointers: both elements must hold one flags object, not two equal ones.
    EXPECT_EQ(fast->at(2)->flags(), fast->at(3)->flags());
    EXPECT_EQ(fast->at(4)->fileName(), "../x");
    // Shared plain flags, as the generic reader gives them.
    EXPECT_EQ(fast->at(0)->flags(), ZFlags::flagsWithSystemFlags(ZFlags::Seen | ZFlags::Answered));
}

// Declining is fine for any damaged input here. What fails is a result the generic reader would
// not give: it throws on the same bytes, or reads other elements from them.
TEST(ZIndexArchiveReaderTest, DeclinesEveryCutOrChangedArchiveTheGenericReaderRefuses)
{
    auto full = element("1.2_0");
    full->setPOP3UID(QStringLiteral("uid"));
    full->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
    ZHeaderCache cache;
    cache.setField(ZHeaderCache::Subject, "Hello");
    full->setHeaderCache(&cache);
    const QByteArray archive = indexArchive({zVariant(full), zVariant(element("1.2_1"))});
    auto check = [](const QByteArray &bytes) {
        const auto fast = ZIndexArchiveReader::elementsWithData(bytes);
        if (!fast)
            return;
        QList<ZIndexElement::Ref> generic;
        ASSERT_NO_THROW(generic = genericEntries(bytes));
        EXPECT_EQ(rewritten(*fast), rewritten(generic));
    };
    // Stops one short of the full size, so each input lacks at least its last byte; length 0 is
    // the empty input.
    for (qsizetype length = 0; length < archive.size(); ++length) {
        SCOPED_TRACE(length);
        check(archive.left(length));
    }
    for (qsizetype at = 0; at < archive.size(); ++at) {
        SCOPED_TRACE(at);
        for (const char byte : {'\x00', '\x7f', '\x81', '\x84', '\x85', '\x86', '\x92'}) {
            // A fresh copy for each value, so at most one byte differs from the good archive.
            // Where the byte had that value already, the archive is unchanged and must still read
            // alike.
            QByteArray changed = archive;
            changed[at] = byte;
            check(changed);
        }
    }
}

TEST(ZIndexArchiveReaderTest, IndexReadsOlderElementsThroughTheGenericReader)
{
    auto e = element("1.2_0");
    e->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen, {"Work"}));
    const QByteArray archive = indexArchive({zVariant(e), zVariant(element("1.2_1"))});
    // A precondition: the user flag has to make the fast reader decline, or the lines below would
    // not show the way through the generic reader.
    ASSERT_FALSE(ZIndexArchiveReader::elementsWithData(archive));
    const ZIndexElements read = ZMessageIndex::elementsWithArchiveData(archive, QStringLiteral("test"));
    ASSERT_EQ(read.size(), 2);
    // Set as "Work" and asked for as "work": the lookup does not depend on case.
    EXPECT_TRUE(read.at(0)->flags()->containsUserFlag(QStringLiteral("work")));
    EXPECT_EQ(read.at(1)->fileName(), "1.2_1");
}

TEST(ZIndexArchiveReaderTest, LargeIndexKeepsItsBytesWhileAnyElementOrCopyLives)
{
    ZHeaderCache cache;
    QVariantList entries;
    // Ten more than bulkObjectCount, so the index is past that limit whatever its value.
    for (int i = 0; i < int(zlocal::bulkObjectCount) + 10; ++i) {
        auto e = element("1.2_" + QByteArray::number(i));
        // One record is overwritten in each round while the archive is made after the loop, so
        // each element must have kept its own subject when the record was set.
        cache.setField(ZHeaderCache::Subject, "Subject " + QByteArray::number(i));
        e->setHeaderCache(&cache);
        entries.append(zVariant(e));
    }
    const QByteArray archive = indexArchive(entries);
    auto fast = ZIndexArchiveReader::elementsWithData(archive);
    ASSERT_TRUE(fast);
    EXPECT_EQ(rewritten(*fast), rewritten(genericEntries(archive)));
    // A copy owns its bytes; one element alone keeps the memory it was made in.
    const auto copy = fast->at(7)->copy();
    // Takes a reference of its own to the element. A C++ reference into the list would dangle
    // after the reset below.
    const auto kept = fast->at(9);
    // From here on the list is gone, and of its elements only `kept` is still held by the test.
    fast.reset();
    EXPECT_EQ(copy->headerCacheField(ZHeaderCache::Subject), "Subject 7");
    EXPECT_EQ(ZHeaderCacheGetSubjectData(kept->headerCache()), "Subject 9");
}
