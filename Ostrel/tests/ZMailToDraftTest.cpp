// A mailto URL turned into a new message's draft: the fields that count,
// values that cannot start headers, the script errors; and the files a
// script attaches, read only when they are readable regular files within
// the limit.
#include "Ostrel/desktop/scripting/ZMailToDraft.h"
#include "Ostrel/desktop/scripting/ZScriptedAttachment.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestChild.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Tests the two steps by which a script's request becomes a message with files. mailToDraft parses
// the URL and returns an error number and text, or a draft that holds the attachment paths
// unchecked. readScriptedAttachment later judges each path and returns its contents or an error,
// so missing files and folders are refused there and not in the draft. Both are tested with tables
// of cases, and captured logs show what is reported besides the result.
TEST(ZMailToDraftTest, TakesTheFieldsThatCount)
{
    ZLogCapture log;
    const ZMailToResult hello = ostrel::mailToDraft(
        "mailto:a@example.org?subject=Hello World&cc=b@example.org&bcc=c@example.org&body=x&body=y&to=d@example.org",
        {});
    ASSERT_EQ(hello.errorNumber, 0);
    ASSERT_TRUE(hello.draft);
    // Recipients add up: the address before the question mark comes first, then that of the "to"
    // field.
    EXPECT_EQ(hello.draft->to, QStringList({"a@example.org", "d@example.org"}));
    EXPECT_EQ(hello.draft->cc, QStringList({"b@example.org"}));
    EXPECT_EQ(hello.draft->bcc, QStringList({"c@example.org"}));
    EXPECT_EQ(hello.draft->subject, "Hello World");
    // A repeated body is not joined: of x and y the last one counts.
    EXPECT_EQ(hello.draft->body, QString("y"));

    // An unknown field is skipped and logged; its CR LF cannot add a Bcc.
    const ZMailToResult evil = ostrel::mailToDraft(
        "mailto:a@example.org?X-Evil=1%0D%0ABcc:%20d@example.org&subject=Hi%0D%0ABcc:%20e@example.org"
        "&In-Reply-To=%3Cm@example.org%3E&keywords=k",
        {});
    ASSERT_TRUE(evil.draft);
    EXPECT_TRUE(evil.draft->bcc.isEmpty());
    // The encoded line break is taken out and the rest stays as text, so "Hi", CR LF, "Bcc: ..."
    // becomes one subject line and adds no recipient.
    EXPECT_EQ(evil.draft->subject, "HiBcc: e@example.org");
    // Of the extra fields just these two pass, in the order of the URL. Their values are decoded,
    // and "keywords" gets its usual header spelling.
    EXPECT_EQ(evil.draft->headers, (QList<std::pair<QString, QString>>{{"In-Reply-To", "<m@example.org>"},
                                                                        {"Keywords", "k"}}));
    EXPECT_TRUE(log.contains("X-Evil"));
    // The body is optional: a URL without the field leaves it unset, which differs from an empty
    // body.
    EXPECT_FALSE(evil.draft->body);
}

TEST(ZMailToDraftTest, ReportsTheScriptErrors)
{
    struct Case {
        QString url;
        int number;
    };
    // A null URL has its own error, while another scheme and text without a scheme share one. The
    // scheme is read without regard to case, and a bare "mailto:" is valid and gives a draft.
    const Case cases[] = {
        {QString(), -1715},
        {"https://example.org/", -30773},
        {"not a url at all", -30773},
        {"MAILTO:a@example.org", 0},
        {"mailto:", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.url.toStdString());
        const ZMailToResult result = ostrel::mailToDraft(c.url, {});
        EXPECT_EQ(result.errorNumber, c.number);
        // A draft exists exactly when the error number is 0.
        EXPECT_EQ(bool(result.draft), c.number == 0);
    }
    EXPECT_EQ(ostrel::mailToDraft("https://example.org/", {}).errorText,
              "URL 'https://example.org/' format is invalid: must be fully qualified (mailto: [to] [headers])");
    EXPECT_EQ(ostrel::mailToDraft(QString(), {}).errorText, "NO URL to open was specified");
}

TEST(ZMailToDraftTest, KeepsAttachmentPathsWithoutLookingAtThem)
{
    ZTempDir dir;
    // A missing file and a folder pass unchanged. Only the relative path is altered: it is made
    // absolute against the current directory, so a later change of directory cannot make it mean
    // another file.
    const ZMailToResult result =
        ostrel::mailToDraft("mailto:a@example.org", {dir.filePath("missing"), dir.path(), "relative.txt"});
    ASSERT_TRUE(result.draft);
    EXPECT_EQ(result.draft->attachments,
              QStringList({dir.filePath("missing"), dir.path(), QDir::current().absoluteFilePath("relative.txt")}));
}

TEST(ZScriptedAttachmentTest, ReadsOnlyRegularFilesWithinTheLimit)
{
    ZTempDir dir;
    // Creates a file and returns its full path, so the case table below can make its files while
    // it is being built. The bytes are on disk by then because QFile closes when the lambda
    // returns.
    const auto write = [&dir](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    };
    const QString fifo = dir.filePath("fifo");
    // Opening a FIFO for reading in the plain way blocks until a writer comes, and none does here.
    // A reader that did not avoid this would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Sparse: two gigabytes that take no room on the disk.
    const QString huge = write("huge.bin", {});
    // The cast keeps the shift in 64 bits, since 2 << 30 does not fit an int. The result,
    // 2147483648 bytes, is far above the default limit of 26214400.
    ASSERT_EQ(::truncate(QFile::encodeName(huge).constData(), qint64(2) << 30), 0);

    const qint64 small = 10;
    // With a limit of 10, ten bytes are read and eleven are refused, so the limit itself is
    // allowed. An empty file is a success with empty contents, not an error.
    const struct {
        const char *name;
        QString path;
        qint64 maxBytes;
        int error;
        QString text; // the error's text, or the contents
    } cases[] = {
        {"a file", write("notes.txt", "notes\n"), small, 0, "notes\n"},
        {"empty", write("empty", {}), small, 0, ""},
        {"exactly the limit", write("ten", "0123456789"), small, 0, "0123456789"},
        {"one byte over", write("eleven", "0123456789a"), small, -108,
         "The file '" + dir.filePath("eleven") + "' is larger than the 10 bytes a script may attach"},
        {"two gigabytes", huge, ostrel::defaultMaxScriptedAttachmentBytes, -108,
         "The file '" + huge + "' is larger than the 26214400 bytes a script may attach"},
        {"a folder", dir.path(), small, -43, "The file '" + dir.path() + "' cannot be attached: it is a folder"},
        {"a FIFO without a writer", fifo, small, -43,
         "The file '" + fifo + "' cannot be attached: it is not a regular file"},
        {"a device", "/dev/zero", small, -43, "The file '/dev/zero' cannot be attached: it is not a regular file"},
        {"missing", dir.filePath("missing"), small, -43,
         "The file '" + dir.filePath("missing") + "' cannot be attached: No such file or directory"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        const ZScriptedAttachment read = ostrel::readScriptedAttachment(c.path, c.maxBytes);
        // The path comes back on failure too, so the caller can tell which file an error belongs
        // to.
        EXPECT_EQ(read.path, c.path);
        EXPECT_EQ(read.errorNumber, c.error);
        EXPECT_EQ(c.error ? read.errorText : QString::fromLatin1(read.contents), c.text);
        // Only the limit is logged, once.
        EXPECT_EQ(log.count(), c.error == ostrel::scriptedAttachmentTooLargeError ? 1 : 0);
    }

    // The flag is set before the call. The file has 6 bytes and was read under the same limit
    // above, so the error can come from the flag alone.
    const std::atomic<bool> cancelled = true;
    EXPECT_EQ(ostrel::readScriptedAttachment(dir.filePath("notes.txt"), small, &cancelled).errorNumber,
              ostrel::scriptedAttachmentCancelledError);
}

TEST(ZScriptedAttachmentTest, RefusesAFileTheUserMayNotRead)
{
    ZTempDir dir;
    QFile secret(dir.filePath("secret.txt"));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("secret");
    secret.close();
    // Leaves the owner the right to write but not to read. The file is closed before this, so its
    // contents are already written.
    ASSERT_TRUE(secret.setPermissions(QFile::WriteOwner));
    // Root reads every file: the child drops to "nobody" first.
    zExpectChildDone(QStringLiteral(OSTREL_ATTACHMENT_TEST_CHILD), {dir.path(), secret.fileName()});
}

} // namespace
