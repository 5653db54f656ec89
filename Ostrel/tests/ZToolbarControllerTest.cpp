// Toolbars from definition files: which items a file keeps (toolkit
// version, the allowed actions and views), the shipped definitions, where
// an item's action goes (the responder chain or the window's controller),
// the arrangement the user chooses and the saved one read defensively,
// files that do not read, and the priority and remote-options pop-ups.
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarCustomizationDialog.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarPopUps.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/plist/ZPropertyList.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/application/ZToolkitVersion.h"
#include "ZAppKit/controls/ZToolbarItems.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

namespace {

// Answers the test's actions and records who got them with which tag.
class ZActionRecorder : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;
    // One entry per call, the slot's name and the sender's tag, in the order the calls came.
    QStringList received;

public Q_SLOTS:
    void zoomIn(QObject *sender) { received << QStringLiteral("zoomIn %1").arg(ostrel::menuItemTag(qobject_cast<QAction *>(sender))); }
    void setPriority(QObject *sender) { received << QStringLiteral("setPriority %1").arg(ostrel::menuItemTag(qobject_cast<QAction *>(sender))); }
};

QVariantMap item(const QString &identifier, const QVariantMap &more = {})
{
    QVariantMap definition = more;
    // Inserted after the copy, so these two keys win over the same keys in more. The title is
    // derived: "Kept" gets "Kept title".
    definition.insert(QStringLiteral("identifier"), identifier);
    definition.insert(QStringLiteral("title"), identifier + QStringLiteral(" title"));
    return definition;
}

class ZToolbarControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fresh set of defaults for this test, so an arrangement saved by one test cannot reach
        // the next.
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        ostrel::registerProgramActions();
    }
    void TearDown() override
    {
        // Ends the version that a test may have pretended, which would otherwise hold for the
        // tests after it.
        zak::setToolkitVersionForTesting(0);
        // Takes the recorder, its child, along. Tests that open no window leave the pointer null,
        // and deleting null does nothing.
        delete m_window;
        ZUserDefaults::setStandardUserDefaults(nullptr);
    }

    QString write(const QString &name, const QVariant &definition)
    {
        const QString path = m_dir.filePath(name);
        ZPropertyList::writeFile(definition, path, ZPropertyList::Format::XML);
        return path;
    }
    QString writeBytes(const QString &name, const QByteArray &bytes)
    {
        QFile file(m_dir.filePath(name));
        // WriteOnly empties an existing file, so a test may write the same name again. The bytes
        // are flushed when file goes out of scope at the return.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return file.fileName();
    }
    // A window with a focused recorder and a toolbar of the definition.
    ZToolbarController *showToolbar(const QVariantMap &definition, QObject *target)
    {
        // Kept in the members, so TearDown deletes it. A test calls this once, since a second call
        // would lose the first window.
        m_window = new QMainWindow;
        m_focus = new ZActionRecorder(m_window);
        m_window->setCentralWidget(m_focus);
        auto *controller = ZToolbarController::withFile(target, write(QStringLiteral("Test.toolbar"), definition),
                                                        QStringLiteral("Toolbar"), m_window);
        // A definition that cannot be read gives no toolbar, and the window is then shown without
        // one.
        if (QToolBar *toolbar = controller->toolbar(m_window)) m_window->addToolBar(toolbar);
        activate();
        return controller;
    }
    void activate()
    {
        m_window->show();
        m_window->activateWindow();
        // A widget gets the focus only in an active window, and the recorder must have it for
        // first-responder actions to start there; hence the wait before setFocus.
        EXPECT_TRUE(QTest::qWaitForWindowActive(m_window));
        m_focus->setFocus();
    }
    static QStringList identifiers(const QToolBar *toolbar)
    {
        QStringList names;
        // Actions without an object name are left out, so the list holds item identifiers in
        // toolbar order.
        for (const QAction *action : toolbar->actions())
            if (!action->objectName().isEmpty()) names << action->objectName();
        return names;
    }

    ZTempDir m_dir;
    QMainWindow *m_window = nullptr;
    ZActionRecorder *m_focus = nullptr;
};

TEST_F(ZToolbarControllerTest, KeepsItemsForTheToolkitVersionAndOnlyAllowedActions)
{
    zak::setToolkitVersionForTesting(1038);
    // With 1038 as the version, a minimum of 1100 drops the item. The maximum is exclusive: 1038
    // drops TooNew and 1039 keeps StillOld. A minimum given as text with blanks, " 1000 ", does
    // not keep its item out.
    const QVariantMap definition{
        {QStringLiteral("toolbar name"), QStringLiteral("Test")},
        {QStringLiteral("default set"), QStringList{QStringLiteral("Kept"), QStringLiteral("NotInFile")}},
        {QStringLiteral("toolbar array"),
         QVariantList{
             item(QStringLiteral("NeedsNewer"), {{QStringLiteral("appkit min version"), 1100}}),
             item(QStringLiteral("TooNew"), {{QStringLiteral("appkit max version"), 1038}}),
             item(QStringLiteral("StillOld"), {{QStringLiteral("appkit max version"), 1039}}),
             item(QStringLiteral("Kept"), {{QStringLiteral("action"), QStringLiteral("zoomIn:")}}),
             item(QStringLiteral("TextVersion"), {{QStringLiteral("appkit min version"), QStringLiteral(" 1000 ")}}),
             QVariantMap{{QStringLiteral("title"), QStringLiteral("No identifier")}},
             item(QStringLiteral("Forbidden"), {{QStringLiteral("action"), QStringLiteral("deleteLater:")}}),
             item(QStringLiteral("OddView"), {{QStringLiteral("view creation class"), QStringLiteral("QProcess")}}),
             QStringLiteral("not a dictionary"),
         }}};
    ZLogCapture log;
    auto *controller = ZToolbarController::withFile(nullptr, write(QStringLiteral("Test.toolbar"), definition),
                                                    QStringLiteral("Toolbar"));
    // Created without a parent, so the test has to own it.
    const std::unique_ptr<ZToolbarController> owner(controller);

    EXPECT_EQ(controller->identifier(), QStringLiteral("Test"));
    // The items that pass come in file order, followed by the four standard ones. An entry without
    // an identifier and one that is not a dictionary drop out without a log line, as the count
    // below shows.
    EXPECT_EQ(controller->toolbarAllowedItemIdentifiers(),
              (QStringList{QStringLiteral("StillOld"), QStringLiteral("Kept"), QStringLiteral("TextVersion"),
                           QStringLiteral("OddView"), ZToolbarSeparatorItemIdentifier, ZToolbarSpaceItemIdentifier,
                           ZToolbarFlexibleSpaceItemIdentifier, ZToolbarCustomizeItemIdentifier}));
    // The default set is used as written.
    EXPECT_EQ(controller->toolbarDefaultItemIdentifiers(), (QStringList{QStringLiteral("Kept"), QStringLiteral("NotInFile")}));
    EXPECT_TRUE(controller->definitionWithIdentifier(QStringLiteral("Forbidden")).isEmpty());
    // The action outside the allow-list and the view outside the makers
    // each say so once; the view-less item still builds.
    EXPECT_EQ(log.count(), 2) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("'deleteLater:' is not allowed")));
    std::unique_ptr<QAction> odd(controller->itemForItemIdentifier(QStringLiteral("OddView"),
                                                                   ZToolbarController::Insertion::IntoToolbar, nullptr));
    ASSERT_TRUE(odd);
    EXPECT_EQ(odd->text(), QStringLiteral("OddView title"));
    // An item whose view class is refused falls back to a plain action with its title.
    EXPECT_FALSE(qobject_cast<ZCustomToolbarItem *>(odd.get()));
    EXPECT_FALSE(controller->itemForItemIdentifier(QStringLiteral("Forbidden"), ZToolbarController::Insertion::IntoToolbar, nullptr));
}

TEST_F(ZToolbarControllerTest, ShippedDefinitionsBuildEveryItem)
{
    for (const char *name : {"MainWindow", "MessageViewer", "MessageEditor"}) {
        SCOPED_TRACE(name);
        // Opened before the controller, so that the count at the end covers reading the definition
        // as well as building its items.
        ZLogCapture log;
        ZToolbarController controller(nullptr, QString::fromLatin1(name), QStringLiteral("Toolbar"));
        EXPECT_FALSE(controller.identifier().isEmpty());
        for (const QString &identifier : controller.toolbarDefaultItemIdentifiers())
            EXPECT_TRUE(controller.toolbarAllowedItemIdentifiers().contains(identifier)) << identifier.toStdString();
        for (const QString &identifier : controller.toolbarAllowedItemIdentifiers()) {
            if (identifier.startsWith(QLatin1String("NSToolbar"))) continue;
            std::unique_ptr<QAction> built(
                controller.itemForItemIdentifier(identifier, ZToolbarController::Insertion::IntoToolbar, nullptr));
            // ASSERT ends the test on null, since the lines below use the item.
            ASSERT_TRUE(built) << identifier.toStdString();
            EXPECT_FALSE(built->text().isEmpty()) << identifier.toStdString();
            if (auto *custom = qobject_cast<ZCustomToolbarItem *>(built.get())) {
                // A view keeps its own size, as least and as greatest.
                const QWidget *view = custom->defaultWidget();
                EXPECT_EQ(view->minimumSize(), view->size());
                EXPECT_EQ(view->maximumSize(), view->size());
                // A screen reader has a name for what the item shows.
                EXPECT_FALSE(view->accessibleName().isEmpty()) << identifier.toStdString();
            }
        }
        EXPECT_EQ(log.count(), 0) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(ZToolbarControllerTest, FirstResponderItemsGoAlongTheChainOthersToTheTarget)
{
    ZActionRecorder target;
    // Both items name the same action and differ in target and tag, so the recorded tag shows
    // which one arrived. The tag may be a number, 7, or text, "2".
    const QVariantMap definition{
        {QStringLiteral("toolbar name"), QStringLiteral("Test")},
        {QStringLiteral("default set"), QStringList{QStringLiteral("Chain"), QStringLiteral("Direct")}},
        {QStringLiteral("toolbar array"),
         QVariantList{item(QStringLiteral("Chain"), {{QStringLiteral("action"), QStringLiteral("zoomIn:")},
                                                     {QStringLiteral("target"), QStringLiteral("First Responder")},
                                                     {QStringLiteral("tag"), 7}}),
                      item(QStringLiteral("Direct"), {{QStringLiteral("action"), QStringLiteral("zoomIn:")},
                                                      {QStringLiteral("tag"), QStringLiteral("2")}})}}};
    ZToolbarController *controller = showToolbar(definition, &target);
    QToolBar *toolbar = controller->toolbar(m_window);
    ASSERT_TRUE(toolbar);
    EXPECT_EQ(identifiers(toolbar), (QStringList{QStringLiteral("Chain"), QStringLiteral("Direct")}));

    // Enabled while somebody along the way answers.
    EXPECT_TRUE(toolbar->actions().at(0)->isEnabled());
    // Chain is sent to the focused recorder, which is why target stays empty although it has the
    // same slot. Direct has no target entry and goes to the object given to the controller.
    toolbar->actions().at(0)->trigger();
    EXPECT_EQ(m_focus->received, QStringList{QStringLiteral("zoomIn 7")});
    EXPECT_TRUE(target.received.isEmpty());
    toolbar->actions().at(1)->trigger();
    EXPECT_EQ(target.received, QStringList{QStringLiteral("zoomIn 2")});
    EXPECT_EQ(m_focus->received.size(), 1);
    // The recorder is what answers zoomIn: here. Without the focus nobody along the chain does,
    // and the item has to be disabled at once, as no event loop runs before the check.
    m_focus->clearFocus();
    EXPECT_FALSE(toolbar->actions().at(0)->isEnabled());
}

TEST_F(ZToolbarControllerTest, ArrangementIsSavedUnderTheIdentifierAndReadDefensively)
{
    const QVariantMap definition{
        {QStringLiteral("toolbar name"), QStringLiteral("Test")},
        {QStringLiteral("default set"), QStringList{QStringLiteral("One"), QStringLiteral("Two")}},
        {QStringLiteral("toolbar array"),
         QVariantList{item(QStringLiteral("One"), {{QStringLiteral("action"), QStringLiteral("zoomIn:")}}),
                      item(QStringLiteral("Two"), {{QStringLiteral("action"), QStringLiteral("zoomIn:")}}),
                      item(QStringLiteral("Three"), {{QStringLiteral("action"), QStringLiteral("zoomIn:")}})}}};
    ZToolbarController *controller = showToolbar(definition, nullptr);
    QToolBar *toolbar = controller->toolbar(m_window);
    const QString key = QStringLiteral("ZToolbar Configuration Test");
    EXPECT_EQ(controller->configurationKey(), key);

    // The dialog: Three added after One, Two removed, Three moved first.
    {
        // One and Two are chosen at the start. Row 2 of the available list is Three, added below
        // the selected One: One, Three, Two. Removing row 2 leaves One, Three, and moving row 1 up
        // by one gives Three, One.
        ZToolbarCustomizationDialog dialog(*controller, m_window);
        dialog.chosenList()->setCurrentRow(0);
        dialog.availableList()->setCurrentRow(2);
        dialog.addSelectedItem();
        dialog.chosenList()->setCurrentRow(2);
        dialog.removeSelectedItem();
        dialog.chosenList()->setCurrentRow(1);
        dialog.moveSelectedItem(-1);
        EXPECT_EQ(dialog.chosenItemIdentifiers(), (QStringList{QStringLiteral("Three"), QStringLiteral("One")}));
        // Hands the dialog's choice to the controller, which both saves it under the key and
        // rearranges the toolbar already on show, as the next two checks demand.
        controller->setConfiguration(dialog.chosenItemIdentifiers());
    }
    EXPECT_EQ(ZUserDefaults::standardUserDefaults().objectForKey(key).toStringList(),
              (QStringList{QStringLiteral("Three"), QStringLiteral("One")}));
    EXPECT_EQ(identifiers(toolbar), (QStringList{QStringLiteral("Three"), QStringLiteral("One")}));

    // A value of the wrong type falls back to the default set. In a list the entries that name no
    // item are dropped and the rest keep their order; two bad ones, "Gone" and 12, share a log
    // line. An empty list is a valid arrangement with no items, not a reason for the default.
    struct Case {
        const char *name;
        QVariant saved;
        QStringList expected;
        int logLines;
    } cases[] = {
        {"not a list", QStringLiteral("One Two"), {QStringLiteral("One"), QStringLiteral("Two")}, 1},
        {"a dictionary", QVariantMap{{QStringLiteral("One"), 1}}, {QStringLiteral("One"), QStringLiteral("Two")}, 1},
        {"unknown items dropped",
         QVariantList{QStringLiteral("Two"), QStringLiteral("Gone"), 12, ZToolbarSeparatorItemIdentifier,
                      QStringLiteral("Three")},
         {QStringLiteral("Two"), ZToolbarSeparatorItemIdentifier, QStringLiteral("Three")},
         1},
        {"empty", QVariantList{}, {}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Written past the controller, so configuration() has to read the defaults again when it
        // is called instead of keeping an earlier result.
        ZUserDefaults::standardUserDefaults().setObject(c.saved, key);
        ZLogCapture log;
        EXPECT_EQ(controller->configuration(), c.expected);
        EXPECT_EQ(log.count(), c.logLines);
    }

    // Removes the saved value rather than storing the default set, so the toolbar goes back to
    // what the definition says.
    controller->useDefaultConfiguration();
    EXPECT_FALSE(ZUserDefaults::standardUserDefaults().objectForKey(key).isValid());
    EXPECT_EQ(identifiers(toolbar), (QStringList{QStringLiteral("One"), QStringLiteral("Two")}));
}

TEST_F(ZToolbarControllerTest, DefinitionsThatDoNotReadGiveNoToolbar)
{
    // A complete, readable file is written first; the truncated case is its first half.
    QByteArray whole;
    {
        const QString path = write(QStringLiteral("Whole.toolbar"),
                                   QVariantMap{{QStringLiteral("toolbar name"), QStringLiteral("Test")},
                                               {QStringLiteral("toolbar array"), QVariantList{item(QStringLiteral("A"))}}});
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        whole = file.readAll();
    }
    // The cases fail at different depths: no bytes, broken bytes, a wrong root type, and a
    // well-formed dictionary that lacks the name.
    struct Case {
        const char *name;
        QByteArray bytes;
    } cases[] = {
        {"truncated", whole.left(whole.size() / 2)},
        {"empty", QByteArray()},
        {"an array at the root", QByteArrayLiteral("<plist version=\"1.0\"><array><string>A</string></array></plist>")},
        {"no toolbar name", QByteArrayLiteral("<plist version=\"1.0\"><dict><key>default set</key><array/></dict></plist>")},
        {"binary noise", QByteArrayLiteral("bplist00\xff\xff\xff\xff\x00\x01")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ZLogCapture log;
        QMainWindow window;
        std::unique_ptr<ZToolbarController> controller(ZToolbarController::withFile(
            nullptr, writeBytes(QStringLiteral("Bad.toolbar"), c.bytes), QStringLiteral("Toolbar")));
        // A failed read still gives a controller rather than null, with an empty identifier, no
        // items, not even the standard ones, and no toolbar.
        EXPECT_TRUE(controller->identifier().isEmpty());
        EXPECT_EQ(controller->toolbarAllowedItemIdentifiers().size(), 0);
        EXPECT_EQ(controller->toolbar(&window), nullptr);
        // One line for the failed read; the three queries above add none.
        EXPECT_EQ(log.count(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    }
    ZLogCapture log;
    // Given by name, the definition is looked up as that name with .toolbar added, which is what
    // the log quotes.
    ZToolbarController missing(nullptr, QStringLiteral("NoSuchDefinition"), QStringLiteral("Toolbar"));
    EXPECT_TRUE(missing.identifier().isEmpty());
    EXPECT_TRUE(log.contains(QStringLiteral("NoSuchDefinition.toolbar' not found")));
}

TEST_F(ZToolbarControllerTest, PriorityAndRemoteOptionsPopUps)
{
    // The pop-ups are tested without a definition file; the window is kept in the member for
    // TearDown, and the focused recorder receives the priority action.
    m_window = new QMainWindow;
    m_focus = new ZActionRecorder(m_window);
    m_window->setCentralWidget(m_focus);
    activate();

    QToolButton *priority = ZPriorityButtonController::view(m_window);
    EXPECT_EQ(priority->size(), QSize(52, 22));
    // Before a choice the button stands at normal, and its tag property is where the current
    // priority can be read.
    EXPECT_EQ(priority->property("tag").toInt(), ZPriorityButtonController::normalPriority);
    QAction *highest = priority->menu()->actions().at(0);
    EXPECT_EQ(ostrel::menuItemTag(highest), 1);
    // The entry has no text, so its name is found in the tool tip.
    EXPECT_TRUE(highest->text().isEmpty());
    EXPECT_EQ(highest->toolTip(), QStringLiteral("Highest"));
    highest->trigger();
    EXPECT_EQ(m_focus->received, QStringList{QStringLiteral("setPriority 1")});
    // A pop-up: the face follows the choice.
    EXPECT_EQ(priority->property("tag").toInt(), 1);

    QToolButton *remote = ZRemoteOptionsButtonController::view(m_window);
    // cacheKey changes when an icon is replaced, so an equal key after the choice shows that this
    // button keeps its face, unlike the priority one.
    const qint64 faceKey = remote->icon().cacheKey();
    remote->menu()->actions().at(1)->trigger();
    EXPECT_EQ(remote->icon().cacheKey(), faceKey);

    // The text-only forms.
    QAction *priorityForm = ZPriorityButtonController::menuFormRepresentation(m_window);
    EXPECT_EQ(priorityForm->text(), QStringLiteral("Priority"));
    QStringList labels;
    // This form names the levels in words, where the button's own entry for Highest had no text.
    for (const QAction *level : priorityForm->menu()->actions())
        labels << level->text();
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Highest"), QStringLiteral("High"), QStringLiteral("Normal"),
                                   QStringLiteral("Low"), QStringLiteral("Lowest")}));
    QAction *remoteForm = ZRemoteOptionsButtonController::menuFormRepresentation(m_window);
    EXPECT_EQ(remoteForm->text(), QStringLiteral("Remote Options"));
    labels.clear();
    // A separator has no text of its own; the dash makes its place visible in the comparison.
    for (const QAction *option : remoteForm->menu()->actions())
        labels << (option->isSeparator() ? QStringLiteral("-") : option->text());
    EXPECT_EQ(labels, (QStringList{QStringLiteral("Receive & Delete"), QStringLiteral("Receive"),
                                   QStringLiteral("Delete"), QStringLiteral("-"), QStringLiteral("Update")}));
}

} // namespace

#include "ZToolbarControllerTest.moc"
