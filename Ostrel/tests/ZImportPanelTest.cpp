// The panel of the mail-application import: the rows of a search, the
// chosen bundles, the import option, another directory, and a cancel that
// stops the search.
#include "ZMailAppTestSupport.h"

#include <QComboBox>
#include <QFileDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QTimer>

#include "Ostrel/mainwindow/panels/ZImportPanel.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"
#include "ZMessage/mime/ZFlags.h"

namespace {

// Lets no job start: a search posted to its center waits until removed.
class ZImportPanelHolder : public ZObject, public ZJobCenterShouldExecuteJob {
public:
    // A refusal leaves the job in the waiting queue, so the search posted in the cancel test
    // cannot finish before the cancel button is clicked.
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
    // A row's box is shown as [x] or [ ]: after the search Empty and Nothing are off, and
    // filenames() gives the paths of the three rows that are on, in row order.
    EXPECT_EQ(emlxRowNames(panel.rows()), (QStringList{"[ ] Empty", "[x] Mailboxes/Work", "[x] Mailboxes/Work/Sub",
                                                       "[ ] Nothing", "[x] Old"}));
    EXPECT_EQ(panel.filenames(), (QStringList{v3 + "/Mailboxes/Work.mbox", v3 + "/Mailboxes/Work.mbox/Sub.mbox",
                                              v3 + "/Old.mbox"}));

    // The box column: a row by itself, then every row from the header.
    QAbstractItemModel *model = panel.foldersTable()->model();
    // Row 1 is Mailboxes/Work. Turning it off leaves Mailboxes/Work/Sub on, so a box does not
    // carry over to nested folders.
    EXPECT_TRUE(model->setData(model->index(1, ZImportPanel::rowSelectedColumn), Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_FALSE(model->setData(model->index(1, ZImportPanel::folderNameColumn), "Renamed", Qt::EditRole));
    EXPECT_EQ(panel.filenames(), (QStringList{v3 + "/Mailboxes/Work.mbox/Sub.mbox", v3 + "/Old.mbox"}));
    // The header gives every row the opposite of the first row's state. The first row, Empty, is
    // off, so this click turns all 5 on; at the next one it is on, and all go off.
    Q_EMIT panel.foldersTable()->horizontalHeader()->sectionClicked(ZImportPanel::rowSelectedColumn);
    EXPECT_EQ(panel.filenames().size(), 5) << "the first row was off, so every row is on";
    Q_EMIT panel.foldersTable()->horizontalHeader()->sectionClicked(ZImportPanel::rowSelectedColumn);
    EXPECT_TRUE(panel.filenames().isEmpty());

    // Read or unread only: leaving the flags is for mbox files.
    std::shared_ptr<ZFlags> flags;
    bool add = false;
    ASSERT_EQ(panel.optionPopUpButton()->count(), 2);
    // Both options hand out the Seen flag and differ in add: true for the first, which marks
    // messages read, false for the second, which marks them unread.
    EXPECT_TRUE(panel.getFlags(&flags, &add));
    EXPECT_TRUE(add && flags && flags->containsFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen).get()));
    panel.optionPopUpButton()->setCurrentIndex(1);
    EXPECT_TRUE(panel.getFlags(&flags, &add));
    EXPECT_TRUE(!add && flags && flags->containsFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen).get()));

    // Another directory: the one chosen is searched.
    panel.anotherButton()->click();
    ASSERT_TRUE(panel.openPanel());
    panel.openPanel()->setDirectory(v3 + QStringLiteral("/Mailboxes"));
    // QFileDialog makes done() protected, so the call goes through QDialog, where it is public;
    // being virtual, it still runs the file dialog's own version.
    static_cast<QDialog *>(panel.openPanel())->done(QDialog::Accepted);
    EXPECT_EQ(panel.directory(), v3 + QStringLiteral("/Mailboxes"));
    ASSERT_TRUE(zServeUntil([&] { return !panel.isSearching(); }));
    EXPECT_EQ(emlxRowNames(panel.rows()), (QStringList{"[x] Work", "[x] Work/Sub"}));

    // runModalForDirectory() blocks until the panel closes, so the clicks are queued beforehand
    // and run inside its event loop. The first click meets a disabled button and does nothing; the
    // second, after the search, makes the call return true.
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
        // The inner scope destroys the panel before its center is shut down.
        ZImportPanel panel;
        panel.setJobCenter(center);
        QTimer::singleShot(0, &panel, [&] {
            EXPECT_TRUE(center->hasWaitingJobs()) << "the search is a job of the center";
            panel.cancelButton()->click();
        });
        EXPECT_FALSE(panel.runModalForDirectory(dir.path()));
        EXPECT_FALSE(center->hasWaitingJobs());
        // Serves events a little longer, so that a late result of the search would show up as
        // rows.
        zServeFor(50);
        EXPECT_TRUE(panel.rows().isEmpty());
        EXPECT_FALSE(panel.isSearching());
    }
    center->shutdown();
}
