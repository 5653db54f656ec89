// The folder chooser: the accounts it offers, its buttons for each kind of
// row, Cancel forgetting the folder, New Folder making and selecting the
// folder (its name checked first), the sheet reporting to its delegate
// while the panel is up and letting the chooser go afterwards, and a user
// on the keyboard and a screen reader reaching all of it. Real local, POP3
// and IMAP mirror stores; the panel offscreen.
#include "ZFolderOperationsTestSupport.h"

#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderSelector.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "ZAppKit/panels/ZSimpleInputPanel.h"
#include "ZAppKit/views/ZOutlineView.h"

#include <QAccessible>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

namespace {

// Drives a real chooser: each test passes its clicks and checks as a function that runs inside the
// chooser's modal loop, and reads the result code and the folder after the loop has ended.
class ZFolderSelectorTest : public ZFolderOperationsTest {
protected:
    // Looks the button up by object name, not by its title; a name that does not exist gives null.
    static QPushButton *button(ZFolderSelector &selector, const char *name)
    {
        return selector.panel()->findChild<QPushButton *>(QString::fromLatin1(name));
    }
    static ZOutlineView *outline(ZFolderSelector &selector) { return selector.folderTree()->folderTree(); }
    // The top-level rows, as shown.
    static QStringList accountRows(ZFolderSelector &selector)
    {
        // Read through the model with its display texts, so the test sees the accounts the user
        // would see.
        QStringList rows;
        const QAbstractItemModel *model = outline(selector)->model();
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString();
        return rows;
    }
    static void select(ZFolderSelector &selector, const ZFolder &folder)
    {
        // Goes through the controller's node for the folder, so the row can be selected without
        // any clicks to open its parents.
        selector.folderTree()->selectItemByForce(selector.folderTree()->nodeForFolder(folder));
    }
    static void selectAccount(ZFolderSelector &selector, const ZAccount &account)
    {
        selector.folderTree()->selectItemByForce(selector.folderTree()->accountNode(&account));
    }
    // Runs the chooser modally; the work runs inside the run, which it must end.
    static int runModal(ZFolderSelector &selector, const std::shared_ptr<ZFolder> &folder,
                        const QList<std::shared_ptr<ZAccount>> &accounts, std::function<void()> work)
    {
        // Queued before the modal run starts and delivered by its event loop; the call further
        // down blocks until the panel is closed. The selector may be captured by reference because
        // this function does not return earlier.
        QTimer::singleShot(0, [&selector, work = std::move(work)] {
            work();
            // A failed ASSERT in the work leaves only the work, not the test. If the panel is
            // still up then, Cancel ends the run, which would otherwise wait forever.
            if (selector.panel()->isVisible())
                QTest::mouseClick(button(selector, "cancel"), Qt::LeftButton);
        });
        return selector.runModalForFolder(folder, accounts);
    }
    // Answers the name prompt that the chooser shows as a sheet on itself.
    static void answerPrompt(ZFolderSelector &selector, const QString &name)
    {
        ZSimpleInputPanel *prompt = nullptr;
        // The search is repeated while events are served, because the prompt may not exist yet
        // right after the click on New Folder. A timeout leaves this helper only; the caller goes
        // on.
        ASSERT_TRUE(zServeUntil([&] {
            prompt = selector.panel()->findChild<ZSimpleInputPanel *>();
            return prompt && prompt->isVisible();
        }));
        QLineEdit *field = prompt->findChild<QLineEdit *>(QStringLiteral("input"));
        // Empties the field first, so the name is exactly what is typed, whatever the prompt
        // proposed.
        field->clear();
        QTest::keyClicks(field, name);
        QTest::mouseClick(prompt->findChild<QPushButton *>(QStringLiteral("ok")), Qt::LeftButton);
    }
};

TEST_F(ZFolderSelectorTest, OffersTheAccountsAskedForAndEnablesButtonsByRow)
{
    const auto local = localAccount();
    const auto work = makeFolder(local, QStringLiteral("Work"));
    const auto pop = pop3Account();
    // Gives an IMAP account that is not connected; the last table case depends on that. "Lists"
    // exists only as a folder of its local mirror.
    const auto imap = makeAccount(false);
    const auto lists = mirror(QStringLiteral("Lists"));
    // One chooser serves all three runs, so the account list of one run must not linger into the
    // next.
    const auto selector = ZFolderSelector::folderSelector();

    runModal(*selector, nullptr, {local}, [&] { EXPECT_EQ(accountRows(*selector), QStringList{"Local"}); });
    // An empty account list means every account. Only the number and the names are checked, not
    // the order of the rows.
    runModal(*selector, nullptr, {}, [&] {
        EXPECT_EQ(accountRows(*selector).size(), 3);
        for (const char *name : {"Local", "Home", "Road"})
            EXPECT_TRUE(accountRows(*selector).contains(QString::fromLatin1(name))) << name;
    });

    // Each case selects a row and states whether OK and New Folder are enabled for it.
    struct Case {
        const char *name;
        std::function<void()> select;
        bool ok;
        bool create;
    };
    // OK needs a folder, so an account row does not enable it, while New Folder accepts an account
    // as parent. The POP3 server folder allows neither. The offline IMAP folder can be chosen, but
    // nothing can be made below it.
    const Case cases[] = {
        {"nothing selected", [] {}, false, false},
        {"an account row", [&] { selectAccount(*selector, *local); }, false, true},
        {"a local folder", [&] { select(*selector, *work); }, true, true},
        {"the POP3 server folder", [&] { select(*selector, *pop->localRemoteFolder()); }, false, false},
        {"a folder of an offline IMAP account", [&] { select(*selector, *lists); }, true, false},
    };
    runModal(*selector, nullptr, {}, [&] {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            // Every case starts with no selection. Without this the buttons could keep the state
            // of the previous row, and the first case would depend on what the panel selects by
            // itself.
            outline(*selector)->selectionModel()->clearSelection();
            c.select();
            EXPECT_EQ(button(*selector, "ok")->isEnabled(), c.ok);
            EXPECT_EQ(button(*selector, "newFolder")->isEnabled(), c.create);
        }
    });
}

TEST_F(ZFolderSelectorTest, ChoosesWithOKAndForgetsTheFolderOnCancel)
{
    const auto local = localAccount();
    const auto work = makeFolder(local, QStringLiteral("Work"));
    // Three levels deep, so the chooser has to open two folder rows below the account to show the
    // selection.
    const auto deep = makeFolder(local, QStringLiteral("Work/Projects/Old"));
    const auto selector = ZFolderSelector::folderSelector();

    // The folder given is selected, its rows opened.
    int code = runModal(*selector, deep, {}, [&] {
        const auto node = selector->folderTree()->selectedItem();
        // The row must already be selected when the work runs. If it is not, the work ends here
        // and the run is cancelled, which the code check afterwards reports.
        ASSERT_TRUE(node);
        EXPECT_EQ(node->fullName(), QStringLiteral("Work/Projects/Old"));
        QTest::mouseClick(button(*selector, "ok"), Qt::LeftButton);
    });
    EXPECT_EQ(code, ZFolderSelector::OK);
    // The chosen folder stays available after the panel has closed.
    ASSERT_TRUE(selector->folder());
    EXPECT_EQ(selector->folder()->fullName(), QStringLiteral("Work/Projects/Old"));

    // Cancel with a folder selected: none.
    code = runModal(*selector, work, {}, [&] {
        // Makes sure there was something to forget: without a selection the empty folder after
        // Cancel would prove nothing.
        EXPECT_TRUE(selector->folderTree()->selectedItem());
        QTest::mouseClick(button(*selector, "cancel"), Qt::LeftButton);
    });
    EXPECT_EQ(code, ZFolderSelector::Cancel);
    EXPECT_FALSE(selector->folder());
    EXPECT_FALSE(selector->panel()->isVisible());
}

TEST_F(ZFolderSelectorTest, NewFolderMakesTheFolderAndSelectsItOrRefusesABadName)
{
    const auto local = localAccount();
    const auto work = makeFolder(local, QStringLiteral("Work"));
    const auto selector = ZFolderSelector::folderSelector();

    // "Work" is selected at the start, so it becomes the parent of the new folder.
    const int code = runModal(*selector, work, {}, [&] {
        // A bad name is refused with a message; nothing is made.
        QTest::mouseClick(button(*selector, "newFolder"), Qt::LeftButton);
        // The slash separates folder names, so this would mean a folder "a" with a child "b"
        // instead of one name.
        answerPrompt(*selector, QStringLiteral("a/b"));
        // Serves events for a moment, so that a folder made by mistake would have time to appear
        // before the check.
        zServeFor(100);
        EXPECT_FALSE(exists(local, QStringLiteral("Work/a")));
        // Exactly one message; it is asserted because its text is read next.
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_TRUE(alerts.first().contains(QStringLiteral("separator"))) << alerts.first().toStdString();

        // The refusal must leave the chooser usable: the same button asks for a name again.
        QTest::mouseClick(button(*selector, "newFolder"), Qt::LeftButton);
        answerPrompt(*selector, QStringLiteral("Plans"));
        // The folder is not there as soon as the prompt closes, so the test waits for the outcome,
        // a selected row with the full path, and not for a fixed time.
        ASSERT_TRUE(zServeUntil([&] {
            const auto node = selector->folderTree()->selectedItem();
            return node && node->fullName() == QStringLiteral("Work/Plans");
        }, 10000));
        EXPECT_TRUE(exists(local, QStringLiteral("Work/Plans")));
        // The parent must be open, or the new selection would be hidden. The node's shared pointer
        // is a temporary, but it lives until the whole expression is done, so the raw pointer
        // stays valid during the call.
        EXPECT_TRUE(outline(*selector)->isExpanded(
            selector->folderTree()->model()->indexForNode(selector->folderTree()->nodeForFolder(*work).get())));
        QTest::mouseClick(button(*selector, "ok"), Qt::LeftButton);
    });
    // OK without another click on a row must return the new folder, because making it also
    // selected it.
    EXPECT_EQ(code, ZFolderSelector::OK);
    ASSERT_TRUE(selector->folder());
    EXPECT_EQ(selector->folder()->fullName(), QStringLiteral("Work/Plans"));
}

TEST_F(ZFolderSelectorTest, FollowsARenameElsewhereAndKeepsTheFolderSelected)
{
    const auto local = localAccount();
    makeFolder(local, QStringLiteral("Work"));
    const auto projects = makeFolder(local, QStringLiteral("Work/Projects"));
    const auto selector = ZFolderSelector::folderSelector();
    // The folder's parent will be renamed while the chooser is up, so both the row's path and the
    // selection have to follow.
    const int code = runModal(*selector, projects, {}, [&] {
        // The rename runs as a command of its own, from outside the chooser. The outer check is
        // for a failure of the command, the inner one for the result of renameTo.
        EXPECT_FALSE(zRunOnThread([&](ZCommand &) {
            EXPECT_TRUE(local->localStore()->folderForName(QStringLiteral("Work"))
                            ->renameTo(local->localStore()->folderForName(QStringLiteral("Plans"))));
        }));
        // The tree learns of the change while events are served. Only "Work" was renamed, yet its
        // child's path must change from Work/Projects to Plans/Projects and the child must remain
        // selected.
        EXPECT_TRUE(zServeUntil([&] {
            const auto node = selector->folderTree()->selectedItem();
            return node && node->fullName() == QStringLiteral("Plans/Projects");
        }));
        QTest::mouseClick(button(*selector, "ok"), Qt::LeftButton);
    });
    EXPECT_EQ(code, ZFolderSelector::OK);
    ASSERT_TRUE(selector->folder());
    // The run was started with the old path; the result has to carry the new one.
    EXPECT_EQ(selector->folder()->fullName(), QStringLiteral("Plans/Projects"));
}

TEST_F(ZFolderSelectorTest, SheetReportsWhileThePanelIsUpAndThenLetsTheChooserGo)
{
    const auto local = localAccount();
    const auto work = makeFolder(local, QStringLiteral("Work"));
    QWidget window;
    window.resize(400, 300);
    window.show();
    QObject delegate;
    // Watches the chooser's lifetime without prolonging it.
    std::weak_ptr<ZFolderSelector> weak;
    int calls = 0;
    int code = -1;
    QVariant context;
    QString chosen;
    bool panelUp = false;
    {
        // The only strong pointer of the test ends with this block, so afterwards the chooser
        // lives only if the sheet itself holds it.
        const auto selector = ZFolderSelector::folderSelector();
        weak = selector;
        // The callback copies what it needs, since the chooser may be gone when the values are
        // compared. The last argument is a context value that has to come back untouched.
        selector->beginSheetForFolder(work, {local}, &window, &delegate,
                                      [&](ZFolderSelector *s, int returned, const QVariant &info) {
                                          ++calls;
                                          code = returned;
                                          context = info;
                                          chosen = s->folder() ? s->folder()->fullName() : QString();
                                          panelUp = s->panel()->isVisible();
                                      },
                                      QStringLiteral("extract"));
        // Unlike the modal run this call returns at once, with the panel already showing.
        ASSERT_TRUE(selector->panel()->isVisible());
        // Modal for its window only; other windows stay usable.
        EXPECT_EQ(selector->panel()->windowModality(), Qt::WindowModal);
    }
    // Asserted, because the next line uses the locked pointer without a check.
    ASSERT_FALSE(weak.expired()) << "the sheet keeps the chooser";
    QTest::mouseClick(weak.lock()->panel()->findChild<QPushButton *>(QStringLiteral("ok")), Qt::LeftButton);
    // Compared right after the click without serving events: the report comes during the click,
    // and just once.
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, ZFolderSelector::OK);
    EXPECT_EQ(context, QVariant(QStringLiteral("extract")));
    EXPECT_EQ(chosen, QStringLiteral("Work"));
    // The panel was still visible when the callback ran, so a delegate can put its own sheet or
    // question in relation to it.
    EXPECT_TRUE(panelUp);
    // The chooser is let go later, from the event loop, and not while its own button is still
    // handling the click.
    EXPECT_TRUE(zServeUntil([&] { return weak.expired(); })) << "the chooser goes once the sheet ended";
}

TEST_F(ZFolderSelectorTest, WindowClosedUnderTheSheetEndsItAsCancelled)
{
    const auto local = localAccount();
    makeFolder(local, QStringLiteral("Work"));
    // Made on the heap because the test destroys the window itself while the sheet is open.
    auto *window = new QWidget;
    window->show();
    int code = -1;
    std::weak_ptr<ZFolderSelector> weak;
    {
        const auto selector = ZFolderSelector::folderSelector();
        weak = selector;
        // Works with no folder, an empty account list, no delegate and no context; the callback
        // alone receives the result.
        selector->beginSheetForFolder(nullptr, {}, window, nullptr,
                                      [&](ZFolderSelector *, int returned, const QVariant &) { code = returned; });
    }
    delete window;
    // Read directly after the deletion, so the report must be made while the window goes. The
    // initial -1 would still stand if no callback had come.
    EXPECT_EQ(code, ZFolderSelector::Cancel);
    // The chooser must not stay alive for a sheet whose window no longer exists.
    EXPECT_TRUE(zServeUntil([&] { return weak.expired(); }));
}

TEST_F(ZFolderSelectorTest, KeyboardAndScreenReaderReachEverything)
{
    const auto local = localAccount();
    makeFolder(local, QStringLiteral("Archive"));
    makeFolder(local, QStringLiteral("Work"));
    const auto selector = ZFolderSelector::folderSelector();
    const int code = runModal(*selector, nullptr, {local}, [&] {
        QDialog *panel = selector->panel();
        ZOutlineView *tree = outline(*selector);
        // Named for a screen reader: the panel, the outline, each button.
        const auto nameOf = [](QWidget *widget) {
            // A widget without an accessible interface yields an empty name, which then fails the
            // checks below.
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
            return face ? face->text(QAccessible::Name) : QString();
        };
        EXPECT_FALSE(nameOf(panel).isEmpty());
        EXPECT_EQ(nameOf(tree), QStringLiteral("Folders"));
        // These are object names used to find the buttons; what is checked is the name a screen
        // reader would speak.
        for (const char *name : {"newFolder", "cancel", "ok"})
            EXPECT_FALSE(nameOf(button(*selector, name)).isEmpty()) << name;
        panel->activateWindow();
        // Focus is reported only for the active window, so the focus checks and the Tab walk must
        // wait for this.
        ASSERT_TRUE(QTest::qWaitForWindowActive(panel));
        // The outline has the focus from the start, so the arrow keys work without a click or Tab.
        EXPECT_EQ(QApplication::focusWidget(), tree);
        // Arrows choose a row: the account, into it, its first folder.
        QTest::keyClick(tree, Qt::Key_Down);
        // Right opens the account row reached by the first Down; the second Down then goes to its
        // first child.
        QTest::keyClick(tree, Qt::Key_Right);
        QTest::keyClick(tree, Qt::Key_Down);
        ASSERT_TRUE(selector->folderTree()->selectedItem());
        // A non-empty path tells that the selection has got past the account row to a folder.
        EXPECT_FALSE(selector->folderTree()->selectedItem()->fullName().isEmpty());
        // Tab walks the outline and the three buttons.
        QStringList order;
        // The name is noted before each Tab, so four rounds record the outline and the three
        // buttons. The loop ends early if no widget has the focus.
        for (int i = 0; i < 4 && QApplication::focusWidget(); ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        EXPECT_EQ(order, (QStringList{tree->objectName(), "newFolder", "cancel", "ok"}));
        // Return takes the row.
        tree->setFocus();
        // The Tab walk moved the focus away, so it was given back to the outline first. Return
        // then acts as OK on the folder selected by the arrows and ends the run.
        QTest::keyClick(tree, Qt::Key_Return);
    });
    EXPECT_EQ(code, ZFolderSelector::OK);
    ASSERT_TRUE(selector->folder());

    // Escape cancels.
    const int escaped = runModal(*selector, nullptr, {local}, [&] {
        // The key goes to the outline, where the focus would be, and has to end the run from
        // there. The same chooser is used again after a finished run.
        QTest::keyClick(outline(*selector), Qt::Key_Escape);
    });
    EXPECT_EQ(escaped, ZFolderSelector::Cancel);
}

} // namespace
