#include "ZLocal/index/ZIndexElement.h"
#include "ZLocal/index/ZHeaderItems.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "ZBasic/files/ZFile.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "TestSupport/ZTempDir.h"

#include <QFile>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Writes the version 3 layout of an element. Its name has as many letters
// as "ZIndexElement", so the archive can be made to name the real class.
class ZIndexElemenX : public ZObject, public ZCoding {
    Z_OBJECT(ZIndexElemenX)
public:
    std::shared_ptr<ZHeaderItems> items;
    // The values carry no field names, so their order is the layout: UID, file name, time, header
    // size, size, received date, flags, header items. Changing the order would put values into the
    // wrong fields or break the reading.
    void encodeWithCoder(ZArchiver &coder) const override
    {
        coder.encodeObject(QVariant(QStringLiteral("uid-3")));
        coder.encodeCString("3.1_0");
        coder.encodeDouble(1234.5);
        coder.encodeUnsignedInt(40);
        coder.encodeUnsignedInt(90);
        // An empty object in the place of the received date, which the test expects back as a null
        // date.
        coder.encodeObject(QVariant());
        coder.encodeObject(ZFlags::flagsWithSystemFlags(ZFlags::Seen));
        coder.encodeObject(items);
    }
    // Left empty because the archive is read under the name of the real class, never as this one.
    void initWithCoder(ZUnarchiver &) override {}
};

// Writes the current layout with header cache bytes as given (same name
// length as ZIndexElemenX).
class ZIndexElemenY : public ZObject, public ZCoding {
    Z_OBJECT(ZIndexElemenY)
public:
    QByteArray cache;
    // Differs from version 3 in three places: the received date is a C string, the header cache is
    // a run of bytes instead of an object, and a charset follows at the end.
    void encodeWithCoder(ZArchiver &coder) const override
    {
        coder.encodeObject(QVariant());
        coder.encodeCString("4.1_0");
        coder.encodeDouble(1234.5);
        coder.encodeUnsignedInt(40);
        coder.encodeUnsignedInt(90);
        coder.encodeCString("Mon, 1 Jan 2007 09:00:00 +0900");
        coder.encodeObject(QVariant());
        // Passed on unchecked, so a test can put in bytes that no real element would write.
        coder.encodeBytes(cache);
        coder.encodeCString(QByteArray());
    }
    void initWithCoder(ZUnarchiver &) override {}
};

// A header cache encoding of the nine fields.
QByteArray encoding(const QList<QByteArray> &fields, const QByteArray &tail = QByteArray())
{
    // Each field is a length of four bytes, highest byte first, and then its text: "Hello" becomes
    // 0 0 0 5 and five letters. The tail is added without a length, as bytes that belong to no
    // field.
    QByteArray out;
    for (const QByteArray &f : fields) {
        const quint32 l = quint32(f.size());
        const char word[4] = {char(l >> 24), char(l >> 16), char(l >> 8), char(l)};
        // The 4 is needed: the length word mostly starts with zero bytes, and without it the text
        // would end at the first of them.
        out += QByteArray(word, 4) + f;
    }
    return out + tail;
}

ZIndexElement::Ref roundTrip(const ZIndexElement::Ref &element)
{
    return zObject<ZIndexElement>(
        ZUnarchiver::unarchiveObjectWithData(ZArchiver::archivedDataWithRootObject(element)));
}

// WriteOnly empties an existing file, so a second call replaces the message. The file is closed
// when `f` goes out of scope, so the bytes can be read by others on return.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

} // namespace

// The number is the class version and must fit the layout the class writes, since after the
// renaming the real class reads the fields by it.
Z_DEFINE_CLASS(ZIndexElemenX, ZObject, 3) {}
Z_DEFINE_CLASS(ZIndexElemenY, ZObject, 4) {}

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
    // Compared by content, as unarchiving makes a new flags object.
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
    // The size was never set, and the mark for a missing size survives the archive.
    EXPECT_EQ(bareBack->size(), ZIndexElement::missingSize);
}

TEST(ZIndexElementTest, ReadsVersionThree)
{
    ZHeaderCache cache;
    cache.setField(ZHeaderCache::Subject, "Old");
    auto old = std::make_shared<ZIndexElemenX>();
    // Version 3 kept the header fields as an object; the subject must come out of it again through
    // the header cache below.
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

// A name from an index is joined to a directory, so one such as ".." or "a/b" could reach a file
// elsewhere. Each way from an element to its file must refuse such names.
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
        // Prints up to the first NUL, so the last case shows up as "a".
        SCOPED_TRACE(c.name.constData());
        ZIndexElement element;
        element.setFileName(c.name);
        EXPECT_EQ(element.hasPlainFileName(), c.plain);
        // No file is created in the directory, so "1.2_0" also shows that a file object is given
        // for a name whose file does not exist.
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
    // The header ends with the line end of its last line, without the empty line: the search finds
    // position 21, and 2 more give 23 of the 31 bytes.
    EXPECT_EQ(element->headerSize(), quint32(bytes.indexOf("\r\n\r\n") + 2));
    EXPECT_TRUE(element->receivedDate().isNull());
    // Having no flags object and having an empty one both count as no flags.
    EXPECT_TRUE(!element->flags() || element->flags()->isEmpty());
    EXPECT_EQ(ZHeaderCacheGetSubjectData(element->headerCache()), "S");
    EXPECT_FALSE(element->isFileModifiedWithParentFile(*ZFile::fileWithPath(dir.path())));
    EXPECT_FALSE(ZIndexElement::elementWithFile(*ZFile::fileWithPath(dir.filePath("missing"))));

    // Edited by hand: new sizes and cache, the rest kept.
    element->setPOP3UID("kept");
    element->setFlags(ZFlags::flagsWithSystemFlags(ZFlags::Flagged));
    writeFile(dir.filePath("7.7_0"), "Subject: Changed\r\n\r\nLonger body\r\n");
    // Sets a time far from that of the first write. Two writes in quick succession could otherwise
    // carry the same time, and the change would go unnoticed.
    zlocal::setModificationTimeIntervalSince1970(dir.filePath("7.7_0"), 1000);
    const auto directory = ZFile::fileWithPath(dir.path());
    EXPECT_TRUE(element->isFileModifiedWithParentFile(*directory));
    ASSERT_TRUE(element->updateWithParentFile(*directory));
    EXPECT_EQ(ZHeaderCacheGetSubjectData(element->headerCache()), "Changed");
    EXPECT_EQ(element->fileModificationTimeInterval(), 1000);
    EXPECT_EQ(element->POP3UID(), "kept");
    EXPECT_TRUE(element->flags()->containsSystemFlags(ZFlags::Flagged));
}

TEST(ZIndexElementTest, HeaderCacheReadFromAnIndexServesFieldsAndWritesBackAsRead)
{
    const QByteArray date = "Tue, 2 Jan 2007 10:00:00 +0900";
    // The position decides the field: the subject is at 0 and the sent date at 3. Positions 2, 6
    // and 7 are empty.
    const QList<QByteArray> nine = {"Hello", "a@example.org", "", date, "text/plain", "<1@x>", "", "", "3"};
    QList<QByteArray> withNul = nine;
    // The explicit 6 keeps the bytes after the NUL. Reading the field stops there and gives "Hel",
    // so encoding the decoded record writes a length of 3 instead of 6 and the archive changes.
    withNul[0] = QByteArray("Hel\0lo", 6);
    const struct {
        const char *what;
        QByteArray cache;
        QByteArray subject;
        bool writtenAsRead;
    } cases[] = {
        {"canonical", encoding(nine), "Hello", true},
        {"NUL inside a field", encoding(withNul), "Hel", false},
        {"bytes after the ninth field", encoding(nine, "junk"), "Hello", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto writer = std::make_shared<ZIndexElemenY>();
        writer->cache = c.cache;
        const QByteArray archive =
            ZArchiver::archivedDataWithRootObject(writer).replace("ZIndexElemenY", "ZIndexElement");
        const auto element = zObject<ZIndexElement>(ZUnarchiver::unarchiveObjectWithData(archive));
        ASSERT_TRUE(element);
        ASSERT_TRUE(element->hasHeaderCache());
        EXPECT_EQ(element->headerCacheField(ZHeaderCache::Subject), c.subject);
        EXPECT_EQ(element->headerCacheField(ZHeaderCache::SentDate), date);
        // A field of length 0 is answered as a null byte array, not merely an empty one.
        EXPECT_TRUE(element->headerCacheField(ZHeaderCache::ToAddresses).isNull());
        // A copy and the decoded record answer alike, field by field.
        const auto copy = element->copy();
        ASSERT_TRUE(copy->headerCache());
        for (int f = 0; f < ZHeaderCache::FieldCount; ++f)
            EXPECT_EQ(element->headerCacheField(ZHeaderCache::Field(f)),
                      ZHeaderCacheFieldData(copy->headerCache(), ZHeaderCache::Field(f)));
        // Canonical bytes are written back as they were read, else as the
        // decoded record encodes.
        const QByteArray again = ZArchiver::archivedDataWithRootObject(element);
        // Works both ways: canonical bytes must come back unchanged, and the other two must not.
        EXPECT_EQ(again == archive, c.writtenAsRead);
        // Even where the bytes differ, the decoded content must be the same after another round.
        EXPECT_EQ(ZEncodeHeaderCache(roundTrip(element)->headerCache()), ZEncodeHeaderCache(copy->headerCache()));
    }

    // A length past the end is refused when the element is read.
    auto cut = std::make_shared<ZIndexElemenY>();
    // The first field takes 9 bytes and the next length word ends at 13. That word promises 13
    // bytes of address, but only 7 are left.
    cut->cache = encoding(nine).left(20);
    const QByteArray archive =
        ZArchiver::archivedDataWithRootObject(cut).replace("ZIndexElemenY", "ZIndexElement");
    // The error must come while unarchiving, not later when a field is first asked for.
    EXPECT_THROW(ZUnarchiver::unarchiveObjectWithData(archive), ZException);
}

TEST(ZIndexElementTest, ReadersDecodeTheHeaderCacheOnce)
{
    auto writer = std::make_shared<ZIndexElemenY>();
    writer->cache = encoding({"Hello", "", "", "", "", "", "", "", ""});
    const auto element = zObject<ZIndexElement>(ZUnarchiver::unarchiveObjectWithData(
        ZArchiver::archivedDataWithRootObject(writer).replace("ZIndexElemenY", "ZIndexElement")));
    ASSERT_TRUE(element);
    // One slot for each thread, made before any of them starts: no two threads write the same
    // slot, and the element is the one object they contend for.
    std::vector<const ZHeaderCache *> seen(8, nullptr);
    std::vector<std::thread> readers;
    // `i` is captured by value because the loop goes on changing it while the threads run.
    for (size_t i = 0; i < seen.size(); ++i)
        readers.emplace_back([&, i] { seen[i] = element->headerCache(); });
    // All threads must be done before the slots are read.
    for (auto &t : readers)
        t.join();
    // The same address for all: a second decoding would show as a different record.
    for (const ZHeaderCache *cache : seen)
        EXPECT_EQ(cache, seen.front());
    EXPECT_EQ(ZHeaderCacheGetSubjectData(seen.front()), "Hello");
}

TEST(ZIndexElementTest, AHeaderCacheKeptEncodedAnswersAndArchivesAsTheRecord)
{
    // Three kinds of header: plain fields, fields with encoded words and a charset, and a message
    // with none of the usual fields, whose cache must still exist.
    const QByteArray messages[] = {
        "From: Ann <ann@example.org>\r\nTo: b@example.org, c@example.org\r\nSubject: Plain\r\n"
        "Date: Mon, 1 Jan 2007 09:00:00 +0900\r\nMessage-ID: <1@x>\r\nReferences: <0@x>\r\n\r\nBody\r\n",
        "Subject: =?UTF-8?B?SsO8cmdlbg==?=\r\nFrom: =?ISO-8859-1?Q?J=FCrgen?= <j@x>\r\n"
        "Content-Type: text/plain; charset=iso-2022-jp\r\n\r\nBody\r\n",
        "X-Nothing: known\r\n\r\n",
    };
    for (const QByteArray &bytes : messages) {
        SCOPED_TRACE(bytes.left(30).toStdString());
        const auto element = ZIndexElement::elementWithMessage(std::make_shared<ZMessage>(nullptr, bytes));
        ASSERT_TRUE(element && element->hasHeaderCache());
        // Copied before the element changes its form, so it serves as the measure. Taken
        // afterwards, it could hold the encoded form too, and the comparison would prove little.
        const auto record = element->copy();
        element->keepHeaderCacheEncoded();
        // Fields and archive are compared first and headerCache() is called last, so the earlier
        // answers do not rest on a record asked for here.
        for (int f = 0; f < ZHeaderCache::FieldCount; ++f)
            EXPECT_EQ(element->headerCacheField(ZHeaderCache::Field(f)),
                      ZHeaderCacheFieldData(record->headerCache(), ZHeaderCache::Field(f)));
        EXPECT_EQ(ZArchiver::archivedDataWithRootObject(element), ZArchiver::archivedDataWithRootObject(record));
        ASSERT_TRUE(element->headerCache());
        EXPECT_EQ(ZEncodeHeaderCache(element->headerCache()), ZEncodeHeaderCache(record->headerCache()));
    }
}
