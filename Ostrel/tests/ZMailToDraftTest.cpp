// A mailto URL turned into a new message's draft: the fields that count,
// values that cannot start headers, the script errors, and attachments that
// are only readable regular files.
#include "Ostrel/desktop/scripting/ZMailToDraft.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {

TEST(ZMailToDraftTest, TakesTheFieldsThatCount)
{
    ZLogCapture log;
    const ZMailToResult hello = ostrel::mailToDraft(
        "mailto:a@example.org?subject=Hello World&cc=b@example.org&bcc=c@example.org&body=x&body=y&to=d@example.org",
        {});
    ASSERT_EQ(hello.errorNumber, 0);
    ASSERT_TRUE(hello.draft);
    EXPECT_EQ(hello.draft->to, QStringList({"a@example.org", "d@example.org"}));
    EXPECT_EQ(hello.draft->cc, QStringList({"b@example.org"}));
    EXPECT_EQ(hello.draft->bcc, QStringList({"c@example.org"}));
    EXPECT_EQ(hello.draft->subject, "Hello World");
    EXPECT_EQ(hello.draft->body, QString("y"));

    // An unknown field is skipped and logged; its CR LF cannot add a Bcc.
    const ZMailToResult evil = ostrel::mailToDraft(
        "mailto:a@example.org?X-Evil=1%0D%0ABcc:%20d@example.org&subject=Hi%0D%0ABcc:%20e@example.org"
        "&In-Reply-To=%3Cm@example.org%3E&keywords=k",
        {});
    ASSERT_TRUE(evil.draft);
    EXPECT_TRUE(evil.draft->bcc.isEmpty());
    EXPECT_EQ(evil.draft->subject, "HiBcc: e@example.org");
    EXPECT_EQ(evil.draft->headers, (QList<std::pair<QString, QString>>{{"In-Reply-To", "<m@example.org>"},
                                                                        {"Keywords", "k"}}));
    EXPECT_TRUE(log.contains("X-Evil"));
    EXPECT_FALSE(evil.draft->body);
}

TEST(ZMailToDraftTest, ReportsTheScriptErrors)
{
    struct Case {
        QString url;
        int number;
    };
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
        EXPECT_EQ(bool(result.draft), c.number == 0);
    }
    EXPECT_EQ(ostrel::mailToDraft("https://example.org/", {}).errorText,
              "URL 'https://example.org/' format is invalid: must be fully qualified (mailto: [to] [headers])");
    EXPECT_EQ(ostrel::mailToDraft(QString(), {}).errorText, "NO URL to open was specified");
}

TEST(ZMailToDraftTest, AttachesOnlyReadableRegularFiles)
{
    ZTempDir dir;
    QFile file(dir.filePath("a.txt"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    QFile locked(dir.filePath("locked.txt"));
    ASSERT_TRUE(locked.open(QIODevice::WriteOnly));
    locked.close();
    ASSERT_TRUE(locked.setPermissions(QFile::WriteOwner));
    ZLogCapture log;
    const ZMailToResult result =
        ostrel::mailToDraft("mailto:a@example.org", {dir.filePath("a.txt"), dir.path(), dir.filePath("missing"),
                                                     dir.filePath("locked.txt")});
    ASSERT_TRUE(result.draft);
    // Root reads every file: the locked one counts only for other users.
    const bool rootReads = QFileInfo(dir.filePath("locked.txt")).isReadable();
    EXPECT_EQ(result.draft->attachments.size(), rootReads ? 2 : 1);
    EXPECT_EQ(result.draft->attachments.value(0), dir.filePath("a.txt"));
    EXPECT_GE(log.count(), 2);
}

} // namespace
