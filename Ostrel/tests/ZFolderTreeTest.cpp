// The folder pane: rows in the stored order (and garbled orders ignored),
// the outline following folders created, renamed and deleted from any
// thread without jumping around, the subfolder updates posted when rows of
// an online IMAP account open and a folder made on the server arriving
// through one, a burst of creations as one change of the model, the unread
// emphasis as drawn, what a screen reader hears, stored rows that no longer
// exist, a renamed account and one whose folder cannot be opened. Real
// local and mirror stores in the test's data folder, the private Dovecot;
// the outline in an offscreen window.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/imap/ZIMAPUpdateSubfoldersCommand.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Platform/core/ZNotificationQueue.h"
#include "ZAppKit/tests/ZAccessibilityRecorder.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZOutlineViewExtensions.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZMessage/store/ZStore.h"
#include "ZTestCommands.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QVBoxLayout>

namespace {

// Passed to ZAppController::create in SetUp so that creating the application builds no documents,
// accounts, rules, notice folders or window. The tests make the accounts and the pane themselves,
// and showNewMainWindow answers null.
class ZTreePieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

// Records the subfolder updates the tree asks for; their work does nothing,
// unless they are to be the real updates.
class ZUpdateRecorder : public ZAccountCommandFactory {
public:
    // One entry for each request, written "account: folder". A request for the account's top level
    // has an empty folder name, so it reads "Road: " with the space kept. The entry is added
    // before the choice between real and idle command, so both kinds are counted.
    QStringList made;
    std::function<void(const QString &folderName)> work;
    // Read anew at each request, so a test can switch it after SetUp, as long as it does so before
    // the tree asks for its first update.
    bool real = false;

    std::shared_ptr<ZCommand> updateSubfoldersCommand(const std::shared_ptr<ZIMAPAccount> &account,
                                                      const QString &folderName) override
    {
        made << account->name() + QStringLiteral(": ") + folderName;
        if (real)
            return std::make_shared<ZIMAPUpdateSubfoldersCommand>(account, folderName);
        auto command = zTcCommand<ZIMAPUpdateSubfoldersCommand>(std::static_pointer_cast<ZObject>(account), folderName);
        command->work.setBlocks(false);
        if (work)
            command->work.setStep([this, folderName] { work(folderName); });
        return command;
    }
    // The remaining requests give no command and leave no entry, so they cannot disturb a
    // comparison with the recorded list.
    std::shared_ptr<ZCommand> sendMessagesCommand(const std::shared_ptr<ZMailAccount> &,
                                                  const QList<std::shared_ptr<ZMessage>> &) override
    {
        return nullptr;
    }
    std::shared_ptr<ZCommand> sendQueuedMessagesCommand(const std::shared_ptr<ZMailAccount> &) override
    {
        return nullptr;
    }
    std::shared_ptr<ZCommand> checkMailCommand(const std::shared_ptr<ZMailAccount> &) override { return nullptr; }
    std::shared_ptr<ZCommand> synchronizeCommand(const std::shared_ptr<ZMailAccount> &) override { return nullptr; }
    std::shared_ptr<ZCommand> updateRemoteCommand(const std::shared_ptr<ZMailAccount> &) override { return nullptr; }
    std::shared_ptr<ZCommand> emptyTrashCommand(const std::shared_ptr<ZAccount> &) override { return nullptr; }
};

// Most helpers go through m_controller, so a test calls showTree before it uses indexOf, expand,
// rows, childNames or select, and calls it once, since TearDown deletes a single window. Folders
// may be made before or after that. Changes made on other threads show up in the tree while the
// main loop is served.
class ZFolderTreeTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        // The base comes first. The recorder is then installed as the shared factory before a test
        // can build a tree, so the updates the tree asks for end up in its list.
        ZIMAPRoadDovecot::SetUp();
        m_application = ZAppController::create(std::make_shared<ZTreePieces>());
        m_factory = std::make_shared<ZUpdateRecorder>();
        ZAccountCommandFactory::setSharedFactory(m_factory);
    }
    void TearDown() override
    {
        // The order matters. The tester goes before the controller whose model it checks, as it
        // would be fatal about anything odd seen while that model is taken apart. The controller
        // goes before the window, which owns the outline through its layout. Deleting a null
        // window does nothing, for a test that never showed a tree.
        m_tester.reset();
        m_controller.reset();
        delete m_window;
        // Waiting jobs are dropped first so that none starts while the running ones finish. The
        // main loop is served during that wait, and queued notifications are flushed while the
        // application controller still exists. The factory is withdrawn once no running job is
        // left.
        ZJobCenter::defaultCenter()->removeAllWaitingJobs();
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); });
        ZNotificationQueue::defaultQueue().flush();
        ZAccountCommandFactory::setSharedFactory(nullptr);
        m_application.reset();
        ZIMAPRoadDovecot::TearDown();
    }

    // Folders of the account's local store, made with their parents.
    void makeFolders(const std::shared_ptr<ZAccount> &account, const QStringList &names)
    {
        // A folder that exists is skipped, so calls may repeat names. Both flags are given because
        // the same folder may hold messages and be the parent of a later name. The tests call this
        // on the main thread and from command threads alike.
        for (const QString &name : names) {
            const auto folder = account->localStore()->folderForName(name);
            if (!folder->exists()) {
                EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders)) << name.toStdString();
            }
        }
    }

    // The pane over the accounts, shown in a window, the model checked.
    ZFolderTreeController &showTree(const QList<std::shared_ptr<ZAccount>> &accounts)
    {
        // The tester is attached to the still empty model, so the arrival of the accounts is
        // checked as well. In fatal mode a broken model ends the run at the faulty change instead
        // of failing a later expectation. The returned reference is good until TearDown resets the
        // controller.
        m_controller = std::make_unique<ZFolderTreeController>();
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_controller->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_controller->folderTree());
        m_window->resize(240, 360);
        m_controller->setAccounts(accounts);
        m_window->show();
        return *m_controller;
    }

    // Identifiers are paths that begin with the account's name, such as "Local/Work/Projects", the
    // same form in which rows are stored in the defaults. An identifier without a row gives an
    // invalid index, which the tests use to see that a row is gone. The index is looked up on each
    // call because rows move.
    QModelIndex indexOf(const QString &identifier) const
    {
        return m_controller->model()->outlineViewItemForPersistentObject(m_controller->folderTree(), identifier);
    }
    void expand(const QString &identifier) { m_controller->folderTree()->expand(indexOf(identifier)); }
    // A missing row counts as closed, so a wait can poll for a row that has not been created yet.
    bool isExpanded(const QString &identifier) const
    {
        const QModelIndex index = indexOf(identifier);
        return index.isValid() && m_controller->folderTree()->isExpanded(index);
    }
    // The rows the outline shows, indented by level, with their text.
    QStringList rows() const
    {
        QStringList shown;
        ZOutlineView *tree = m_controller->folderTree();
        // The lambda gets itself as an argument because it cannot name itself. It goes below open
        // rows and leaves closed ones alone, indenting two spaces for each level: "Local", then "
        // Archive", then "    0000".
        const auto walk = [&](const QModelIndex &parent, int level, const auto &self) -> void {
            for (int row = 0; row < tree->model()->rowCount(parent); ++row) {
                const QModelIndex at = tree->model()->index(row, 0, parent);
                shown << QString(level * 2, u' ') + at.data().toString();
                if (tree->isExpanded(at))
                    self(at, level + 1, self);
            }
        };
        walk(QModelIndex(), 0, walk);
        return shown;
    }
    // Unlike rows(), this also lists the children of a closed row and does not open it. Children
    // are loaded on demand, hence the fetch before counting. With an identifier that has no row
    // the parent is invalid, and the result is the account rows instead of an empty list.
    QStringList childNames(const QString &identifier)
    {
        QStringList names;
        const auto model = m_controller->model();
        const QModelIndex parent = indexOf(identifier);
        if (model->canFetchMore(parent))
            model->fetchMore(parent);
        for (int row = 0; row < model->rowCount(parent); ++row)
            names << model->index(row, 0, parent).data().toString();
        return names;
    }
    // Replaces the whole selection but leaves the current index as it is, since select() on a
    // selection model does not move it.
    void select(const QString &identifier)
    {
        m_controller->folderTree()->selectionModel()->select(
            indexOf(identifier), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // Lets the tree apply what the stores reported.
    void settle() { zServeFor(200); }

    // A folder made on the server by a connection of its own.
    void makeServerFolder(const QString &name)
    {
        // Going through reader() instead of the tree's account leaves the mirror unaware of the
        // new folder, so it has no row until an update of the subfolders runs.
        auto folder = std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(name));
        QString error;
        EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages | ZFolder::HoldsFolders, &error))
            << error.toStdString();
    }
    // The mirror brought up to the server's folder list, as a job would.
    void updateSubfolders()
    {
        // The empty name stands for the account's top level, so the whole list is covered.
        // zRunOnThread hands back whatever the command raised, and null means it ended well.
        auto command = std::make_shared<ZIMAPUpdateSubfoldersCommand>(m_account, QString(""));
        command->setRaisesUserAbortException(true);
        const auto failure = zRunOnThread(command);
        EXPECT_FALSE(failure) << zReason(failure).toStdString();
    }

    std::shared_ptr<ZAppController> m_application;
    std::shared_ptr<ZUpdateRecorder> m_factory;
    std::unique_ptr<ZFolderTreeController> m_controller;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Owned by the fixture and deleted in TearDown. It stays null until showTree runs.
    QWidget *m_window = nullptr;
};

} // namespace

// Each case gets a parent of its own, Box0 to Box4, whose order is stored before the tree exists.
// One tree then shows all of them, and for each box both the rows and the order left in the store
// are compared.
TEST_F(ZFolderTreeTest, RowsFollowTheStoredOrderAndIgnoreGarbledOnes)
{
    struct Case {
        const char *name;
        QVariant stored; // invalid: none stored
        QStringList shown;
        // What the store holds after the rows were listed. The tree writes the completed order
        // back, so the two names of the first case become four, and garbled or outdated values are
        // replaced by the names that exist.
        QStringList storedAfter;
    };
    // By name without regard to case. A plain comparison of characters would put "alpha" last,
    // after the capitals.
    const QStringList sorted{"alpha", "Inbox", "Sent", "Zeta"};
    // In the third case the second "Zeta" is dropped, "Zeta" and "Sent" keep their places, and
    // "alpha" and "Inbox" follow by name. In the last one a single number spoils the list as a
    // whole: "Sent" is a good name in it, yet does not come first.
    const Case cases[] = {
        {"listed names first, the rest by name", QStringList{"Inbox", "Sent"},
         {"Inbox", "Sent", "alpha", "Zeta"}, {"Inbox", "Sent", "alpha", "Zeta"}},
        {"a text instead of a list", QStringLiteral("Inbox"), sorted, sorted},
        {"a name twice", QStringList{"Zeta", "Zeta", "Sent"}, {"Zeta", "Sent", "alpha", "Inbox"},
         {"Zeta", "Sent", "alpha", "Inbox"}},
        {"no name that exists", QStringList{"Gone", "Away"}, sorted, sorted},
        {"numbers in the list", QVariantList{1, QStringLiteral("Sent")}, sorted, sorted},
    };
    const auto local = localAccount();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The loop variable is a reference into the array, so subtracting the array's start gives
        // the case's position. The second loop relies on the same sum to find the same box.
        const QString box = QStringLiteral("Box%1").arg(&c - cases);
        makeFolders(local, {box});
        // Created out of alphabetical order, so rows that merely kept the order of creation would
        // fail the cases that expect sorting.
        for (const char *child : {"Zeta", "Sent", "alpha", "Inbox"})
            makeFolders(local, {box + u'/' + QLatin1String(child)});
        const auto property = local->localStore()->folderForName(box)->property();
        property->setProperty(c.stored, ostrel::folderkeys::childrenOrder);
        property->synchronize();
    }
    showTree({local});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString box = QStringLiteral("Local/Box%1").arg(&c - cases);
        // The rows are listed before the store is read, so the comparison below sees the order as
        // the tree left it.
        EXPECT_EQ(childNames(box), c.shown);
        const auto property =
            local->localStore()->folderForName(QStringLiteral("Box%1").arg(&c - cases))->property();
        EXPECT_EQ(ostrel::childrenOrder(*property).value_or(QStringList{"none"}), c.storedAfter);
    }
}

// Four changes run one after the other on the same tree, each from a command thread: a folder made
// by the user, one made by a synchronization, a rename and a delete. Each step starts from the
// open and closed rows the previous one left.
TEST_F(ZFolderTreeTest, CreatedAndRenamedFoldersKeepWhatTheUserSees)
{
    const auto local = localAccount();
    makeFolders(local, {"Work", "Work/Projects", "Work/Projects/Old", "Home"});
    ZFolderTreeController &controller = showTree({local});
    expand("Local");
    // Were Work already open, the expansion checked further down would prove nothing.
    ASSERT_FALSE(isExpanded("Local/Work"));

    // Made by the user's own New Folder: the path to it opens.
    EXPECT_FALSE(zRunOnThread([&](ZCommand &) {
        // The controller recognizes the user's own action by the thread it happens on. The id is
        // therefore taken inside the function, on the command's thread, and the registration spans
        // just the creation. The synchronization below makes its folder the same way but without
        // registering, and that is the whole difference between the two.
        controller.addWorkingThread(std::this_thread::get_id());
        makeFolders(local, {"Work/Projects/Mine"});
        controller.removeWorkingThread(std::this_thread::get_id());
    }));
    // The store reports from the command's thread and the tree follows once the main loop runs, so
    // the result is polled. If the time runs out, the expectations below report it.
    zServeUntil([&] { return isExpanded("Local/Work/Projects"); }, 5000);
    EXPECT_TRUE(isExpanded("Local/Work"));
    EXPECT_TRUE(isExpanded("Local/Work/Projects"));
    EXPECT_TRUE(indexOf("Local/Work/Projects/Mine").isValid());

    // The same kind of folder made by a synchronization opens nothing.
    EXPECT_FALSE(zRunOnThread([&](ZCommand &) { makeFolders(local, {"Home/Synced"}); }));
    // The creation reaches the tree with the main loop's next batch, later on a busy machine.
    zServeUntil([&] { return childNames("Local/Home") == QStringList{"Synced"}; }, 5000);
    // The wait above ends as soon as the child is there. A row opened by mistake might open a
    // moment later, so the tree gets extra time before the row is found closed.
    settle();
    EXPECT_FALSE(isExpanded("Local/Home"));
    EXPECT_EQ(childNames("Local/Home"), QStringList{"Synced"});

    // Renaming an open folder whose subfolder is open keeps both open, and
    // the selection with it.
    expand("Local/Work/Projects/Old");
    settle();
    controller.folderTree()->selectionModel()->select(indexOf("Local/Work/Projects"),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    ASSERT_TRUE(controller.selectedItem());
    const auto projects = local->localStore()->folderForName(QStringLiteral("Work/Projects"));
    EXPECT_FALSE(zRunOnThread([&](ZCommand &) {
        EXPECT_TRUE(projects->renameTo(local->localStore()->folderForName(QStringLiteral("Work/Plans"))));
    }));
    zServeUntil([&] { return indexOf("Local/Work/Plans").isValid(); }, 5000);
    settle();
    EXPECT_FALSE(indexOf("Local/Work/Projects").isValid());
    EXPECT_TRUE(isExpanded("Local/Work/Plans"));
    // Old has no subfolders, so the outline may have nothing to keep open there. Either answer is
    // accepted, as long as a row with children did not close.
    EXPECT_TRUE(isExpanded("Local/Work/Plans/Old") || !m_controller->model()->hasChildren(indexOf("Local/Work/Plans/Old")));
    // The selection moved with the folder: the item selected as "Local/Work/Projects" now answers
    // with the new path, without being selected again.
    ASSERT_TRUE(controller.selectedItem());
    EXPECT_EQ(controller.selectedItem()->identifier().toString(), QStringLiteral("Local/Work/Plans"));

    // A delete of a folder inside a closed row leaves the row closed.
    m_controller->folderTree()->collapse(indexOf("Local/Home"));
    EXPECT_FALSE(zRunOnThread([&](ZCommand &) {
        EXPECT_TRUE(local->localStore()->folderForName(QStringLiteral("Home/Synced"))->deleteFolder(true));
    }));
    zServeUntil([&] { return childNames("Local/Home").isEmpty(); }, 5000);
    settle();
    EXPECT_FALSE(isExpanded("Local/Home"));
    EXPECT_TRUE(childNames("Local/Home").isEmpty());
}

// Rows opened in one go are gathered until the loop is idle, and a folder below another opened one
// needs no update of its own. Three openings, Road, Lists and Qt, thus end as one request for
// Road, the outermost.
TEST_F(ZFolderTreeTest, OpeningRowsOfAnOnlineIMAPAccountPostsOneUpdatePerIdlePass)
{
    const auto imap = makeAccount(true);
    mirror(QStringLiteral("INBOX"));
    mirror(QStringLiteral("Lists"));
    mirror(QStringLiteral("Lists/Qt"));
    mirror(QStringLiteral("Lists/Qt/Dev"));
    showTree({imap});
    expand("Road");
    expand("Road/Lists");
    expand("Road/Lists/Qt"); // before the loop is idle: covered by Lists
    // The loop has not been served since the rows opened, so a request seen here would have been
    // posted straight from the opening.
    EXPECT_TRUE(m_factory->made.isEmpty()) << "nothing before the loop is idle";
    zServeUntil([&] { return !m_factory->made.isEmpty(); }, 2000);
    // The wait ends at the first request. The extra time lets a second one show itself, if there
    // were one, before the list is compared.
    zServeFor(50);
    EXPECT_EQ(m_factory->made, (QStringList{"Road: "}));

    m_factory->made.clear();
    // Reopening this single row has no opened parent in the same pass to cover it, so the request
    // names the folder Lists.
    m_controller->folderTree()->collapse(indexOf("Road/Lists"));
    expand("Road/Lists");
    zServeUntil([&] { return !m_factory->made.isEmpty(); }, 2000);
    zServeFor(50);
    EXPECT_EQ(m_factory->made, QStringList{"Road: Lists"});

    // Offline: no update; nor for rows the tree opens itself.
    m_factory->made.clear();
    goOffline();
    m_controller->folderTree()->collapse(indexOf("Road/Lists"));
    expand("Road/Lists");
    m_controller->restoreExpandedItems();
    // There is no event to wait for when nothing should happen, so the loop simply runs for a
    // while.
    zServeFor(100);
    EXPECT_TRUE(m_factory->made.isEmpty()) << m_factory->made.join(u',').toStdString();
}

TEST_F(ZFolderTreeTest, AFolderMadeOnTheServerAppearsInItsPlaceAfterTheNextUpdate)
{
    makeAccount(true);
    for (const char *name : {"Alpha", "Delta", "Delta/Sub"})
        makeServerFolder(QLatin1String(name));
    // The mirror learns the first three folders here. Charlie and Bravo are made afterwards and
    // are known to the server alone until the tree's own update runs.
    updateSubfolders();
    makeServerFolder(QStringLiteral("Charlie"));
    // Made after Charlie on purpose: the rows are expected by name, Bravo first, which the order
    // of creation could not produce.
    makeServerFolder(QStringLiteral("Bravo"));
    // Set before a row opens, so the update posted for Road does its real work against the server.
    m_factory->real = true;
    ZFolderTreeController &controller = showTree({m_account});
    expand("Road"); // the user's: its update runs when the loop is idle
    expand("Road/Delta");
    select("Road/Delta");
    // Taken before the loop is served, so the posted update cannot have changed the rows yet. Road
    // is the one account shown, which is why its new children can simply be added at the end of
    // this list, below the open Delta and its Sub.
    QStringList expected = rows();
    ASSERT_TRUE(expected.contains(QStringLiteral("    Sub"))) << expected.join(u',').toStdString();
    ASSERT_FALSE(expected.contains(QStringLiteral("  Charlie")));
    // The stored order lists every row shown; new names come after them,
    // by name, so no row moves.
    expected << QStringLiteral("  Bravo") << QStringLiteral("  Charlie");

    EXPECT_TRUE(zServeUntil([&] { return rows().contains(QStringLiteral("  Charlie")); }, 20000));
    settle();
    EXPECT_EQ(rows(), expected);
    // Road covers Delta, so there was one request, and the rows which that update brought in did
    // not cause another.
    EXPECT_EQ(m_factory->made, QStringList{"Road: "});
    ASSERT_TRUE(controller.selectedItem());
    EXPECT_EQ(controller.selectedItem()->identifier().toString(), QStringLiteral("Road/Delta"));
}

// The folders are created one by one on another thread, but the tree gathers what the store
// reports. Two hundred creations must reach the views as a single insertion, not as two hundred.
TEST_F(ZFolderTreeTest, ABurstOfCreationsIsOneChangeOfTheModel)
{
    const auto local = localAccount();
    makeFolders(local, {"Archive", "Other"});
    showTree({local});
    expand("Local");
    expand("Local/Archive");
    constexpr int burst = 200;
    // Created after the rows were opened, so the insertions that came with loading them are not
    // counted.
    QSignalSpy inserted(m_controller->model(), &QAbstractItemModel::rowsInserted);
    EXPECT_FALSE(zRunOnThread([&](ZCommand &) {
        // Padded to four digits, "0000" to "0199", so the order by name equals the order of
        // creation and the first child is known.
        for (int i = 0; i < burst; ++i)
            makeFolders(local, {QStringLiteral("Archive/%1").arg(i, 4, 10, QLatin1Char('0'))});
    }));
    zServeUntil([&] { return m_controller->model()->rowCount(indexOf("Local/Archive")) == burst; }, 20000);
    EXPECT_EQ(m_controller->model()->rowCount(indexOf("Local/Archive")), burst);
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(childNames("Local/Archive").first(), QStringLiteral("0000"));
    const QStringList shown = rows();
    // One row for Local, three for Trash, Archive and Other, and 200 for the burst: 204 in all.
    ASSERT_EQ(shown.size(), 1 + 3 + burst); // the Trash of a local account comes first
    EXPECT_EQ(shown.mid(1, 3), (QStringList{"  Trash", "  Archive", "    0000"}));
    EXPECT_EQ(shown.last(), QStringLiteral("  Other"));
}

TEST_F(ZFolderTreeTest, UnreadMailIsDrawnAndSpokenAndStoredRowsMayBeGone)
{
    const auto local = localAccount();
    makeFolders(local, {"INBOX", "Old"});
    auto inbox = openFolder(local, QStringLiteral("INBOX"),
                            messagesOf({messageBytes("one"), messageBytes("two")}));
    // Of the three stored entries one names an existing row. "Gone/Folder" has no account behind
    // it and 7 is no text, and both must be passed over without spoiling the restoring of
    // "Local/Old".
    defaults().setObject(QVariantList{"Local/Old", "Gone/Folder", 7}, ZFolderTreeController::selectedItemsKey());
    ZFolderTreeController &controller = showTree({local});
    expand("Local");
    controller.restoreSelectedItems();
    ASSERT_EQ(controller.selectedItems().size(), 1);
    EXPECT_EQ(controller.selectedItem()->identifier().toString(), QStringLiteral("Local/Old"));

    // What a screen reader hears, and an account row drawn bold.
    {
        ZAccessibilityRecorder recorder;
        const QModelIndex row = indexOf("Local/INBOX");
        EXPECT_EQ(row.data(Qt::AccessibleTextRole).toString(), QStringLiteral("INBOX, 2 unread"));
        EXPECT_EQ(row.data().toString(), QStringLiteral("INBOX (2)"));
        QAccessibleInterface *tree = QAccessible::queryAccessibleInterface(controller.folderTree());
        ASSERT_TRUE(tree);
        EXPECT_FALSE(tree->text(QAccessible::Name).isEmpty());
    }
    // Measured once and used for both pictures, so they cover the same area and can be compared
    // pixel by pixel.
    const QRect accountRow = controller.folderTree()->visualRect(indexOf("Local"));
    const auto grabRow = [&] {
        // Clearing the current row without touching the selection puts both pictures in the same
        // state, so a difference comes from the unread count.
        controller.folderTree()->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
        return controller.folderTree()->viewport()->grab(accountRow).toImage();
    };
    // Inside the row's edges, where the outline may draw its focus frame.
    const int iconEnd = 3 + 16;
    // Cuts either the icon, 16 pixels wide from x = 3, or the text from x = 22 up to 3 pixels
    // before the right edge. With an image 240 wide the text part is 240 - 19 - 6 = 215 pixels, x
    // = 22 to 236. Two pixels are left off at top and bottom.
    const auto part = [&](const QImage &image, bool icon) {
        return icon ? image.copy(3, 2, 16, image.height() - 4)
                    : image.copy(iconEnd + 3, 2, image.width() - iconEnd - 6, image.height() - 4);
    };
    // Has to be taken while the two messages are still unread, as the emphasis disappears with the
    // flags set next.
    const QImage bold = grabRow();
    inbox->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Seen), inbox->messages());
    zServeUntil([&] { return indexOf("Local/INBOX").data().toString() == QStringLiteral("INBOX"); }, 2000);
    settle();
    const QImage plain = grabRow();
    EXPECT_NE(part(bold, false), part(plain, false)) << "the account's text is no longer bold";
    EXPECT_EQ(part(bold, true), part(plain, true)) << "its icon stays";
    // The pictures show that the text changed, not in which direction. The font role settles that
    // the later one is the plain one.
    EXPECT_FALSE(indexOf("Local").data(Qt::FontRole).value<QFont>().bold());
}

TEST_F(ZFolderTreeTest, ARenamedAccountKeepsItsPlaceAndItsStoredRows)
{
    const auto local = localAccount();
    makeFolders(local, {"Work", "Work/Projects"});
    // A second account makes a move visible: sorted by name, Zulu would land below Spare, while
    // Local stands above it.
    const auto spare = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Spare")}});
    ZAccountManager::sharedAccountManager()->addAccount(spare);
    ZFolderTreeController &controller = showTree({local, spare});
    // Switched on before rows are opened and selected, so that those actions are what fills the
    // stored lists.
    controller.setAutosaveExpandedItems(true);
    controller.setAutosaveSelectedItems(true);
    expand("Local");
    expand("Local/Work");
    select("Local/Work");
    // The outline writes its selection once changes pause.
    ASSERT_TRUE(zServeUntil(
        [&] { return defaults().arrayForKey(ZFolderTreeController::selectedItemsKey()) == QVariantList{"Local/Work"}; },
        5000));
    QStringList expected = rows();
    ASSERT_EQ(expected.first(), QStringLiteral("Local"));
    expected.first() = QStringLiteral("Zulu"); // would sort after Spare

    local->setName(QStringLiteral("Zulu"));
    // The stored rows are rewritten once the account's notice arrives.
    zServeUntil([&] { return !defaults().arrayForKey(ZFolderTreeController::expandedItemsKey()).contains("Local"); }, 5000);
    // Apart from the first text nothing may differ: the account is still above Spare and Work is
    // still open. In the stored lists the new name replaces the beginning of deeper paths too, so
    // "Local/Work" becomes "Zulu/Work".
    EXPECT_EQ(rows(), expected);
    EXPECT_EQ(defaults().arrayForKey(ZFolderTreeController::expandedItemsKey()), (QVariantList{"Zulu", "Zulu/Work"}));
    EXPECT_EQ(defaults().arrayForKey(ZFolderTreeController::selectedItemsKey()), QVariantList{"Zulu/Work"});
}

TEST_F(ZFolderTreeTest, AnAccountThatCannotOpenIsSaidOnceAndTheOtherRowsRestore)
{
    const auto local = localAccount();
    makeFolders(local, {"Old"});
    // Its row comes after Local's: only its own row's lookup passes it.
    const auto broken =
        std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Unreadable")}});
    ZAccountManager::sharedAccountManager()->addAccount(broken);
    // Made while the account can still be opened, so the stored row "Unreadable/Kept" names a
    // folder that did exist.
    makeFolders(broken, {"Kept"});
    // Its folder, closed, is replaced by a plain file.
    broken->localStore()->close();
    const QString path = broken->directoryPath();
    // With the directory gone, opening the file for writing creates a plain file at the same path,
    // and the store finds that file where it expects its folder.
    ASSERT_TRUE(QDir(path).removeRecursively());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // The row that fails is listed first, so restoring has to get past it to reach "Local/Old".
    defaults().setObject(QVariantList{"Unreadable/Kept", "Local/Old"}, ZFolderTreeController::selectedItemsKey());

    ZFolderTreeController &controller = showTree({local, broken});
    expand("Local");
    controller.restoreSelectedItems();
    // One message, although the account is in the tree and in the stored rows as well. Its
    // beginning is compared, and the rest is left open.
    ASSERT_EQ(alerts.size(), 1) << alerts.join(u'\n').toStdString();
    EXPECT_TRUE(alerts.first().startsWith(QStringLiteral("Could not open the account \"Unreadable\". | The file with the name")))
        << alerts.first().toStdString();
    ASSERT_EQ(controller.selectedItems().size(), 1);
    EXPECT_EQ(controller.selectedItem()->identifier().toString(), QStringLiteral("Local/Old"));
    // The account keeps its row but has no children, so the failure does not remove it from the
    // pane.
    EXPECT_EQ(m_controller->model()->rowCount(indexOf("Unreadable")), 0);
}
