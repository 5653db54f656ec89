// The folder tree's operations: drops refused before they start and the
// allowed ones copying or moving exactly what was dragged (account rows,
// folder rows, message rows of a list over an IMAP folder on Dovecot, .eml
// files), reordering that every window follows, the drop line where the
// drop really goes, New Folder, Rename and Delete through their prompts,
// bad names refused before any command, and Empty Trash. Drags are events
// built here and sent to the outline; local, POP3 and IMAP mirror stores
// are real, the IMAP server the private Dovecot.
#include "ZFolderOperationsTestSupport.h"

#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/panels/ZSimpleInputPanel.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// The program's own factory, recording which accounts' Trash it empties.
class ZEmptyTrashRecorder : public ZOAccountCommandFactory {
public:
    // Account names in the order the commands were asked for. A name is added when the command is
    // made, not when it has run, so a test still has to wait for the jobs before it looks at the
    // folders.
    QStringList emptied;
    // Notes the account and then returns the command of the base factory, so the Trash is really
    // emptied and a test can check both who was asked for and what became of the messages.
    std::shared_ptr<ZCommand> emptyTrashCommand(const std::shared_ptr<ZAccount> &account) override
    {
        emptied << account->name();
        return ZOAccountCommandFactory::emptyTrashCommand(account);
    }
};

// Fixture that keeps the widgets of a test alive until TearDown. Tests build trees with showTree,
// address rows by path such as "Local/Work/Sub", and send drags through dragOver and dropAt. The
// results are then read back from the stores as well as from the tree.
class ZFolderTreeOperationsTest : public ZFolderOperationsTest {
protected:
    void SetUp() override
    {
        ZFolderOperationsTest::SetUp();
        m_factory = std::make_shared<ZEmptyTrashRecorder>();
        ZAccountCommandFactory::setSharedFactory(m_factory);
    }
    void TearDown() override
    {
        // The list controller goes while the window holding its view still exists. The layouts
        // made each view a child of its window, so deleting the windows deletes the outlines too,
        // and the tree controllers are cleared after that.
        m_list.reset();
        for (QWidget *window : std::as_const(m_windows))
            delete window;
        m_trees.clear();
        // Jobs a test left behind end here, while the recorder is still installed and before the
        // base fixture takes its own things down.
        waitForJobs();
        // The shared factory outlives a single test, so the recorder is taken out before the
        // fixture that reads it goes away.
        ZAccountCommandFactory::setSharedFactory(nullptr);
        ZFolderOperationsTest::TearDown();
    }

    // A folder pane over the accounts in a window of its own.
    ZFolderTreeController &showTree(const QList<std::shared_ptr<ZAccount>> &accounts)
    {
        // The controllers are held by pointer, so the reference returned stays good when a later
        // call makes the vector grow. A test with two windows relies on this.
        m_trees.push_back(std::make_unique<ZFolderTreeController>());
        ZFolderTreeController &tree = *m_trees.back();
        auto *window = new QWidget;
        auto *layout = new QVBoxLayout(window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(tree.folderTree());
        // Drag points are taken from row rectangles in this viewport, so the rows a test drags
        // over must fit into this height once they are expanded.
        window->resize(260, 420);
        tree.setAccounts(accounts);
        window->show();
        m_windows << window;
        return tree;
    }
    static QModelIndex indexOf(ZFolderTreeController &tree, const QString &identifier)
    {
        // The path is looked up anew at each call. Fetch the index again after a move, rename or
        // delete instead of keeping one, and test isValid() to learn whether the row is there.
        return tree.model()->outlineViewItemForPersistentObject(tree.folderTree(), identifier);
    }
    static std::shared_ptr<ZFolderTreeNode> nodeOf(ZFolderTreeController &tree, const QString &identifier)
    {
        return std::dynamic_pointer_cast<ZFolderTreeNode>(tree.model()->nodeForIndex(indexOf(tree, identifier)));
    }
    static void expand(ZFolderTreeController &tree, const QStringList &identifiers)
    {
        for (const QString &identifier : identifiers)
            tree.folderTree()->expand(indexOf(tree, identifier));
        zServeFor(50); // the rows are laid out
    }
    static QStringList childNames(ZFolderTreeController &tree, const QString &identifier)
    {
        QStringList names;
        // The identifier must name an existing row: an invalid parent stands for the root in a Qt
        // model, and the names would then be those of the account rows.
        const QModelIndex parent = indexOf(tree, identifier);
        for (int row = 0; row < tree.model()->rowCount(parent); ++row)
            names << tree.model()->index(row, 0, parent).data().toString();
        return names;
    }
    static void select(ZFolderTreeController &tree, const QStringList &identifiers)
    {
        // The rows below are added with Select alone, which keeps what is already selected.
        // Clearing first makes the given identifiers the whole selection.
        tree.folderTree()->selectionModel()->clearSelection();
        for (const QString &identifier : identifiers)
            tree.folderTree()->selectionModel()->select(indexOf(tree, identifier),
                                                        QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    // The data of a drag of the rows, as the outline starts one.
    static QMimeData *dragRows(ZFolderTreeController &tree, const QStringList &identifiers)
    {
        // The caller owns the data returned. It can be null when the rows cannot be dragged
        // together, so check it before sending events with it.
        QModelIndexList indexes;
        for (const QString &identifier : identifiers)
            indexes << indexOf(tree, identifier);
        return tree.model()->mimeData(indexes);
    }

    // Onto aims at the middle of a row, Above and Below at its edges, where the outline takes the
    // drop as one between rows.
    enum class Spot { Onto, Above, Below };
    static QPoint pointAt(ZFolderTreeController &tree, const QString &identifier, Spot spot)
    {
        // Above and Below stay one pixel inside the row, so the point still belongs to it and not
        // to its neighbour. For a row with top 40 and height 20, bottom() is 59, which gives y 41
        // for Above, 49 for Onto and 58 for Below.
        const QRect row = tree.folderTree()->visualRect(indexOf(tree, identifier));
        switch (spot) {
        case Spot::Above:
            return {row.center().x(), row.top() + 1};
        case Spot::Below:
            return {row.center().x(), row.bottom() - 1};
        case Spot::Onto:
            break;
        }
        return row.center();
    }
    // A drag entering and moving over the spot: the operation the outline
    // takes it with (IgnoreAction: refused).
    static Qt::DropAction dragOver(ZFolderTreeController &tree, QMimeData *data, QPoint at,
                                   Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Drag events of a scroll area arrive at its viewport, and the positions are in viewport
        // coordinates, the same ones visualRect() gives.
        QWidget *viewport = tree.folderTree()->viewport();
        const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction;
        QDragEnterEvent enter(at, actions, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &enter);
        QDragMoveEvent move(at, actions, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(viewport, &move);
        // Only the answer to the move counts. A drop event starts out ignored but already carries
        // a proposed action, so dropAction() means something only once the event has been
        // accepted.
        return move.isAccepted() ? move.dropAction() : Qt::IgnoreAction;
    }
    // The drag dropped there; whether the outline took it.
    static bool dropAt(ZFolderTreeController &tree, QMimeData *data, QPoint at,
                       Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        // Enter and move go first, as in a real drag, so that the outline has worked out its drop
        // target. Their answer is left aside on purpose: the drop is sent even after a refusal,
        // which lets a test check that a refused drop has no effect.
        dragOver(tree, data, at, modifiers);
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction, data, Qt::LeftButton, modifiers);
        QCoreApplication::sendEvent(tree.folderTree()->viewport(), &drop);
        return drop.isAccepted();
    }

    // A message list showing the folder, the given rows dragged from it.
    QMimeData *dragMessages(const std::shared_ptr<ZFolder> &folder, const QList<qint64> &rows)
    {
        // Each call replaces the previous list, while its window stays until TearDown. The caller
        // owns the data returned.
        m_list = std::make_unique<ZMessageTableController>();
        auto *window = new QWidget;
        auto *layout = new QVBoxLayout(window);
        layout->addWidget(m_list->view());
        window->show();
        m_windows << window;
        m_list->setFolders(ZFolderList{folder});
        // Rows are plain numbers into the loaded list, so they can be asked for only when loading
        // has ended.
        EXPECT_TRUE(zServeUntil([this] { return !m_list->isLoading(); }, 20000));
        return m_list->mimeDataForRows(rows);
    }
    static QStringList subjectsIn(const std::shared_ptr<ZFolder> &folder)
    {
        // A folder object of its own is opened, so the subjects come from the store and not from
        // what the caller's object has already loaded. They are sorted, so expected lists must be
        // in alphabetical order: "one", "three", "two".
        const auto fresh = ZFolder::folderWithFolder(*folder);
        fresh->openWithMode(ZFolder::ReadOnly);
        QStringList subjects;
        for (const auto &message : fresh->messages())
            subjects << message->subject();
        fresh->close(false);
        subjects.sort();
        return subjects;
    }

    // Answers the next modal name prompt with the text (OK), or cancels it.
    // The prompt runs its own loop: a timer inside it answers.
    static void answerNextPrompt(const QString &text)
    {
        // Call this before the action that opens the prompt, because that action may not return
        // until the prompt is answered. The timer looks every 10 ms and goes on until a visible
        // name prompt is the active modal widget. It then types the text and clicks OK.
        auto *timer = new QTimer;
        timer->setInterval(10);
        QObject::connect(timer, &QTimer::timeout, [timer, text] {
            auto *prompt = qobject_cast<ZSimpleInputPanel *>(QApplication::activeModalWidget());
            if (!prompt || !prompt->isVisible())
                return;
            // Stopped before anything is clicked: OK can run further event loops, and another tick
            // there could answer a second prompt with the same text.
            timer->stop();
            // This runs inside the timer's own signal, so the timer may only be deleted later.
            // Deleting it here would also destroy the lambda being run.
            timer->deleteLater();
            auto *field = prompt->findChild<QLineEdit *>(QStringLiteral("input"));
            field->clear();
            QTest::keyClicks(field, text);
            QTest::mouseClick(prompt->findChild<QPushButton *>(QStringLiteral("ok")), Qt::LeftButton);
        });
        timer->start();
    }

    // The same object as the installed shared factory, kept under its own type so that tests can
    // read the recorded names.
    std::shared_ptr<ZEmptyTrashRecorder> m_factory;
    std::vector<std::unique_ptr<ZFolderTreeController>> m_trees;
    // These windows have no parent and are owned here. TearDown deletes them.
    QList<QWidget *> m_windows;
    std::unique_ptr<ZMessageTableController> m_list;
};

// Each case hovers over a spot and compares the action offered. Refused cases are also dropped and
// must post no job. Allowed ones are only hovered, so at the end the folders and messages must be
// just as they were.
TEST_F(ZFolderTreeOperationsTest, DropsThatCannotWorkAreRefusedBeforeTheyStart)
{
    const auto local = localAccount();
    for (const char *name : {"Work", "Work/Sub", "Other"})
        makeFolder(local, QString::fromLatin1(name));
    makeFolder(local, local->trashFolderName());
    const auto pop = pop3Account();
    makeFolder(pop, QStringLiteral("Box"));
    const auto imap = makeAccount(true);
    // On the server too: opening the account's row brings the mirror up to
    // the server's folders.
    QString error;
    EXPECT_TRUE(std::dynamic_pointer_cast<ZIMAPFolder>(reader()->folderForName(QStringLiteral("Lists")))
                    ->createWithType(ZFolder::HoldsMessages, &error))
        << error.toStdString();
    mirror(QStringLiteral("Lists"));
    const auto other = openFolder(local, QStringLiteral("Other"), messagesOf({messageBytes("m1"), messageBytes("m2")}));
    ZFolderTreeController &tree = showTree({local, pop, imap});
    expand(tree, {"Local", "Local/Work", "Home", "Road"});
    // Opening the IMAP account's row brings its folders up to date: done
    // before any drop, so that a job seen later is a drop's.
    zServeFor(100);
    waitForJobs();
    const QString trash = QStringLiteral("Local/") + local->trashFolderName();

    // The drag is a function and not finished data, because it must be built when its case runs:
    // every message drag replaces the list made by the one before.
    struct Case {
        const char *name;
        std::function<QMimeData *()> drag;
        QString over;
        Spot spot;
        Qt::KeyboardModifiers modifiers;
        Qt::DropAction expected;
    };
    // The inner lambda copies the identifiers, since the parameter of the outer one is gone by the
    // time a case calls it.
    const auto rows = [&](QStringList identifiers) { return [&tree, identifiers] { return dragRows(tree, identifiers); }; };
    const Case cases[] = {
        {"a folder onto itself", rows({"Local/Work"}), "Local/Work", Spot::Onto, {}, Qt::IgnoreAction},
        {"a folder into its own subfolder", rows({"Local/Work"}), "Local/Work/Sub", Spot::Onto, {}, Qt::IgnoreAction},
        {"a reserved folder to another parent", rows({trash}), "Local/Other", Spot::Onto, {}, Qt::IgnoreAction},
        {"IMAP folders into a POP3 account", rows({"Road/Lists"}), "Home/Box", Spot::Onto, {}, Qt::IgnoreAction},
        {"folders of different parents", rows({"Local/Work/Sub", "Local/Other"}), "Home/Box", Spot::Onto, {},
         Qt::IgnoreAction},
        {"a reserved folder among its siblings", rows({trash}), "Local/Other", Spot::Above, {}, Qt::MoveAction},
        {"POP3 to local", rows({"Home/Box"}), "Local/Other", Spot::Onto, {}, Qt::MoveAction},
        {"messages all from the target", [&] { return dragMessages(other, {0, 1}); }, "Local/Other", Spot::Onto, {},
         Qt::IgnoreAction},
        {"messages onto another folder", [&] { return dragMessages(other, {0, 1}); }, "Local/Work", Spot::Onto, {},
         Qt::MoveAction},
        {"messages with Ctrl", [&] { return dragMessages(other, {0}); }, "Local/Work", Spot::Onto,
         Qt::ControlModifier, Qt::CopyAction},
        {"messages between rows", [&] { return dragMessages(other, {0}); }, "Local/Work", Spot::Above, {},
         Qt::IgnoreAction},
        {"messages onto an account row", [&] { return dragMessages(other, {0}); }, "Home", Spot::Onto, {},
         Qt::IgnoreAction},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<QMimeData> data(c.drag());
        // Some refusals come before any event, when the rows give no drag data at all. That is
        // right only for a case that expects a refusal.
        if (!data) {
            EXPECT_EQ(c.expected, Qt::IgnoreAction) << "the drag did not even start";
            continue;
        }
        EXPECT_EQ(dragOver(tree, data.get(), pointAt(tree, c.over, c.spot), c.modifiers), c.expected);
        // A refused drop that arrives anyway does nothing.
        if (c.expected == Qt::IgnoreAction) {
            EXPECT_FALSE(dropAt(tree, data.get(), pointAt(tree, c.over, c.spot), c.modifiers));
            EXPECT_FALSE(ZJobCenter::defaultCenter()->hasWaitingJobs() || ZJobCenter::defaultCenter()->hasRunningJobs());
        }
        // Ends the drag in the outline, so that the next case does not start with the drop target
        // of this one.
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(tree.folderTree()->viewport(), &leave);
    }
    EXPECT_TRUE(exists(local, QStringLiteral("Work/Sub")));
    EXPECT_EQ(subjectsIn(other), (QStringList{"m1", "m2"}));
}

// Four kinds of URL lists must be refused and leave the folder empty, then the one good file is
// dropped alone, to show that the refusals were due to the other items.
TEST_F(ZFolderTreeOperationsTest, DroppedMessageFilesAreCopiedAndAnythingElseIsRefused)
{
    const auto local = localAccount();
    const auto work = makeFolder(local, QStringLiteral("Work"));
    ZFolderTreeController &tree = showTree({local});
    expand(tree, {"Local"});
    ZTempDir files;
    const auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(files.path() + u'/' + name);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return QUrl::fromLocalFile(file.fileName());
    };
    // The mixed case of the extension is intended: the file has to be taken as a message all the
    // same.
    const QUrl note = write(QStringLiteral("Note.Eml"), messageBytes("dropped"));
    const QUrl text = write(QStringLiteral("notes.txt"), "just text\n");
    // A directory whose name ends in .eml, so judging by the name alone would let it through.
    QDir(files.path()).mkdir(QStringLiteral("x.eml"));
    const QUrl folder = QUrl::fromLocalFile(files.path() + QStringLiteral("/x.eml"));
    const QUrl remote(QStringLiteral("https://example.org/x.eml"));

    struct Case {
        const char *name;
        QList<QUrl> urls;
    };
    const Case refused[] = {
        {"a text file", {text}},
        {"a folder named x.eml", {folder}},
        {"a remote URL", {remote}},
        {"a message file with a text file", {note, text}},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        data.setUrls(c.urls);
        EXPECT_EQ(dragOver(tree, &data, pointAt(tree, "Local/Work", Spot::Onto)), Qt::IgnoreAction);
        EXPECT_FALSE(dropAt(tree, &data, pointAt(tree, "Local/Work", Spot::Onto)));
    }
    // Copying is done by jobs, so an empty folder proves something only after any job that was
    // posted by mistake has had its time to run.
    waitForJobs();
    EXPECT_TRUE(subjectsIn(work).isEmpty());

    QMimeData data;
    data.setUrls({note});
    // Both actions are offered and no key is held, yet the answer must be a copy. For the same
    // drag of message rows it would be a move.
    EXPECT_EQ(dragOver(tree, &data, pointAt(tree, "Local/Work", Spot::Onto)), Qt::CopyAction);
    EXPECT_TRUE(dropAt(tree, &data, pointAt(tree, "Local/Work", Spot::Onto)));
    waitForJobs();
    EXPECT_EQ(subjectsIn(work), QStringList{"dropped"});
    EXPECT_TRUE(QFile::exists(note.toLocalFile())) << "the dropped file stays";
}

// The same three messages are dragged twice. The copy has to come first, because it leaves them on
// the server for the move, and each drop has its own target folder so that neither result can hide
// the other.
TEST_F(ZFolderTreeOperationsTest, MessagesFromIMAPAreCopiedWithCtrlAndMovedWithout)
{
    const auto imap = makeAccount(true);
    const auto lists = serverAndMirror(QStringLiteral("Lists"), {"one", "two", "three"});
    const auto local = localAccount();
    const auto kept = makeFolder(local, QStringLiteral("Kept"));
    const auto taken = makeFolder(local, QStringLiteral("Taken"));
    ZFolderTreeController &tree = showTree({local, imap});
    expand(tree, {"Local"});
    const QStringList three{"one", "three", "two"};

    std::unique_ptr<QMimeData> copy(dragMessages(lists, {0, 1, 2}));
    ASSERT_TRUE(copy);
    EXPECT_TRUE(dropAt(tree, copy.get(), pointAt(tree, "Local/Kept", Spot::Onto), Qt::ControlModifier));
    waitForJobs();
    EXPECT_EQ(subjectsIn(kept), three);
    EXPECT_EQ(serverSubjects(QStringLiteral("Lists")), three);

    std::unique_ptr<QMimeData> move(dragMessages(lists, {0, 1, 2}));
    ASSERT_TRUE(move);
    EXPECT_TRUE(dropAt(tree, move.get(), pointAt(tree, "Local/Taken", Spot::Onto)));
    waitForJobs();
    EXPECT_EQ(subjectsIn(taken), three);
    EXPECT_EQ(serverSubjects(QStringLiteral("Lists")), QStringList());
}

// Only the first window receives the drag. The second shows the same account and must take over
// the new order without any event sent to it.
TEST_F(ZFolderTreeOperationsTest, ReorderedSiblingsKeepTheirPlaceInEveryWindow)
{
    const auto local = localAccount();
    for (const char *name : {"Box", "Box/A", "Box/B", "Box/C"})
        makeFolder(local, QString::fromLatin1(name));
    ZFolderTreeController &first = showTree({local});
    ZFolderTreeController &second = showTree({local});
    expand(first, {"Local", "Local/Box"});
    expand(second, {"Local", "Local/Box"});
    ASSERT_EQ(childNames(first, "Local/Box"), (QStringList{"A", "B", "C"}));

    std::unique_ptr<QMimeData> data(dragRows(first, {"Local/Box/A"}));
    // Below the last row of the three: index 3 of Box.
    EXPECT_EQ(dragOver(first, data.get(), pointAt(first, "Local/Box/C", Spot::Below)), Qt::MoveAction);
    // The index counts gaps while A is still in place: A is 0, B is 1, C is 2, and the gap below C
    // is 3. Once A has been taken out it ends up at position 2, giving B, C, A.
    EXPECT_EQ(first.folderTree()->currentDropTarget().childIndex, 3);
    EXPECT_TRUE(dropAt(first, data.get(), pointAt(first, "Local/Box/C", Spot::Below)));
    EXPECT_EQ(childNames(first, "Local/Box"), (QStringList{"B", "C", "A"}));
    const auto box = local->localStore()->folderForName(QStringLiteral("Box"));
    // The order must also be stored in the property of the parent folder. If none was stored, the
    // empty list makes the comparison fail.
    EXPECT_EQ(ostrel::childrenOrder(*box->property()).value_or(QStringList()), (QStringList{"B", "C", "A"}));
    EXPECT_TRUE(zServeUntil([&] { return childNames(second, "Local/Box") == QStringList{"B", "C", "A"}; }));
}

// The order of the accounts is read from the tree and not assumed. With Local, Home, Zed, the row
// moved is Local, the drop index is 2, and the result is Home, Local, Zed.
TEST_F(ZFolderTreeOperationsTest, AccountRowDroppedOnAnotherAccountsFolderGoesRightAfterThatAccount)
{
    const auto local = localAccount();
    const auto pop = pop3Account();
    makeFolder(pop, QStringLiteral("Box"));
    const auto other = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Zed")}});
    ZAccountManager::sharedAccountManager()->addAccount(other);
    ZFolderTreeController &tree = showTree({local, pop, other});
    expand(tree, {"Home"});
    const auto topRows = [&] {
        QStringList rows;
        for (int row = 0; row < tree.model()->rowCount(); ++row)
            rows << tree.model()->index(row, 0).data().toString();
        return rows;
    };
    const QStringList order = topRows();
    const int home = int(order.indexOf(QStringLiteral("Home")));
    ASSERT_GE(home, 0);
    // The row moved must not be Home itself, since it is dropped on Home's folder. Zed stands in
    // when Home comes first.
    const QString moved = order.first() == QStringLiteral("Home") ? QStringLiteral("Zed") : order.first();

    std::unique_ptr<QMimeData> data(dragRows(tree, {moved}));
    ASSERT_TRUE(data);
    EXPECT_EQ(dragOver(tree, data.get(), pointAt(tree, "Home/Box", Spot::Onto)), Qt::MoveAction);
    const ZOutlineDropTarget target = tree.folderTree()->currentDropTarget();
    // An invalid item means the top level, so the index counts account rows even though the
    // pointer is over a folder.
    EXPECT_FALSE(target.item.isValid());
    EXPECT_EQ(target.childIndex, home + 1);

    // The line is drawn at the top level below Home's last shown row, not
    // at the folder under the pointer.
    const QImage picture = tree.folderTree()->viewport()->grab().toImage();
    const QColor line = tree.folderTree()->palette().color(QPalette::Highlight);
    const QRect box = tree.folderTree()->visualRect(indexOf(tree, "Home/Box"));
    // The position of the line is measured from the account row after Home, so there must be one.
    ASSERT_LT(home + 1, order.size());
    const int y = tree.folderTree()->visualRect(tree.model()->index(home + 1, 0)).top();
    // Viewport coordinates are used directly as picture pixels, which holds at a device pixel
    // ratio of 1.
    const auto isLine = [&](int x, int at) { return picture.pixelColor(x, at) == line; };
    // The line may lie on either side of the border between two rows, hence one pixel of tolerance
    // each way.
    EXPECT_TRUE(isLine(picture.width() / 2, y) || isLine(picture.width() / 2, y - 1) || isLine(picture.width() / 2, y + 1));
    EXPECT_FALSE(isLine(picture.width() / 2, box.center().y()));

    EXPECT_TRUE(dropAt(tree, data.get(), pointAt(tree, "Home/Box", Spot::Onto)));
    QStringList expected = order;
    expected.removeAll(moved);
    // Home is looked up again after the removal, because its index drops by one when the moved row
    // stood before it.
    expected.insert(expected.indexOf(QStringLiteral("Home")) + 1, moved);
    EXPECT_EQ(topRows(), expected);
}

// Runs the bad names first, then one folder through its whole life: Plans is made below Work,
// renamed to Ideas, kept by Cancel and finally deleted. Each step needs the folder the step before
// left behind.
TEST_F(ZFolderTreeOperationsTest, NewRenameAndDeleteGoThroughTheirPrompts)
{
    const auto local = localAccount();
    makeFolder(local, QStringLiteral("Work"));
    const auto pop = pop3Account();
    ZFolderTreeController &tree = showTree({local, pop});
    expand(tree, {"Local", "Home"});

    // Names refused before anything is posted, each with its reason.
    struct Case {
        const char *name;
        QString parent;
        QString typed;
        QString reason;
    };
    const Case bad[] = {
        {"a separator", "Local/Work", "a/b", "separator"},
        {"only spaces", "Local/Work", "  ", "needs a name"},
        {"the inbox's name at the top", "Home", "inbox", "reserved"},
        {"a folder that exists", "Local", "Work", "already exists"},
    };
    for (const Case &c : bad) {
        SCOPED_TRACE(c.name);
        // Alerts add up over the test, so they are cleared for first() to be the reason given in
        // this case.
        alerts.clear();
        select(tree, {c.parent});
        answerNextPrompt(c.typed);
        tree.createNewFolder();
        ASSERT_TRUE(zServeUntil([&] { return !alerts.isEmpty(); }));
        EXPECT_TRUE(alerts.first().contains(c.reason)) << alerts.first().toStdString();
        EXPECT_FALSE(ZJobCenter::defaultCenter()->hasWaitingJobs() || ZJobCenter::defaultCenter()->hasRunningJobs());
    }
    // The typed "a/b" must not have been taken as a path, which would have left a folder "a" below
    // Work.
    EXPECT_FALSE(exists(local, QStringLiteral("Work/a")));

    // New Folder below Work: made, and the path to it opened.
    select(tree, {"Local/Work"});
    answerNextPrompt(QStringLiteral("Plans"));
    tree.createNewFolder();
    ASSERT_TRUE(zServeUntil([&] { return exists(local, QStringLiteral("Work/Plans")); }, 10000));
    waitForJobs();
    // The folder exists in the store before its row has to exist in the tree, so the row is waited
    // for separately.
    EXPECT_TRUE(zServeUntil([&] { return indexOf(tree, "Local/Work/Plans").isValid(); }));
    EXPECT_TRUE(tree.folderTree()->isExpanded(indexOf(tree, "Local/Work")));

    // Rename.
    select(tree, {"Local/Work/Plans"});
    answerNextPrompt(QStringLiteral("Ideas"));
    tree.renameFolder();
    ASSERT_TRUE(zServeUntil([&] { return exists(local, QStringLiteral("Work/Ideas")); }, 10000));
    waitForJobs();
    EXPECT_FALSE(exists(local, QStringLiteral("Work/Plans")));

    // Delete asks always; Cancel keeps the folder, OK deletes it.
    waitForJobs();
    ASSERT_TRUE(zServeUntil([&] { return indexOf(tree, "Local/Work/Ideas").isValid(); }));
    alerts.clear();
    ZSystemAlert::setResponder([this](const ZSystemAlert::Request &request) {
        alerts << request.header;
        return ZSystemAlert::Response::Cancel;
    });
    select(tree, {"Local/Work/Ideas"});
    tree.deleteFolder();
    ASSERT_TRUE(zServeUntil([&] { return !alerts.isEmpty(); }));
    // A delete posted in spite of Cancel would have run by now, so the folder still being there
    // means that none was.
    waitForJobs();
    EXPECT_TRUE(exists(local, QStringLiteral("Work/Ideas")));
    EXPECT_EQ(alerts, QStringList{"Are you sure you want to delete the folder \"Ideas\"?"});
    ZSystemAlert::setResponder([this](const ZSystemAlert::Request &request) {
        alerts << request.header;
        return ZSystemAlert::Response::Default;
    });
    select(tree, {"Local/Work/Ideas"});
    tree.deleteFolder();
    ASSERT_TRUE(zServeUntil([&] { return !exists(local, QStringLiteral("Work/Ideas")); }, 10000));
    // The alerts were not cleared in between: one question was answered with Cancel and one with
    // OK, and neither was asked twice.
    EXPECT_EQ(alerts.size(), 2);
}

TEST_F(ZFolderTreeOperationsTest, EmptyTrashAsksOnceAndPostsOneCommandPerAccount)
{
    const auto local = localAccount();
    const auto pop = pop3Account();
    makeFolder(local, local->trashFolderName());
    makeFolder(pop, pop->trashFolderName());
    const auto imap = makeAccount(false);
    mirror(imap->trashFolderName());
    ZFolderTreeController &tree = showTree({local, pop, imap});
    expand(tree, {"Local", "Home"});
    const QString localTrash = QStringLiteral("Local/") + local->trashFolderName();
    const QString popTrash = QStringLiteral("Home/") + pop->trashFolderName();
    // The question depends on this setting, so it is switched on here and not left to whatever
    // value it has.
    ZMiscProperty::sharedProperty()->setShowsWarningBeforeDeletingMessages(true);

    // Only empty Trashes, or only an offline IMAP account: nothing but a beep.
    for (const QStringList &rows : {QStringList{"Local", "Home"}, QStringList{"Road"}}) {
        select(tree, rows);
        tree.emptyTrash();
        // Nothing is expected to happen, so there is no condition to wait for. Events are served
        // for a moment to give an unwanted alert or command the chance to show up.
        zServeFor(50);
        EXPECT_TRUE(alerts.isEmpty());
        EXPECT_TRUE(m_factory->emptied.isEmpty());
    }

    openFolder(local, local->trashFolderName(), messagesOf({messageBytes("l1")}));
    openFolder(pop, pop->trashFolderName(), messagesOf({messageBytes("p1")}));
    // With a subfolder the Trash row can be expanded, and the command has to remove folders as
    // well as messages.
    makeFolder(local, local->trashFolderName() + QStringLiteral("/Old"));
    expand(tree, {localTrash});
    // A Trash row and account rows are mixed on purpose: both kinds lead to the Trash of their
    // account. Road is offline and adds no command, so three selected rows give two.
    select(tree, {localTrash, "Home", "Road"});
    ASSERT_TRUE(tree.folderTree()->isExpanded(indexOf(tree, localTrash)));
    tree.emptyTrash();
    ASSERT_TRUE(zServeUntil([&] { return m_factory->emptied.size() == 2; }));
    EXPECT_EQ(alerts.size(), 1);
    EXPECT_TRUE(alerts.first().startsWith(
        "Are you sure you want to delete all messages and folders in the Trash in selected accounts?"));
    // Sorted in a copy, because the order in which the accounts are handled is not part of what is
    // checked.
    QStringList emptied = m_factory->emptied;
    emptied.sort();
    EXPECT_EQ(emptied, (QStringList{"Home", "Local"}));
    EXPECT_FALSE(tree.folderTree()->isExpanded(indexOf(tree, localTrash)));
    waitForJobs();
    EXPECT_TRUE(subjectsIn(local->localTrashFolder()).isEmpty());
    EXPECT_TRUE(subjectsIn(pop->localTrashFolder()).isEmpty());
    EXPECT_FALSE(exists(local, local->trashFolderName() + QStringLiteral("/Old")));

    // The only selected row, the Trash itself, is deselected first.
    openFolder(local, local->trashFolderName(), messagesOf({messageBytes("l2")}));
    select(tree, {localTrash});
    tree.emptyTrash();
    // The recorder counts on from the two accounts above, so one more command makes three.
    ASSERT_TRUE(zServeUntil([&] { return m_factory->emptied.size() == 3; }));
    EXPECT_FALSE(tree.selectedItem());
}

} // namespace
