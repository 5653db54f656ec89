// The import of the system mail application's mailboxes: the message files'
// layout (padding, trailer, counts that do not fit), the search of a data
// directory, the import into local and IMAP folders (order, free names,
// flags, a bundle with only an mbox file). The panel's tests are
// ZImportPanelTest.cpp.
#include "ZIMAPRoadTestSupport.h"
#include "ZMailAppTestSupport.h"

#include <QDir>
#include <QFile>
#include <sys/stat.h>

#include "Ostrel/commands/transfer/ZEmlxFile.h"
#include "Ostrel/commands/transfer/ZMailAppMailboxes.h"
#include "Ostrel/commands/transfer/ZOMailImportCommand.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

// Each row goes through messageWithData as raw bytes: a decimal count, padding with at most one
// line end, that many message bytes, then a trailer. A refused row must return null and log
// exactly one line; an accepted one must log nothing.
TEST(ZEmlxFileTest, ReadsTheCountThePaddingAndTheTrailer)
{
    // The literal 123 in the rows has to equal the real size of this mail, so a changed helper
    // stops the test here instead of failing row after row.
    const QByteArray mail = emlxMail("hello", 123);
    ASSERT_EQ(mail.size(), 123);
    struct Case {
        const char *name;
        QByteArray bytes;
        bool gives;     // a message with exactly the 123 bytes
        // Ranges are written as {start, length}. With "123\n" the message starts at 4, after three
        // digits and the line end; the 19-digit counts and their one padding byte give 20.
        QString logged; // the start of the line logged instead
    };
    // The trailer decides many rows: six bytes are compared without regard to case, so "<?XML "
    // passes and "<?xml" is one byte short. With two line ends only the first is skipped; the 123
    // bytes then begin at the second, and the last byte of the mail slips into the trailer. Counts
    // too large for 64 bits are clamped: 2^63 becomes 9223372036854775807, and the long negative
    // one becomes the minimum. Adding the start 20 to the largest count would overflow, yet the
    // row must end as an illegal range.
    const Case cases[] = {
        {"three spaces, CR and LF", "123   \r\n" + mail + emlxPlist, true, {}},
        {"LF only", "123\n" + mail + emlxPlist, true, {}},
        {"no padding", "123" + mail + emlxPlist, true, {}},
        {"trailer of six bytes, upper case", "123\n" + mail + "<?XML ", true, {}},
        {"white space and a sign before the count", " \t+123\n" + mail + emlxPlist, true, {}},
        {"trailer of five bytes", "123\n" + mail + "<?xml", false, "illegal message range {4, 123}: '"},
        {"trailer that is no property list", "123\n" + mail + "<html>", false, "illegal message range {4, 123}"},
        {"count past the end", "124\n" + mail + emlxPlist.left(5), false, "illegal message range {4, 124}"},
        {"two line ends", "123\n\n" + mail + emlxPlist, false, "illegal message range {4, 123}"},
        {"zero", "0\n" + mail + emlxPlist, false, "illegal message size 0: '"},
        {"negative", "-5\n" + mail + emlxPlist, false, "illegal message size -5: '"},
        {"no digits", "abc\n" + mail, false, "illegal message size 0: '"},
        {"sign alone", "-", false, "illegal message size 0: '"},
        {"2^63", "9223372036854775808\n" + mail + emlxPlist, false,
         "illegal message range {20, 9223372036854775807}"},
        {"largest count", "9223372036854775807 " + mail + emlxPlist, false,
         "illegal message range {20, 9223372036854775807}"},
        {"far beyond", "-99999999999999999999999\n" + mail, false, "illegal message size -9223372036854775808"},
        {"empty", QByteArray(), false, "empty message file: '"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        const auto message = ZEmlxFile::messageWithData(c.bytes, QStringLiteral("/data/1.emlx"));
        // An ASSERT, because the branch below relies on it: a wrong result would otherwise be
        // checked against the expectations of the other kind.
        ASSERT_EQ(message != nullptr, c.gives);
        if (message) {
            EXPECT_EQ(message->subject(), QStringLiteral("hello"));
            EXPECT_TRUE(message->contentData().endsWith("Body of hello\r\n")) << "the trailer is not part of it";
            EXPECT_EQ(log.count(), 0);
        } else {
            ASSERT_EQ(log.count(), 1);
            EXPECT_TRUE(log.lines().first().startsWith(c.logged)) << log.lines().first().toStdString();
            EXPECT_TRUE(log.lines().first().endsWith(QStringLiteral("'/data/1.emlx'")));
        }
    }
}

TEST(ZEmlxFileTest, ReadsOnlyRegularFilesAndShowsTheHomeAsTilde)
{
    ZTempDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.emlx"));
    const QString empty = dir.filePath(QStringLiteral("empty.emlx"));
    const QString pipe = dir.filePath(QStringLiteral("pipe.emlx"));
    writeEmlxFixture(empty, QByteArray());
    // Opening a pipe for reading normally blocks until someone opens it for writing. Nobody does
    // here, so a reader that doesn't check the file type first would hang the test.
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ZLogCapture log;
    EXPECT_FALSE(ZEmlxFile::messageWithEmlxFile(missing));
    EXPECT_FALSE(ZEmlxFile::messageWithEmlxFile(empty));
    EXPECT_FALSE(ZEmlxFile::messageWithEmlxFile(pipe)) << "no wait for a writer";
    EXPECT_EQ(log.lines(), (QStringList{"message file not found: '" + missing + "'", "empty message file: '" + empty + "'",
                                        "message file not found: '" + pipe + "'"}));

    const QString home = QDir::homePath();
    EXPECT_EQ(ZEmlxFile::abbreviatedPath(home + QStringLiteral("/Mail/1.emlx")), QStringLiteral("~/Mail/1.emlx"));
    // The home has to match as a whole path component: with a home of /home/ab, the file
    // /home/abx/1.emlx keeps its full path.
    EXPECT_EQ(ZEmlxFile::abbreviatedPath(home + QStringLiteral("x/1.emlx")), home + QStringLiteral("x/1.emlx"));
}

TEST(ZMailAppMailboxesTest, FindsTheBundlesOfTheNewestVersionFolder)
{
    ZTempDir dir;
    const QString v3 = writeMailAppData(dir.path());
    EXPECT_EQ(ZMailAppMailboxes::searchBase(dir.path()), v3);
    EXPECT_EQ(ZMailAppMailboxes::searchBase(v3), v3) << "without a version folder the directory itself";

    const std::atomic<bool> running{false};
    const auto rows = ZMailAppMailboxes::findMailboxes(v3, running);
    ASSERT_TRUE(rows);
    // A nested bundle follows its parent, and its name joins the levels without the .mbox suffixes
    // that remain in bundlePath.
    EXPECT_EQ(emlxRowNames(*rows), (QStringList{"[ ] Empty", "[x] Mailboxes/Work", "[x] Mailboxes/Work/Sub",
                                                "[ ] Nothing", "[x] Old"}));
    EXPECT_EQ(rows->at(2).bundlePath, v3 + QStringLiteral("/Mailboxes/Work.mbox/Sub.mbox"));

    const std::atomic<bool> aborted{true};
    // A set flag gives no result at all, which a caller can tell apart from a search that ended
    // with an empty list.
    EXPECT_FALSE(ZMailAppMailboxes::findMailboxes(v3, aborted));

    // The numbers order the files; nested bundles and other files stay out.
    QStringList names;
    for (const QString &path : ZMailAppMailboxes::emlxFilesAtMboxBundlePath(v3 + QStringLiteral("/Mailboxes/Work.mbox")))
        names << QFileInfo(path).fileName();
    // Sorting the names as text would give 10, 100, 11, 9, so this list only comes out right with
    // a numeric comparison.
    EXPECT_EQ(names, (QStringList{"9.emlx", "10.emlx", "11.emlx", "100.emlx"}));
}

namespace {

class ZOMailImportTest : public ZIMAPRoadDovecot {
protected:
    // The tree is written on the first call only. Later calls return the same files untouched,
    // which the comparison of the mbox file before and after the import depends on.
    QString mailData()
    {
        const QString root = dataFolder() + QStringLiteral("/MailApp");
        if (!QDir(root).exists())
            writeMailAppData(root);
        return root;
    }
    QString bundle(const char *relative) { return mailData() + QStringLiteral("/V3/") + QLatin1String(relative); }
};

} // namespace

TEST_F(ZOMailImportTest, ImportsInNumberOrderUnderFreeNamesWithTheOption)
{
    auto root = localAccount()->localStore()->defaultFolder();
    // Takes the name before the import, so that the Work bundle has to move to "Mailboxes/Work 2".
    openFolder(localAccount(), QStringLiteral("Mailboxes/Work"));
    // If the file can't be opened this stays empty, and the comparison after the import then
    // fails, since the mbox holds two messages.
    const QByteArray mboxBefore = [&] {
        QFile file(bundle("Old.mbox/mbox"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }();
    const auto seen = ZFlags::flagsWithSystemFlags(ZFlags::Seen);
    auto command = std::make_shared<ZOMailImportCommand>(
        QStringList{bundle("Mailboxes/Work.mbox"), bundle("Old.mbox"), bundle("Empty.mbox")}, mailData(), root, seen,
        false);
    ZLogCapture log;
    const auto failure = zRunOnThread(command);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(command->progressValue(), -1.0);
    // 11.emlx is cut off. It costs one log line and its own message, but the command still
    // succeeds and goes on with the remaining files. The start 3 is a two-digit count plus one
    // line end.
    EXPECT_EQ(log.lines(), (QStringList{"illegal message range {3, " + QString::number(emlxMail("cut").size())
                                        + "}: '" + bundle("Mailboxes/Work.mbox/Messages/11.emlx") + "'"}));

    auto work = openFolder(localAccount(), QStringLiteral("Mailboxes/Work 2"));
    // Number order again, without the cut-off 11.emlx and without the mail of the nested Sub
    // bundle, which was not among the chosen paths.
    EXPECT_EQ(subjectsOf(work), (QStringList{"nine", "ten", "hundred"}));
    // The folder that already had the name gets nothing; the import doesn't merge into it.
    EXPECT_TRUE(subjectsOf(openFolder(localAccount(), QStringLiteral("Mailboxes/Work"))).isEmpty());
    auto old = openFolder(localAccount(), QStringLiteral("Old"));
    EXPECT_EQ(subjectsOf(old), (QStringList{"old one", "old two"})) << "the mbox file is imported";
    for (const auto &folder : {work, old})
        for (const auto &message : folder->messages())
            EXPECT_FALSE(message->flags() && message->flags()->containsFlags(seen.get())) << message->subject().toStdString();
    QFile mbox(bundle("Old.mbox/mbox"));
    ASSERT_TRUE(mbox.open(QIODevice::ReadOnly));
    EXPECT_EQ(mbox.readAll(), mboxBefore) << "the mailbox is never written";
    // A bundle without messages still leaves a folder behind.
    auto empty = localAccount()->localStore()->folderForName(QStringLiteral("Empty"));
    EXPECT_TRUE(empty->exists());

    // The duplicate test: the paths and the parent, not the option.
    const ZOMailImportCommand one({bundle("Old.mbox")}, mailData(), root, seen, false);
    // The data directory, the flags and the last argument all differ here, and the commands still
    // count as equal.
    EXPECT_TRUE(one.isEqual(ZOMailImportCommand({bundle("Old.mbox")}, QStringLiteral("/elsewhere"), root, nullptr, true)));
    EXPECT_FALSE(one.isEqual(ZOMailImportCommand({bundle("Empty.mbox")}, mailData(), root, seen, false)));
}

TEST_F(ZOMailImportTest, AnImportIntoAnIMAPFolderReachesTheServer)
{
    // Has to come first, because the command takes its parent folder from m_account.
    makeAccount();
    auto command = std::make_shared<ZOMailImportCommand>(QStringList{bundle("Mailboxes/Work.mbox"), bundle("Old.mbox")},
                                                         mailData(), m_account->localStore()->defaultFolder(), nullptr,
                                                         true);
    ZLogCapture log; // the cut-off file
    const auto failure = zRunOnThread(command);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    // The expected subjects stand in alphabetical order, not in the number order of the local
    // import, so this shows which messages arrived but not their sequence. Nothing holds the name
    // in this account, so the folder is plain "Mailboxes/Work".
    EXPECT_EQ(serverSubjects(QStringLiteral("Mailboxes/Work")), (QStringList{"hundred", "nine", "ten"}));
    EXPECT_EQ(serverSubjects(QStringLiteral("Old")), (QStringList{"old one", "old two"}));
}
