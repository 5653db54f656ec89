// The import of the system mail application's mailboxes: the message files'
// layout (padding, trailer, counts that do not fit), the search of a data
// directory, the import into local and IMAP folders (order, free names,
// flags, a bundle with only an mbox file) and the panel around them.
#include "ZIMAPRoadTestSupport.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <sys/stat.h>

#include "Ostrel/commands/transfer/ZEmlxFile.h"
#include "Ostrel/commands/transfer/ZImportPanel.h"
#include "Ostrel/commands/transfer/ZMailAppMailboxes.h"
#include "Ostrel/commands/transfer/ZOMailImportCommand.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

namespace {

const QByteArray emlxPlist = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n";

// A message with the subject, its body padded so that the whole is size
// bytes long (when size is given).
QByteArray emlxMail(const QByteArray &subject, qsizetype size = 0)
{
    QByteArray mail = "From: Ann <ann@example.org>\r\nSubject: " + subject + "\r\n\r\n";
    QByteArray body = "Body of " + subject + "\r\n";
    if (size > mail.size() + body.size())
        body.prepend(QByteArray(size - mail.size() - body.size(), 'x'));
    return mail + body;
}

QByteArray emlxBytes(const QByteArray &mail, const QByteArray &padding = "\n", const QByteArray &trailer = emlxPlist)
{
    return QByteArray::number(mail.size()) + padding + mail + trailer;
}

void writeEmlxFixture(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

// A data directory as the mail application leaves it: an older version
// folder V2 beside the V3 that counts, a work mailbox with numbered files
// (one with a cut-off trailer) and a nested one, a folder inside a bundle
// holding a bundle that is not listed, an old mailbox with an mbox file, an
// empty one, one with nothing, and an IMAP account's copy.
QString writeMailAppData(const QString &root)
{
    const QString v3 = root + QStringLiteral("/V3");
    const QString work = v3 + QStringLiteral("/Mailboxes/Work.mbox");
    writeEmlxFixture(root + QStringLiteral("/V2/Stale.mbox/Messages/1.emlx"), emlxBytes(emlxMail("stale")));
    writeEmlxFixture(work + QStringLiteral("/Messages/10.emlx"), emlxBytes(emlxMail("ten")));
    writeEmlxFixture(work + QStringLiteral("/Messages/9.emlx"), emlxBytes(emlxMail("nine"), "   \r\n"));
    writeEmlxFixture(work + QStringLiteral("/Messages/100.emlx"), emlxBytes(emlxMail("hundred"), ""));
    writeEmlxFixture(work + QStringLiteral("/Messages/11.emlx"), emlxBytes(emlxMail("cut"), "\n", "<?xml"));
    writeEmlxFixture(work + QStringLiteral("/Messages/Info.plist"), emlxPlist);
    writeEmlxFixture(work + QStringLiteral("/Sub.mbox/Messages/1.emlx"), emlxBytes(emlxMail("sub")));
    writeEmlxFixture(work + QStringLiteral("/Data/Deep.mbox/Messages/1.emlx"), emlxBytes(emlxMail("deep")));
    writeEmlxFixture(v3 + QStringLiteral("/Old.mbox/mbox"),
                     "From ann@example.org Mon Jan  1 09:00:00 2007\nSubject: old one\nStatus: RO\n\nfirst\n\n"
                     "From ann@example.org Mon Jan  1 09:00:00 2007\nSubject: old two\n\nsecond\n");
    writeEmlxFixture(v3 + QStringLiteral("/Empty.mbox/mbox"), QByteArray());
    QDir().mkpath(v3 + QStringLiteral("/Nothing.mbox"));
    writeEmlxFixture(v3 + QStringLiteral("/IMAP-ann@example.org/INBOX.mbox/Messages/1.emlx"), emlxBytes(emlxMail("imap")));
    return v3;
}

QStringList emlxRowNames(const QList<ZMailboxRow> &rows)
{
    QStringList names;
    for (const ZMailboxRow &row : rows)
        names << (row.selected ? QStringLiteral("[x] ") : QStringLiteral("[ ] ")) + row.displayName;
    return names;
}

} // namespace

TEST(ZEmlxFileTest, ReadsTheCountThePaddingAndTheTrailer)
{
    const QByteArray mail = emlxMail("hello", 123);
    ASSERT_EQ(mail.size(), 123);
    struct Case {
        const char *name;
        QByteArray bytes;
        bool gives;     // a message with exactly the 123 bytes
        QString logged; // the start of the line logged instead
    };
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
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
    ZLogCapture log;
    EXPECT_FALSE(ZEmlxFile::messageWithEmlxFile(missing));
    EXPECT_FALSE(ZEmlxFile::messageWithEmlxFile(empty));
    EXPECT_FALSE(ZEmlxFile::messageWithEmlxFile(pipe)) << "no wait for a writer";
    EXPECT_EQ(log.lines(), (QStringList{"message file not found: '" + missing + "'", "empty message file: '" + empty + "'",
                                        "message file not found: '" + pipe + "'"}));

    const QString home = QDir::homePath();
    EXPECT_EQ(ZEmlxFile::abbreviatedPath(home + QStringLiteral("/Mail/1.emlx")), QStringLiteral("~/Mail/1.emlx"));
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
    EXPECT_EQ(emlxRowNames(*rows), (QStringList{"[ ] Empty", "[x] Mailboxes/Work", "[x] Mailboxes/Work/Sub",
                                                "[ ] Nothing", "[x] Old"}));
    EXPECT_EQ(rows->at(2).bundlePath, v3 + QStringLiteral("/Mailboxes/Work.mbox/Sub.mbox"));

    const std::atomic<bool> aborted{true};
    EXPECT_FALSE(ZMailAppMailboxes::findMailboxes(v3, aborted));

    // The numbers order the files; nested bundles and other files stay out.
    QStringList names;
    for (const QString &path : ZMailAppMailboxes::emlxFilesAtMboxBundlePath(v3 + QStringLiteral("/Mailboxes/Work.mbox")))
        names << QFileInfo(path).fileName();
    EXPECT_EQ(names, (QStringList{"9.emlx", "10.emlx", "11.emlx", "100.emlx"}));
}

namespace {

class ZOMailImportTest : public ZIMAPRoadDovecot {
protected:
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
    openFolder(localAccount(), QStringLiteral("Mailboxes/Work"));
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
    EXPECT_EQ(log.lines(), (QStringList{"illegal message range {3, " + QString::number(emlxMail("cut").size())
                                        + "}: '" + bundle("Mailboxes/Work.mbox/Messages/11.emlx") + "'"}));

    auto work = openFolder(localAccount(), QStringLiteral("Mailboxes/Work 2"));
    EXPECT_EQ(subjectsOf(work), (QStringList{"nine", "ten", "hundred"}));
    EXPECT_TRUE(subjectsOf(openFolder(localAccount(), QStringLiteral("Mailboxes/Work"))).isEmpty());
    auto old = openFolder(localAccount(), QStringLiteral("Old"));
    EXPECT_EQ(subjectsOf(old), (QStringList{"old one", "old two"})) << "the mbox file is imported";
    for (const auto &folder : {work, old})
        for (const auto &message : folder->messages())
            EXPECT_FALSE(message->flags() && message->flags()->containsFlags(seen.get())) << message->subject().toStdString();
    QFile mbox(bundle("Old.mbox/mbox"));
    ASSERT_TRUE(mbox.open(QIODevice::ReadOnly));
    EXPECT_EQ(mbox.readAll(), mboxBefore) << "the mailbox is never written";
    auto empty = localAccount()->localStore()->folderForName(QStringLiteral("Empty"));
    EXPECT_TRUE(empty->exists());

    // The duplicate test: the paths and the parent, not the option.
    const ZOMailImportCommand one({bundle("Old.mbox")}, mailData(), root, seen, false);
    EXPECT_TRUE(one.isEqual(ZOMailImportCommand({bundle("Old.mbox")}, QStringLiteral("/elsewhere"), root, nullptr, true)));
    EXPECT_FALSE(one.isEqual(ZOMailImportCommand({bundle("Empty.mbox")}, mailData(), root, seen, false)));
}

TEST_F(ZOMailImportTest, AnImportIntoAnIMAPFolderReachesTheServer)
{
    makeAccount();
    auto command = std::make_shared<ZOMailImportCommand>(QStringList{bundle("Mailboxes/Work.mbox"), bundle("Old.mbox")},
                                                         mailData(), m_account->localStore()->defaultFolder(), nullptr,
                                                         true);
    ZLogCapture log; // the cut-off file
    const auto failure = zRunOnThread(command);
    ASSERT_FALSE(failure) << zReason(failure).toStdString();
    EXPECT_EQ(serverSubjects(QStringLiteral("Mailboxes/Work")), (QStringList{"hundred", "nine", "ten"}));
    EXPECT_EQ(serverSubjects(QStringLiteral("Old")), (QStringList{"old one", "old two"}));
}

namespace {

// Lets no job start: a search posted to its center waits until removed.
class ZImportPanelHolder : public ZObject, public ZJobCenterShouldExecuteJob {
public:
    bool jobCenterShouldExecuteJob(ZJobCenter &, const std::shared_ptr<ZJob> &, const ZJobList &) override
    {
        return false;
    }
};

} // namespace

TEST(ZImportPanelTest, ListsTheBundlesAndHandsOutTheChosenOnes)
{
    ZJobCenter::mainThreadCenter();
    ZTempDir dir;
    // As the panel resolves it.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    const QString v3 = writeMailAppData(root);
    ZImportPanel panel;
    panel.searchDirectory(root);
    EXPECT_EQ(panel.directory(), root);
    EXPECT_FALSE(panel.importButton()->isEnabled());
    EXPECT_FALSE(panel.anotherButton()->isEnabled());
    ASSERT_TRUE(zServeUntil([&] { return !panel.isSearching(); }));
    EXPECT_TRUE(panel.importButton()->isEnabled());
    EXPECT_EQ(emlxRowNames(panel.rows()), (QStringList{"[ ] Empty", "[x] Mailboxes/Work", "[x] Mailboxes/Work/Sub",
                                                       "[ ] Nothing", "[x] Old"}));
    EXPECT_EQ(panel.filenames(), (QStringList{v3 + "/Mailboxes/Work.mbox", v3 + "/Mailboxes/Work.mbox/Sub.mbox",
                                              v3 + "/Old.mbox"}));

    // The box column: a row by itself, then every row from the header.
    QAbstractItemModel *model = panel.foldersTable()->model();
    EXPECT_TRUE(model->setData(model->index(1, ZImportPanel::rowSelectedColumn), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model->setData(model->index(1, ZImportPanel::folderNameColumn), "Renamed", Qt::EditRole));
    EXPECT_EQ(panel.filenames(), (QStringList{v3 + "/Mailboxes/Work.mbox/Sub.mbox", v3 + "/Old.mbox"}));
    Q_EMIT panel.foldersTable()->horizontalHeader()->sectionClicked(ZImportPanel::rowSelectedColumn);
    EXPECT_EQ(panel.filenames().size(), 5) << "the first row was off, so every row is on";
    Q_EMIT panel.foldersTable()->horizontalHeader()->sectionClicked(ZImportPanel::rowSelectedColumn);
    EXPECT_TRUE(panel.filenames().isEmpty());

    // Read or unread only: leaving the flags is for mbox files.
    std::shared_ptr<ZFlags> flags;
    bool add = false;
    ASSERT_EQ(panel.optionPopUpButton()->count(), 2);
    EXPECT_TRUE(panel.getFlags(&flags, &add));
    EXPECT_TRUE(add && flags && flags->containsFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen).get()));
    panel.optionPopUpButton()->setCurrentIndex(1);
    EXPECT_TRUE(panel.getFlags(&flags, &add));
    EXPECT_TRUE(!add && flags && flags->containsFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen).get()));

    // Another directory: the one chosen is searched.
    panel.anotherButton()->click();
    ASSERT_TRUE(panel.openPanel());
    panel.openPanel()->setDirectory(v3 + QStringLiteral("/Mailboxes"));
    static_cast<QDialog *>(panel.openPanel())->done(QDialog::Accepted);
    EXPECT_EQ(panel.directory(), v3 + QStringLiteral("/Mailboxes"));
    ASSERT_TRUE(zServeUntil([&] { return !panel.isSearching(); }));
    EXPECT_EQ(emlxRowNames(panel.rows()), (QStringList{"[x] Work", "[x] Work/Sub"}));

    QTimer::singleShot(0, &panel, [&] {
        panel.importButton()->click(); // disabled while searching
        EXPECT_TRUE(zServeUntil([&] { return !panel.isSearching(); }));
        panel.importButton()->click();
    });
    EXPECT_TRUE(panel.runModalForDirectory(v3 + QStringLiteral("/Mailboxes")));
    EXPECT_FALSE(panel.isVisible());
}

TEST(ZImportPanelTest, CancelStopsTheSearchAndShowsNothing)
{
    ZJobCenter::mainThreadCenter();
    ZTempDir dir;
    writeMailAppData(dir.path());
    const auto center = ZJobCenter::create();
    const auto holder = std::make_shared<ZImportPanelHolder>();
    center->setDelegate(holder);
    {
        ZImportPanel panel;
        panel.setJobCenter(center);
        QTimer::singleShot(0, &panel, [&] {
            EXPECT_TRUE(center->hasWaitingJobs()) << "the search is a job of the center";
            panel.cancelButton()->click();
        });
        EXPECT_FALSE(panel.runModalForDirectory(dir.path()));
        EXPECT_FALSE(center->hasWaitingJobs());
        zServeFor(50);
        EXPECT_TRUE(panel.rows().isEmpty());
        EXPECT_FALSE(panel.isSearching());
    }
    center->shutdown();
}
