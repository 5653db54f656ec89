/*
 * Checks that file wrappers carry a file's contents, resource fork and Finder info from disk into
 * memory and back. The tests write small trees into temporary folders, wrap them by path, and read
 * the metadata in a separate call that reports whether anything changed. Others go the opposite
 * way, building wrappers in memory, writing them out and wrapping the result again to compare. One
 * test places a wrapper in a text document as an attachment and renews it there.
 */
#include "ZAppKit/extensions/ZFileWrapper.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"
#include "TestSupport/ZLogCapture.h"
#include "ZBasic/files/ZFileManagerExtensions.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <gtest/gtest.h>

namespace {

// ASSERT returns from this helper only, so the calling test carries on after a failed open. The
// bytes reach the disk when the QFile is destroyed at the end of the function.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

// Type 'TEXT', creator 'ttxt', flags 0x0400 at byte 8.
const QByteArray finderInfo = QByteArray("TEXTttxt\x04\x00", 10) + QByteArray(6, '\0');
// Both blocks are 16 bytes: 8 + 2 + 6 here, 10 + 6 above. The explicit lengths matter because the
// literals contain zero bytes, at which a length-less QByteArray would stop.
const QByteArray extendedFinderInfo = QByteArray(8, '\0') + QByteArray("\x00\x10", 2) + QByteArray(6, '\0');

} // namespace

TEST(ZFileWrapper, KeepsResourceForkAndFinderInfoOfTheSidecar)
{
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("plain.txt"));
    const QString mac = dir.filePath(QStringLiteral("mac.txt"));
    writeFile(plain, "data");
    writeFile(mac, "data");
    ASSERT_TRUE(zb::ZB_setFinderInfo(finderInfo, extendedFinderInfo, mac));
    ASSERT_TRUE(zb::ZB_setResourceFork(QByteArray("fork bytes"), mac));

    auto wrapper = ZFileWrapper::fileWrapperWithPath(plain);
    ASSERT_TRUE(wrapper);
    // The result says whether the attributes changed, not whether the read worked, so a plain file
    // read into a fresh wrapper gives false.
    EXPECT_FALSE(wrapper->readResourceForkAndFinderInfoFromFile(plain)) << "no metadata, nothing changed";
    EXPECT_TRUE(wrapper->fileAttributes().isEmpty());
    EXPECT_EQ(wrapper->regularFileContents(), QByteArray("data"));

    wrapper = ZFileWrapper::fileWrapperWithPath(mac);
    EXPECT_TRUE(wrapper->readResourceForkAndFinderInfoFromFile(mac));
    EXPECT_EQ(wrapper->fileAttributes().value(ZResourceForkAttribute).toByteArray(), "fork bytes");
    EXPECT_EQ(wrapper->fileAttributes().value(ZFinderInfoAttribute).toByteArray(), finderInfo);
    EXPECT_EQ(wrapper->fileAttributes().value(ZExtendedFinderInfoAttribute).toByteArray(), extendedFinderInfo);
    EXPECT_FALSE(wrapper->readResourceForkAndFinderInfoFromFile(mac)) << "the same values again change nothing";

    // The metadata gone from the file goes from the wrapper too.
    EXPECT_TRUE(wrapper->readResourceForkAndFinderInfoFromFile(plain));
    EXPECT_TRUE(wrapper->fileAttributes().isEmpty());
}

TEST(ZFileWrapper, FolderHoldsItsEntriesAndTheirMetadata)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath(QStringLiteral("Folder"));
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/inner")));
    writeFile(folder + QStringLiteral("/b.txt"), "b");
    writeFile(folder + QStringLiteral("/inner/a.txt"), "a");
    ASSERT_TRUE(zb::ZB_setFinderInfo(finderInfo, extendedFinderInfo, folder + QStringLiteral("/inner/a.txt")));
    // The relative target resolves against the folder holding the link, which is why the wrapper's
    // destination is expected as the full path of b.txt.
    ASSERT_TRUE(QFile::link(QStringLiteral("b.txt"), folder + QStringLiteral("/link")));

    auto wrapper = ZFileWrapper::fileWrapperWithPath(folder);
    ASSERT_TRUE(wrapper && wrapper->isDirectory());
    QStringList names;
    for (const auto &child : wrapper->fileWrappers())
        names << child->filename();
    // Entries come sorted by name, and the indices 1 and 2 used below rely on that order.
    EXPECT_EQ(names, QStringList({"b.txt", "inner", "link"})) << "the sidecar is no entry";
    EXPECT_TRUE(wrapper->fileWrappers()[2]->isSymbolicLink());
    EXPECT_EQ(wrapper->fileWrappers()[2]->symbolicLinkDestination(), folder + QStringLiteral("/b.txt"));

    // Only inner/a.txt carries metadata, so true here must have come up through two levels of
    // folders.
    EXPECT_TRUE(wrapper->readResourceForkAndFinderInfoFromFile(folder)) << "a change below counts";
    const auto &inner = wrapper->fileWrappers()[1];
    // The sidecar of a.txt lies in this folder too and must not be counted; the assertion also
    // guards the index that follows.
    ASSERT_EQ(inner->fileWrappers().size(), 1u);
    EXPECT_EQ(inner->fileWrappers()[0]->fileAttributes().value(ZFinderInfoAttribute).toByteArray(), finderInfo);

    // A path with nothing there gives a null wrapper.
    EXPECT_FALSE(ZFileWrapper::fileWrapperWithPath(dir.filePath(QStringLiteral("missing"))));
}

TEST(ZFileWrapper, RenewedAttachmentKeepsItsWrapper)
{
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    const auto wrapper = ZFileWrapper::fileWrapperWithPath(dir.filePath(QStringLiteral("a.txt")));
    QTextDocument document;
    // Puts one character before the attachment, so the attachment is the second character of the
    // document.
    zak::appendString(&document, QStringLiteral("x"));
    QTextCharFormat attachment = zak::textAttachmentWithFileWrapper(wrapper);
    ASSERT_FALSE(attachment.property(zak::ZTextAttachmentImageProperty).value<QImage>().isNull());
    // Replaces the cell with a caption and a null image; renewing must undo both, which the checks
    // at the end look for.
    zak::swapAttachmentCellWithAttributedString(&attachment, QStringLiteral("old"), QImage());
    zak::appendAttachment(&document, attachment);

    // The range reaches past the two characters present and must be cut to what is there.
    zak::renewTextAttachmentsInRange(&document, ZRange(0, 5));
    QTextCursor cursor(&document);
    // QTextCursor::charFormat describes the character before the cursor, so position 2 reads the
    // attachment at index 1.
    cursor.setPosition(2);
    const QTextCharFormat renewed = cursor.charFormat();
    EXPECT_EQ(zak::fileWrapperOfAttachment(renewed), wrapper);
    EXPECT_FALSE(renewed.hasProperty(zak::ZTextAttachmentCaptionProperty)) << "the cell is made anew";
    EXPECT_FALSE(renewed.property(zak::ZTextAttachmentImageProperty).value<QImage>().isNull());
    EXPECT_EQ(zak::documentText(&document), QStringLiteral("x\uFFFC"));
}

TEST(ZFileWrapper, InMemoryWrappersAreWrittenInsideTheirFolderWithTheirMetadata)
{
    QTemporaryDir dir;
    // Names with path parts, here and in "a/b" below, must not lead out of the target folder: the
    // written item has to lie directly in it.
    auto file = ZFileWrapper::regularFileWrapperWithContents("data", QStringLiteral("../x.txt"));
    file->setFileAttributes({{ZResourceForkAttribute, QByteArray("fork bytes")},
                             {ZFinderInfoAttribute, finderInfo},
                             {ZExtendedFinderInfoAttribute, extendedFinderInfo}});
    auto folder = ZFileWrapper::directoryWrapperWithFileWrappers(
        {file, ZFileWrapper::regularFileWrapperWithContents("", QStringLiteral(".hidden"))}, QStringLiteral("a/b"));
    // A folder has no contents of its own, which is kept apart from an empty file by nullopt.
    EXPECT_EQ(folder->regularFileContents(), std::nullopt);
    EXPECT_EQ(file->regularFileContents(), QByteArray("data"));

    QString error;
    const QString written = folder->writeIntoFolder(dir.path(), &error);
    ASSERT_FALSE(written.isEmpty()) << error.toStdString();
    EXPECT_EQ(QFileInfo(written).absolutePath(), QFileInfo(dir.path()).absoluteFilePath());
    // Read back from the disk: two visible entries, the metadata kept.
    auto back = ZFileWrapper::fileWrapperWithPath(written);
    ASSERT_TRUE(back);
    ASSERT_EQ(back->fileWrappers().size(), 2u);
    // The entry named ".hidden" must be written under a name without the leading dot, so that it
    // shows up when the folder is read back.
    for (const auto &entry : back->fileWrappers())
        EXPECT_FALSE(entry->filename().startsWith(u'.')) << entry->filename().toStdString();
    // Wrapping by path does not fill in the metadata, so it is read explicitly before the
    // attributes are compared.
    back->readResourceForkAndFinderInfoFromFile(written);
    // Looks the file up by its contents because its name was changed on writing; the other entry
    // is empty and cannot match.
    const auto text = std::find_if(back->fileWrappers().begin(), back->fileWrappers().end(),
                                   [](const auto &entry) { return entry->regularFileContents() == QByteArray("data"); });
    ASSERT_NE(text, back->fileWrappers().end());
    EXPECT_EQ((*text)->fileAttributes(), file->fileAttributes());
    EXPECT_TRUE(folder->writeIntoFolder(dir.path(), &error).isNull()) << "never over an existing item";

    // Entries deeper than the bound are left out.
    std::shared_ptr<ZFileWrapper> deep = ZFileWrapper::regularFileWrapperWithContents("x", QStringLiteral("leaf"));
    // Builds one folder more than the bound. With a bound of 2 the loop runs for 0, 1 and 2 and
    // gives d/d/d around the leaf; the outermost is deepPath itself, so the walk below counts 2,
    // and the leaf lies one level too deep.
    for (int level = 0; level <= ZFileWrapper::maxWrittenFolderDepth; ++level)
        deep = ZFileWrapper::directoryWrapperWithFileWrappers({deep}, QStringLiteral("d"));
    // Has to exist before the write, so that the message about the depth is caught.
    ZLogCapture log;
    const QString deepPath = deep->writeIntoFolder(dir.path());
    ASSERT_FALSE(deepPath.isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("levels deep")));
    QString path = deepPath;
    int levels = 0;
    while (QFileInfo(path + QStringLiteral("/d")).isDir()) {
        path += QStringLiteral("/d");
        ++levels;
    }
    EXPECT_EQ(levels, ZFileWrapper::maxWrittenFolderDepth);
}
