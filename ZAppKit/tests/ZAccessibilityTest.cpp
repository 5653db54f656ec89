// What a screen reader finds in the toolkit's own widgets: roles, names,
// items, actions, and the events that tell it of changes; pop-ups named by
// their labels.
#include "ZAppKit/controls/ZAKProgressIndicator.h"
#include "ZAppKit/dock/ZDockStatusManager.h"
#include "ZAppKit/preferences/ZPreferencesGroupView.h"
#include "ZAppKit/preferences/ZPreferencesIconView.h"
#include "ZAppKit/views/ZLineLayoutView.h"
#include "ZAccessibilityRecorder.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/plist/ZPropertyList.h"

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Receives the progress indicator's action through a slot found by name. Q_OBJECT in a .cpp file
// is why the .moc include at the end of the file is needed.
class ActionTarget : public QObject {
    Q_OBJECT
public:
    int clicks = 0;
public Q_SLOTS:
    void indicatorClicked(QObject *) { ++clicks; }
};

// Pane bundles with the given labels, in a folder of their own.
class Panes {
public:
    // Writes Info.plist before opening the folder as a bundle. The label "Rules" gives the folder
    // Rules.prefPane, the identifier test.Rules and the name Rules, so two panes with the same
    // label would share one folder.
    std::shared_ptr<ZBundle> add(const QString &label)
    {
        const QString path = m_dir.filePath(label + QStringLiteral(".prefPane"));
        QDir().mkpath(path);
        ZPropertyList::writeFile(QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("test.") + label},
                                             {QStringLiteral("CFBundleName"), label}},
                                 path + QStringLiteral("/Info.plist"), ZPropertyList::Format::XML, 0644);
        return ZBundle::bundleWithPath(path);
    }

private:
    QTemporaryDir m_dir;
};

// Besides collecting the names, checks that the tree agrees in both directions: a child's parent
// is the interface it came from, and its index is the one it was fetched with. A null child
// becomes "<null>", so the caller's list comparison fails with a readable message instead of a
// crash.
QStringList childNames(QAccessibleInterface *iface)
{
    QStringList names;
    for (int i = 0; i < iface->childCount(); ++i) {
        QAccessibleInterface *child = iface->child(i);
        names << (child ? child->text(QAccessible::Name) : QStringLiteral("<null>"));
        if (child) {
            EXPECT_EQ(child->parent(), iface) << "child " << i;
            EXPECT_EQ(iface->indexOfChild(child), i);
        }
    }
    return names;
}

class ZAccessibilityTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        accounts = panes.add(QStringLiteral("Accounts"));
        rules = panes.add(QStringLiteral("Rules"));
        fonts = panes.add(QStringLiteral("Fonts"));
        // A failed ASSERT in SetUp keeps the test body from running with a null bundle.
        ASSERT_TRUE(accounts && rules && fonts);
    }

    // Declared before the bundles, so it is destroyed after them: the temporary folder outlasts
    // the fixture's own references to the bundles read from it.
    Panes panes;
    std::shared_ptr<ZBundle> accounts, rules, fonts;
};

TEST_F(ZAccessibilityTest, CustomWidgetsHaveRolesNamesAndItems)
{
    ZPreferencesIconView icons;
    icons.resize(400, 10);
    icons.setBundles({accounts, rules, fonts});

    ZPreferencesGroupView groups;
    groups.resize(400, 10);
    // The middle group has no panes. The table below expects just "Mail" and "Look", so an empty
    // group must not turn up as a child.
    groups.setGroups({{QStringLiteral("Mail"), {}, {accounts, rules}},
                      {QStringLiteral("Empty"), {}, {}},
                      {QStringLiteral("Look"), {}, {fonts}}});

    ZAKProgressIndicator indicator;

    QWidget panel;
    // The line layout view gets no name of its own; the table expects it to be called by the title
    // of the window it sits in.
    panel.setWindowTitle(QStringLiteral("Activity"));
    auto *rows = new ZLineLayoutView(&panel);
    auto *second = new QLabel(QStringLiteral("Sending"));
    rows->addSubview(second);
    // "Receiving" is added second but placed Below "Sending", and the table expects it to be read
    // first. The children therefore follow the order of the lines, not the order of the calls.
    rows->addSubview(new QLabel(QStringLiteral("Receiving")), ZLineLayoutView::Position::Below, second);

    struct Case {
        const char *name;
        QWidget *widget;
        QAccessible::Role role;
        QString accessibleName;
        QStringList children;
    };
    // The widgets are asked in the state they were built in, without being shown. The names here
    // are the defaults, so this table has to run before the tool tip and the accessible name are
    // set further down.
    const Case cases[] = {
        {"icon view: a list of panes", &icons, QAccessible::List, QStringLiteral("Preferences"),
         {"Accounts", "Rules", "Fonts"}},
        {"group view: a list per group, named by its title", &groups, QAccessible::Grouping,
         QStringLiteral("Preferences"), {"Mail", "Look"}},
        {"progress indicator without a label", &indicator, QAccessible::ProgressBar, QStringLiteral("Progress"), {}},
        {"line layout view: its rows in line order", rows, QAccessible::List, QStringLiteral("Activity"),
         {"Receiving", "Sending"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(c.widget);
        ASSERT_NE(iface, nullptr);
        EXPECT_EQ(iface->role(), c.role);
        EXPECT_EQ(iface->text(QAccessible::Name), c.accessibleName);
        EXPECT_EQ(childNames(iface), c.children);
    }

    // Group 0 is "Mail" with the panes Accounts and Rules, so its list has two items and index 1
    // is Rules. The count is asserted first because the next lines use child(1) without a null
    // check.
    QAccessibleInterface *mail = QAccessible::queryAccessibleInterface(groups.groupIconView(0));
    ASSERT_EQ(mail->childCount(), 2);
    EXPECT_EQ(mail->child(1)->role(), QAccessible::ListItem);
    EXPECT_EQ(mail->child(1)->text(QAccessible::Name), QStringLiteral("Rules"));

    // A name given by the program wins; its tool tip comes before the default.
    indicator.setToolTip(QStringLiteral("Show the activity"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&indicator)->text(QAccessible::Name),
              QStringLiteral("Show the activity"));
    icons.setAccessibleName(QStringLiteral("Panes"));
    EXPECT_EQ(QAccessible::queryAccessibleInterface(&icons)->text(QAccessible::Name), QStringLiteral("Panes"));

    // Fewer panes: the items past the end are gone, the rest name the new panes.
    QAccessibleInterface *third = QAccessible::queryAccessibleInterface(&icons)->child(2);
    icons.setBundles({fonts});
    EXPECT_FALSE(third->isValid());
    EXPECT_EQ(childNames(QAccessible::queryAccessibleInterface(&icons)), QStringList{"Fonts"});
}

TEST_F(ZAccessibilityTest, ItemsArePressedAndChangesAnnounced)
{
    // Declared before the window, so accessibility stays active and the handler stays installed
    // until the window and its children have been destroyed.
    ZAccessibilityRecorder recorder;
    QWidget window;
    auto *icons = new ZPreferencesIconView(&window);
    icons->resize(400, 10);
    icons->setBundles({accounts, rules, fonts});
    window.show();
    window.activateWindow();
    // A widget gets the keyboard focus only in an active window, so the focus checks that follow
    // depend on this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // Taking the focus makes icon 0 current, which is the starting point for the key press below:
    // one step right from 0 gives index 1.
    icons->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(icons->hasFocus());
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(icons);
    EXPECT_TRUE(iface->child(0)->state().focused) << "taking the focus makes the first icon current";

    // Drops the events sent while the window was shown and focused, so that the two checks below
    // can be met only by what the key press sends.
    recorder.clear();
    QTest::keyClick(icons, Qt::Key_Right);
    EXPECT_EQ(icons->currentIndex(), 1);
    EXPECT_TRUE(recorder.contains(icons, QAccessible::Focus, 1));
    EXPECT_TRUE(recorder.contains(icons, QAccessible::Selection, 1));
    EXPECT_TRUE(iface->child(1)->state().selected && iface->child(1)->state().focused);
    EXPECT_FALSE(iface->child(0)->state().selected);
    EXPECT_EQ(iface->focusChild(), iface->child(1));
    // Goes from item to screen position and back: the centre of item 1's rectangle must lead
    // childAt() to the very same interface. Both calls use screen coordinates, so nothing is
    // mapped in between.
    const QRect cell = iface->child(1)->rect();
    EXPECT_EQ(iface->childAt(cell.center().x(), cell.center().y()), iface->child(1));

    // Pressing an item chooses its pane, as a click does.
    std::shared_ptr<ZBundle> chosen;
    // Connected after the key press, so the bundle stored here can come only from the press action
    // below.
    QObject::connect(icons, &ZPreferencesIconView::selectionDidChange, icons,
                     [&](ZPreferencesIconView *view) { chosen = view->selectedBundle(); });
    QAccessibleActionInterface *actions = iface->child(2)->actionInterface();
    ASSERT_NE(actions, nullptr);
    ASSERT_TRUE(actions->actionNames().contains(QAccessibleActionInterface::pressAction()));
    // The current index is 1 at this point. Pressing item 2 must both send the signal with Fonts
    // and move the current index to 2.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(chosen, fonts);
    EXPECT_EQ(icons->currentIndex(), 2);

    // The indicator says when it is busy and can be pressed while clickable.
    ActionTarget target;
    auto *indicator = new ZAKProgressIndicator(&window);
    indicator->setTarget(&target);
    indicator->setAction(zsel("indicatorClicked:"));
    // With this off, a stopped indicator draws nothing. It must then report itself invisible and
    // offer no press action, although a target and an action are already set.
    indicator->setDisplayedWhenStopped(false);
    QAccessibleInterface *bar = QAccessible::queryAccessibleInterface(indicator);
    EXPECT_FALSE(bar->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()))
        << "nothing to press while it draws nothing";
    EXPECT_TRUE(bar->state().invisible);
    // Setting up the indicator may have sent events too; after this, a StateChanged must come from
    // startAnimation().
    recorder.clear();
    indicator->startAnimation();
    EXPECT_TRUE(recorder.contains(indicator, QAccessible::StateChanged));
    EXPECT_TRUE(bar->state().busy);
    // The animation runs now, so the press goes through to the target's slot and the count rises
    // from 0 to 1.
    bar->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(target.clicks, 1);
    ASSERT_NE(bar->valueInterface(), nullptr);
    // A maximum of 0 is Qt's way of showing a progress bar with no known end.
    EXPECT_EQ(bar->valueInterface()->maximumValue().toInt(), 0) << "busy: no known end";
}

TEST_F(ZAccessibilityTest, BadgesAreToldAsTheApplicationsDescription)
{
    ZAccessibilityRecorder recorder;
    // The manager is shared by the whole process, and so is the application object it describes.
    // What this test sets is therefore taken back at its end.
    auto *manager = ZDockStatusManager::sharedDockStatusManager();
    QImage icon(32, 32, QImage::Format_ARGB32_Premultiplied);
    icon.fill(Qt::white);
    manager->setApplicationIconImage(icon);
    auto mark = ZDockStatusItem::item();
    QImage dot(8, 8, QImage::Format_ARGB32_Premultiplied);
    dot.fill(Qt::red);
    mark->setIconImage(dot);
    // This item has an image and no text, so the accessible name supplies its words. The other
    // item has no such name and is read by its text, "12".
    mark->setAccessibleName(QStringLiteral("New mail"));
    auto count = ZDockStatusItem::item();
    count->setText(QStringLiteral("12"));
    manager->setTopLeftItem(mark);
    manager->setBottomRightItem(count);

    // The description is checked only after update(). The two items are joined with a comma, top
    // left before bottom right: "New mail, 12".
    manager->update();
    QAccessibleInterface *application = QAccessible::queryAccessibleInterface(qApp);
    ASSERT_NE(application, nullptr);
    EXPECT_EQ(application->role(), QAccessible::Application);
    EXPECT_EQ(application->text(QAccessible::Description), QStringLiteral("New mail, 12"));
    EXPECT_TRUE(recorder.contains(qApp, QAccessible::DescriptionChanged));

    recorder.clear();
    manager->update();
    EXPECT_FALSE(recorder.contains(qApp, QAccessible::DescriptionChanged)) << "nothing changed, nothing told";
    // Hiding the item leaves it assigned to its corner, yet its words must drop out, so "New mail,
    // 12" becomes "12" and the change is announced again.
    mark->setIsHidden(true);
    manager->update();
    EXPECT_EQ(application->text(QAccessible::Description), QStringLiteral("12"));
    EXPECT_TRUE(recorder.contains(qApp, QAccessible::DescriptionChanged));

    // Clears both corners, then the icon, then the window icon, so that later tests in the process
    // start without them. The last check doubles as a test that no badges means an empty
    // description.
    manager->setTopLeftItem(nullptr);
    manager->setBottomRightItem(nullptr);
    manager->update();
    manager->setApplicationIconImage(QImage());
    QApplication::setWindowIcon(QIcon());
    EXPECT_EQ(application->text(QAccessible::Description), QString());
}

TEST(ZPopUpAccessibleTest, APopUpIsNamedByItsLabelAndReadsItsChoice)
{
    ZAccessibilityRecorder recorder;
    QWidget form;
    auto *kindLabel = new QLabel(QStringLiteral("&Kind:"), &form);
    auto *kind = new QComboBox(&form);
    // The buddy link is what names the pop-up. The ampersand in "&Kind:" marks the shortcut key
    // and must not be heard, hence "Kind:" in the table.
    kindLabel->setBuddy(kind);
    auto *security = new QComboBox(&form);
    security->setAccessibleName(QStringLiteral("Security"));
    auto *bare = new QComboBox(&form);
    auto *editable = new QComboBox(&form);
    editable->setEditable(true);
    editable->setAccessibleName(QStringLiteral("Server"));
    // All four get the same two entries, and a combo box selects the first one added, so the
    // choice starts as "IMAP". The edit text set afterwards replaces it for the editable one.
    for (QComboBox *popUp : {kind, security, bare, editable})
        popUp->addItems({QStringLiteral("IMAP"), QStringLiteral("POP")});
    editable->setEditText(QStringLiteral("mail.example.org"));

    // "heard" is the expected name and "choice" the expected value. They coincide just for the
    // pop-up without any label, which falls back to its choice. The child count is 1 for the list
    // of choices, plus 1 for the text field when the pop-up is editable.
    const struct {
        const char *name;
        QComboBox *popUp;
        const char *heard;
        const char *choice;
        int children;
    } cases[] = {
        {"labelled by a buddy", kind, "Kind:", "IMAP", 1},
        {"named", security, "Security", "IMAP", 1},
        {"nothing labels it: its choice", bare, "IMAP", "IMAP", 1},
        {"editable: the field is a child", editable, "Server", "mail.example.org", 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(c.popUp);
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->role(), QAccessible::ComboBox);
        EXPECT_EQ(seen->text(QAccessible::Name), QString::fromLatin1(c.heard));
        EXPECT_EQ(seen->text(QAccessible::Value), QString::fromLatin1(c.choice));
        EXPECT_EQ(seen->childCount(), c.children);
        // Asserted rather than expected, because the next lines dereference the child.
        ASSERT_NE(seen->child(0), nullptr);
        EXPECT_EQ(seen->child(0)->object(), c.popUp->view()) << "the list of choices";
        EXPECT_EQ(seen->indexOfChild(seen->child(0)), 0);
        EXPECT_TRUE(seen->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()));
    }

    QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(kind);
    // Moves the choice from "IMAP" to "POP" after the interface was fetched, so name and text must
    // be read live and not remembered.
    kind->setCurrentIndex(1);
    EXPECT_EQ(seen->text(QAccessible::Name), QStringLiteral("Kind:")) << "a new choice keeps the name";
    ASSERT_NE(seen->textInterface(), nullptr);
    // An end offset of -1 means up to the end of the text. Offsets are half open, so text(1, 2)
    // below is the single character at index 1, the "O" of "POP".
    EXPECT_EQ(seen->textInterface()->text(0, -1), QStringLiteral("POP")) << "the text is the choice";
    EXPECT_EQ(seen->textInterface()->characterCount(), 3);
    EXPECT_EQ(seen->textInterface()->text(1, 2), QStringLiteral("O"));
}

} // namespace

#include "ZAccessibilityTest.moc"
