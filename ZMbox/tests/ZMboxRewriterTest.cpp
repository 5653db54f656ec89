/*
 * Checks that ZMboxRewriter replaces an mbox as a whole or leaves it alone, and that the file lock
 * excludes a second holder. A rewriter is made for a path, takes messages through writeMessage and
 * puts the new file in place with commit, which returns a locked handle on it. Failures are
 * expected as ZMessagingException.
 */
#include "ZMbox/file/ZMboxFileLock.h"
#include "ZMbox/file/ZMboxRewriter.h"
#include "ZMessage/service/ZService.h"
#include "Platform/core/ZFileHandle.h"
#include "TestSupport/ZTempDir.h"
#include "ZMbox/tests/ZMboxTestFiles.h"
#include "TestSupport/ZTestExceptions.h"

#include <QDir>
#include <QFile>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {




TEST(ZMboxRewriter, ReplacesTheFileKeepingItsPermissionsAndTheLock)
{
    // Several modes, so that a new file created with one fixed mode cannot pass.
    for (const mode_t mode : {mode_t(0600), mode_t(0644), mode_t(0640)}) {
        SCOPED_TRACE(mode);
        ZTempDir dir;
        const QString path = dir.filePath("box");
        ASSERT_TRUE(writeFile(path, "From old\n\nold\n", mode));
        // Declared outside the block because the lock and the open file must outlast the rewriter.
        std::shared_ptr<ZFileHandle> handle;
        ZMboxEntry second;
        {
            ZMboxRewriter rewriter(path);
            rewriter.writeMessage("From a", "H: 1\r\n\r\nfirst\r\n");
            // The first message takes 20 bytes and "From b\n" 7, so the header offset is 27 and
            // the content offset 33, where the quoted ">From me" starts.
            second = rewriter.writeMessage("From b", "H: 2\r\n\r\nFrom me\r\n");
            EXPECT_EQ(contents(path), "From old\n\nold\n"); // untouched until committed
            handle = rewriter.commit();
        }
        EXPECT_EQ(contents(path), "From a\nH: 1\n\nfirst\n\nFrom b\nH: 2\n\n>From me\n\n");
        EXPECT_EQ(modeOf(path), mode);
        // No working file may remain beside the mbox.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"box"});
        // The offsets are those of the new file, read through the new handle.
        EXPECT_EQ(ZMboxReader::headerData(handle->fileDescriptor(), second.headerOffset, second.contentOffset),
                  "H: 2\r\n");
        EXPECT_EQ(ZMboxReader::contentData(handle->fileDescriptor(), second.contentOffset), "From me\r\n");
        // The new file is locked through that handle.
        const int other = ::open(QFile::encodeName(path).constData(), O_RDWR);
        // Opened by path, this descriptor reaches the file now in place, so the refusal shows that
        // the new file is locked and not just the replaced one.
        EXPECT_FALSE(zmbox::lockFile(other));
        EXPECT_TRUE(zmbox::unlockFile(handle->fileDescriptor()));
        EXPECT_TRUE(zmbox::lockFile(other));
        ::close(other);
    }
}

TEST(ZMboxRewriter, FailuresRaiseAndLeaveTheOldFile)
{
    ZTempDir dir;
    QString reason;
    // The new file cannot be made: its folder is gone.
    EXPECT_EQ(zRaisedName([&] { ZMboxRewriter(dir.filePath("missing/box")); }, &reason), ZMessagingException);
    EXPECT_TRUE(reason.startsWith("Failed to save messages: ")) << reason.toStdString();
    EXPECT_TRUE(reason.endsWith(".")) << reason.toStdString();

    // The rename fails: a folder that is not empty stands at the path.
    const QString path = dir.filePath("box");
    ASSERT_TRUE(QDir(dir.path()).mkdir("box"));
    ASSERT_TRUE(writeFile(path + "/inside", "x", 0600));
    EXPECT_EQ(zRaisedName(
                  [&] {
                      // The rewriter lives inside the lambda, so it is destroyed while the
                      // exception unwinds, before the folder is listed below.
                      ZMboxRewriter rewriter(path);
                      rewriter.writeMessage("From a", "H: 1\r\n\r\nbody\r\n");
                      rewriter.commit();
                  },
                  &reason),
              ZMessagingException);
    EXPECT_TRUE(reason.startsWith("Failed to save messages: ")) << reason.toStdString();
    // After the failed commit only the folder "box" may be left, without the file written for it.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"box"});
    EXPECT_EQ(contents(path + "/inside"), "x");
}

// Both descriptors belong to one process and must still exclude each other. Classic fcntl record
// locks would not do that, since they belong to the process.
TEST(ZMboxFileLock, RefusesASecondHolderAtOnce)
{
    ZTempDir dir;
    const QString path = dir.filePath("box");
    ASSERT_TRUE(writeFile(path, "", 0600));
    const QByteArray name = QFile::encodeName(path);
    const int first = ::open(name.constData(), O_RDWR);
    // A second open, not a dup: a duplicate would share the open file of the first descriptor and
    // could not stand for another holder.
    const int second = ::open(name.constData(), O_RDWR);
    EXPECT_TRUE(zmbox::lockFile(first));
    EXPECT_TRUE(zmbox::lockFile(first)); // the holder may ask again
    EXPECT_FALSE(zmbox::lockFile(second));
    EXPECT_TRUE(zmbox::unlockFile(first));
    EXPECT_TRUE(zmbox::lockFile(second));
    ::close(first);
    ::close(second);
}

} // namespace
