// The subscription panel offscreen against the private Dovecot: the tree it
// loads, check boxes that send only real changes, and a close while it
// loads, which leaves no job running.
#include "ZIMAPRoadTestSupport.h"

#include <QDir>
#include <QHeaderView>
#include <QPushButton>

#include "Ostrel/accountcommands/imap/ZIMAPFolderCommands.h"
#include "Ostrel/mainwindow/panels/ZIMAPSubscribePanel.h"
#include "Ostrel/mainwindow/panels/ZIMAPSubscriptionTree.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZBasic/jobs/ZJobCenter.h"

namespace {

// Each test begins with an account that has the folders Work and Play on the server, of which the
// fixture subscribes just Work, so there is one box to find on and one to turn on.
class ZIMAPSubscribePanelTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        makeAccount();
        // zRunOnThread hands back the exception the command ended with, so an empty result means
        // it went through. The folders must exist before the subscribe command names one of them.
        for (const char *name : {"Work", "Play"})
            ASSERT_FALSE(zRunOnThread(std::make_shared<ZIMAPCreateFolderCommand>(m_account, QString(), name)));
        ASSERT_FALSE(zRunOnThread(std::make_shared<ZIMAPSubscribeCommand>(m_account, QStringLiteral("Work"), true)));
    }
    // Asks the server through the reader and not through the panel, so a change the panel merely
    // shows is not taken for one it sent. Sorted, because the comparisons are of whole lists.
    QStringList subscribedOnServer()
    {
        QStringList names;
        for (const auto &folder : reader()->defaultFolder()->subscribedFoldersWithPattern(QStringLiteral("*")))
            names << folder->fullName();
        names.sort();
        return names;
    }
    // The index of a folder's check box in the panel's outline.
    static QModelIndex checkBoxOf(ZIMAPSubscribePanel &panel, const QString &name)
    {
        // Looks just one level down, at the direct children of the account's row, which is enough
        // for Work and Play. An unknown name gives an invalid index, so callers assert isValid()
        // before using it.
        QAbstractItemModel *model = panel.outlineView()->model();
        const QModelIndex root = model->index(0, 0);
        for (int row = 0; row < model->rowCount(root); ++row)
            if (model->index(row, 0, root).data().toString() == name)
                return model->index(row, ZIMAPSubscribePanel::subscribeColumn, root);
        return {};
    }
    static bool noJobRunning() { return !ZJobCenter::defaultCenter()->hasRunningJobs(); }
};

} // namespace

TEST_F(ZIMAPSubscribePanelTest, SendsOnlyTheChangesTheUserMade)
{
    const QStringList before = subscribedOnServer();
    ZIMAPSubscribePanel panel;
    panel.loadForAccount(m_account);
    EXPECT_FALSE(panel.OKButton()->isEnabled());
    ASSERT_TRUE(zServeUntil([&] { return !panel.isRunning(); }, 20000));
    ASSERT_TRUE(panel.OKButton()->isEnabled());
    EXPECT_EQ(panel.statusText(), QStringLiteral("Choose folders to subscribe to:"));

    QAbstractItemModel *model = panel.outlineView()->model();
    const QModelIndex root = model->index(0, 0);
    EXPECT_EQ(root.data().toString(), QStringLiteral("Road"));
    ASSERT_GT(model->rowCount(root), 2);
    EXPECT_EQ(model->index(0, 0, root).data().toString(), m_account->displayNameForFolderNamed("INBOX"))
        << "the Inbox comes first";
    EXPECT_FALSE(model->flags(model->index(0, ZIMAPSubscribePanel::subscribeColumn)) & Qt::ItemIsUserCheckable)
        << "the account's row has no box";

    // Twice on Work: back where the server is, nothing to send.
    const QModelIndex work = checkBoxOf(panel, QStringLiteral("Work"));
    ASSERT_TRUE(work.isValid());
    EXPECT_EQ(work.data(Qt::CheckStateRole).toInt(), Qt::Checked);
    EXPECT_TRUE(model->setData(work, Qt::Unchecked, Qt::CheckStateRole));
    EXPECT_TRUE(model->setData(work, Qt::Checked, Qt::CheckStateRole));
    // The two edits above were both accepted, yet they cancel out: changes() reports where a box
    // differs from the server's state. The server's list checked at the end could not show a
    // needless resubscribe of Work.
    EXPECT_TRUE(ZIMAPSubscriptionTree::changes(std::static_pointer_cast<ZIMAPSubscriptionNode>(panel.rootNode()))
                    .isEmpty());
    // Once on Play.
    const QModelIndex play = checkBoxOf(panel, QStringLiteral("Play"));
    ASSERT_TRUE(play.isValid());
    EXPECT_TRUE(model->setData(play, Qt::Checked, Qt::CheckStateRole));
    EXPECT_FALSE(panel.outlineView()->accessibleName().isEmpty());
    const QString grabs = qEnvironmentVariable("OSTREL_GRAB_DIR");
    if (!grabs.isEmpty()) {
        panel.show();
        EXPECT_TRUE(panel.grab().save(QDir(grabs).filePath(QStringLiteral("subscribe-panel.png"))));
    }

    panel.OKButtonClicked();
    // No events are served between the click and this line, so the panel is still at work and
    // setData() refuses the edit. Play has to stay checked for the comparison below.
    EXPECT_FALSE(model->setData(play, Qt::Unchecked, Qt::CheckStateRole)) << "no edits while it works";
    ASSERT_TRUE(zServeUntil([&] { return !panel.isRunning(); }, 20000));
    // Even after a successful send the panel closes with abortedCode, so this code does not tell
    // whether changes were made.
    EXPECT_EQ(panel.result(), ZIMAPSubscribePanel::abortedCode);
    QStringList expected = before;
    expected << QStringLiteral("Play");
    expected.sort();
    EXPECT_EQ(subscribedOnServer(), expected);
}

TEST_F(ZIMAPSubscribePanelTest, ClosingWhileLoadingLeavesNoJobRunning)
{
    ZIMAPSubscribePanel panel;
    panel.show();
    panel.loadForAccount(m_account);
    // If the load were already over, reject() would be closing an idle panel and the test would
    // prove nothing.
    ASSERT_TRUE(panel.isRunning());
    panel.reject();
    EXPECT_FALSE(panel.isVisible());
    EXPECT_EQ(panel.result(), ZIMAPSubscribePanel::abortedCode);
    EXPECT_TRUE(zServeUntil(&noJobRunning, 20000));
    // A report the aborted listing posted finds the panel closed and
    // changes nothing.
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(panel.rootNode());
}
