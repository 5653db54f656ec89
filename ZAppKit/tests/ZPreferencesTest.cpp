/*
 * Drives the shared preferences controller with real pane modules: how panes are found, ordered,
 * grouped, loaded and left, and how toolbar, arrow keys and quitting behave. Besides the built
 * sample pane, tests make bundles of their own with copies of its module. New search paths, a new
 * resource bundle or changed resource lists are followed by reloadBundles, which takes them up.
 * The sample pane records the calls it gets and takes its reply to being left from a property, so
 * a test can make it refuse or put off the answer. As the controller outlives each test, TearDown
 * sets it back. The last tests check the icon grid alone.
 */
#include "ZAppKit/preferences/ZPreferencesController.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/plist/ZPropertyList.h"
#include "ZAppKit/controls/ZToolbarKeyboard.h"
#include "TestSupport/ZLogCapture.h"
#include "ZAppKit/preferences/ZPreferencePane.h"
#include "ZAppKit/preferences/ZPreferencePaneLoader.h"
#include "ZAppKit/preferences/ZPreferencesIconView.h"
#include "ZAppKit/preferences/ZPreferencesWindow.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLayout>
#include <QFile>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

const QString sampleIdentifier = QStringLiteral("org.ostrel.test.Sample");

QString programFolder()
{
    return ZBundle::mainBundle()->bundlePath();
}

QString sampleModule()
{
    return programFolder() + QStringLiteral("/Contents/PreferencePanes/Sample.prefPane/Sample.so");
}

// The pane interface is reached through a pointer that isn't a QObject, so the cast crosses to
// that side of the same object. Reading a property keeps the test free of the module's own class.
// The pane must be a live sample pane, as the cast result is used directly.
QStringList calls(ZPreferencePane *pane)
{
    return dynamic_cast<QObject *>(pane)->property("calls").toStringList();
}

// Sets what the sample pane answers the next time it is asked to be left. The reply belongs to one
// pane object, so another pane needs its own.
void setReply(ZPreferencePane *pane, int reply)
{
    dynamic_cast<QObject *>(pane)->setProperty("unselectReply", reply);
}

// Pane bundles made for one test inside the program's folder, each with a
// copy of the sample module.
class PaneFolder {
public:
    // The process id keeps tests running side by side out of each other's folders, and a leftover
    // folder of the same name is cleared first. It lies inside the program's folder because search
    // paths outside it are refused.
    PaneFolder()
        : m_path(programFolder() + QStringLiteral("/TestPanes-%1").arg(QCoreApplication::applicationPid()))
    {
        QDir(m_path).removeRecursively();
        QDir().mkpath(m_path);
    }
    ~PaneFolder() { QDir(m_path).removeRecursively(); }
    QString path() const { return m_path; }
    // The name makes the identifier and the label is what panes are sorted by: ("A", "Accounts")
    // gives the identifier test.A shown as Accounts.
    void addPane(const QString &name, const QString &label)
    {
        const QString bundle = m_path + QLatin1Char('/') + name + QStringLiteral(".prefPane");
        QDir().mkpath(bundle);
        QFile::copy(sampleModule(), bundle + QStringLiteral("/Pane.so"));
        ZPropertyList::writeFile(QVariantMap{{QStringLiteral("CFBundleIdentifier"), QStringLiteral("test.") + name},
                                             {QStringLiteral("CFBundleName"), label},
                                             {QStringLiteral("CFBundleExecutable"), QStringLiteral("Pane.so")}},
                                 bundle + QStringLiteral("/Info.plist"), ZPropertyList::Format::XML, 0644);
    }

private:
    QString m_path;
};

class ZPreferencesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        controller = ZPreferencesController::sharedPreferencesController();
        // Error messages are collected for the test to compare. Each SetUp puts in the presenter
        // of the current fixture.
        controller->setErrorPresenter([this](const QString &, const QString &message) { errors << message; });
    }
    void TearDown() override
    {
        // A test may end with a pane that refuses to be left. It is made to agree before the
        // reload, or it could hold on to its place into the next test.
        if (ZPreferencePane *pane = controller->selectedPane())
            setReply(pane, ZPreferencePane::UnselectNow);
        // Back to the built panes. The folders made by a test are gone by now, since its locals
        // are destroyed before TearDown runs.
        controller->setSearchPaths({QStringLiteral("Contents/PreferencePanes")});
        controller->setResourceBundle(nullptr);
        controller->reloadBundles();
    }
    QStringList identifiers() const
    {
        QStringList ids;
        for (const auto &b : controller->bundles())
            ids << b->bundleIdentifier();
        return ids;
    }

    ZPreferencesController *controller = nullptr;
    QStringList errors;
};

TEST_F(ZPreferencesTest, FindsLoadsAndShowsTheBuiltPane)
{
    controller->showWindow();
    ASSERT_EQ(identifiers(), QStringList{sampleIdentifier});
    EXPECT_EQ(controller->selectedIdentifier(), ZPreferencesController::showAllIdentifier);
    ASSERT_TRUE(controller->selectPaneWithIdentifier(sampleIdentifier));
    ZPreferencePane *pane = controller->selectedPane();
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(controller->contentView(), pane->mainView());
    // Runs the pending layout now, so that the size below is the final one without waiting for
    // events.
    controller->window()->layout()->activate();
    EXPECT_EQ(controller->window()->centralWidget()->size(), QSize(300, 200)) << "sized for the pane";
    // The order matters to a pane: its view is loaded before it hears that it will be selected,
    // and didSelect comes last.
    EXPECT_EQ(calls(pane), (QStringList{"loadMainView", "willSelect", "didSelect"}));

    // The pane already shown: nothing is sent to it.
    EXPECT_TRUE(controller->selectPaneWithIdentifier(sampleIdentifier));
    // Still the three calls from before, so selecting the same pane again didn't load or announce
    // it twice.
    EXPECT_EQ(calls(pane).size(), 3);
    controller->showAll();
    EXPECT_EQ(controller->contentView(), controller->mainView());
    EXPECT_EQ(controller->selectedPane(), nullptr);
}

TEST_F(ZPreferencesTest, RefusesUnknownIdentifiersAndWritableModules)
{
    controller->window();
    ZLogCapture log;
    EXPECT_FALSE(controller->selectPaneWithIdentifier(QString()));
    EXPECT_FALSE(controller->selectPaneWithIdentifier(QStringLiteral("no.such.pane")));
    EXPECT_TRUE(log.contains(QStringLiteral(
        "-[ZPreferencesController selectPaneWithIdentifier:]: the bundle with the identifier 'no.such.pane' not found")));

    // A copy: the built module is shared with tests running side by side.
    PaneFolder folder;
    folder.addPane(QStringLiteral("W"), QStringLiteral("Writable"));
    QFile module(folder.path() + QStringLiteral("/W.prefPane/Pane.so"));
    // Write permission for the group is enough for the module to be refused; the rest of its mode
    // stays as it was.
    ASSERT_TRUE(module.setPermissions(module.permissions() | QFile::WriteGroup));
    controller->setSearchPaths({folder.path()});
    controller->reloadBundles();
    EXPECT_FALSE(controller->selectPaneWithIdentifier(QStringLiteral("test.W")));
    EXPECT_TRUE(log.contains(QStringLiteral("Refusing the preference pane module")));
    // Exactly one message: the two unknown identifiers above were only refused, while the module
    // that could not be loaded is reported to the user by its label.
    EXPECT_EQ(errors, QStringList{QStringLiteral("Could not load Writable.")});
    EXPECT_EQ(controller->selectedIdentifier(), QString());
}

TEST_F(ZPreferencesTest, SearchPathsStayInsideTheProgramFolder)
{
    ZLogCapture log;
    // Two ways of leaving the folder: an absolute path elsewhere, and a relative one that climbs
    // out with two dots.
    EXPECT_TRUE(zak::findPreferencePaneBundles({QDir::tempPath(), QStringLiteral("../..")}).empty());
    EXPECT_TRUE(log.contains(QStringLiteral("is not inside the program's folder")));
}

TEST_F(ZPreferencesTest, OrdersByLabelAndNavigatesWithWrapAround)
{
    PaneFolder folder;
    folder.addPane(QStringLiteral("S"), QStringLiteral("Signatures"));
    folder.addPane(QStringLiteral("A"), QStringLiteral("Accounts"));
    folder.addPane(QStringLiteral("R"), QStringLiteral("Rules"));
    controller->setSearchPaths({folder.path()});
    controller->window();
    controller->reloadBundles();
    // The bundles were made in the order S, A, R and come back sorted by their labels: Accounts,
    // Rules, Signatures.
    ASSERT_EQ(identifiers(), (QStringList{"test.A", "test.R", "test.S"}));

    // From the overview, previous goes to the last pane and next to the first. Wrapping around
    // goes from pane to pane and doesn't stop at the overview.
    controller->showPrevious();
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.S")) << "previous from the overview";
    controller->showNext();
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.A")) << "next wraps to the first";
    controller->showPrevious();
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.S")) << "previous wraps to the last";
    controller->showAll();
    controller->showNext();
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.A"));
}

TEST_F(ZPreferencesTest, ControlF5ReachesTheToolbarWhoseButtonsActByKeyboard)
{
    PaneFolder folder;
    folder.addPane(QStringLiteral("A"), QStringLiteral("Accounts"));
    folder.addPane(QStringLiteral("R"), QStringLiteral("Rules"));
    controller->setSearchPaths({folder.path()});
    controller->showWindow();
    // Focus and shortcuts work only in the active window, and becoming active takes a while.
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    controller->reloadBundles();
    // Something in the window has to hold the focus first, so that Escape has a place to go back
    // to.
    QWidget *cameFrom = QApplication::focusWidget();
    ASSERT_NE(cameFrom, nullptr);

    // Show All, Previous, Next: Right twice reaches Next, Return presses it.
    QTest::keySequence(controller->window(), zak::toolbarFocusKey());
    auto *toolbar = controller->window()->findChild<QToolBar *>();
    ASSERT_TRUE(toolbar && toolbar->isAncestorOf(QApplication::focusWidget()));
    // The focus widget is asked for anew before each key, because each Right moves the focus to
    // the next button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.A")) << "Next from the overview";
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    EXPECT_FALSE(toolbar->isAncestorOf(QApplication::focusWidget())) << "Escape leaves the toolbar";
    // The window belongs to the shared controller and would still be open for the next test.
    controller->window()->hide();
}

TEST_F(ZPreferencesTest, APaneThatRefusesToBeLeftKeepsTheWindow)
{
    PaneFolder folder;
    folder.addPane(QStringLiteral("A"), QStringLiteral("Accounts"));
    folder.addPane(QStringLiteral("R"), QStringLiteral("Rules"));
    controller->setSearchPaths({folder.path()});
    controller->window();
    controller->reloadBundles();
    ASSERT_TRUE(controller->selectPaneWithIdentifier(QStringLiteral("test.A")));
    ZPreferencePane *pane = controller->selectedPane();

    // With this reply the pane stays and the wish to leave is kept until the pane decides.
    setReply(pane, ZPreferencePane::UnselectLater);
    controller->showAll();
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.A"));
    // Drops the kept action, here showing the overview.
    controller->paneCancelUnselect();
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.A"));
    // False because the pane has put this request off too. It is now the kept action, so agreeing
    // leads to test.R and not to the overview asked for earlier.
    EXPECT_FALSE(controller->selectPaneWithIdentifier(QStringLiteral("test.R")));
    controller->paneDoUnselect();
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.R")) << "the kept action runs";

    pane = controller->selectedPane();
    // test.R is another pane object with a reply of its own, so it is told separately.
    setReply(pane, ZPreferencePane::UnselectCancel);
    controller->window()->show();
    // close() returns false when the window turns the close event down, which is how the pane's
    // refusal shows here.
    EXPECT_FALSE(controller->window()->close());
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.R"));
}

TEST_F(ZPreferencesTest, QuittingFollowsThePane)
{
    PaneFolder folder;
    folder.addPane(QStringLiteral("A"), QStringLiteral("Accounts"));
    controller->setSearchPaths({folder.path()});
    controller->window();
    controller->reloadBundles();
    // With no pane selected there is nobody to ask, so quitting goes ahead at once.
    EXPECT_EQ(controller->applicationShouldTerminate(), ZPreferencesController::TerminateNow);
    ASSERT_TRUE(controller->selectPaneWithIdentifier(QStringLiteral("test.A")));
    ZPreferencePane *pane = controller->selectedPane();

    setReply(pane, ZPreferencePane::UnselectCancel);
    EXPECT_EQ(controller->applicationShouldTerminate(), ZPreferencesController::TerminateCancel);

    QList<bool> replies;
    QObject::connect(controller, &ZPreferencesController::replyToApplicationShouldTerminate,
                     controller, [&](bool quit) { replies << quit; });
    setReply(pane, ZPreferencePane::UnselectLater);
    EXPECT_EQ(controller->applicationShouldTerminate(), ZPreferencesController::TerminateLater);
    // An answer that was put off arrives by signal: cancelling sends false. The question is then
    // asked again and agreed to, which sends true, hence the two replies in that order.
    controller->paneCancelUnselect();
    EXPECT_EQ(controller->applicationShouldTerminate(), ZPreferencesController::TerminateLater);
    controller->paneDoUnselect();
    // The handler writes to a list local to this test, while the controller lives on.
    QObject::disconnect(controller, &ZPreferencesController::replyToApplicationShouldTerminate, nullptr, nullptr);
    EXPECT_EQ(replies, (QList<bool>{false, true}));
}

// A resource in the test's own resource bundle for the length of one scope
// (the program's folder is shared by tests running side by side).
class ProgramResource {
public:
    ProgramResource(const QString &folder, const QString &name, const QVariant &plist)
        : m_path(folder + QStringLiteral("/Resources/") + name + QStringLiteral(".plist"))
    {
        QDir().mkpath(QFileInfo(m_path).path());
        ZPropertyList::writeFile(plist, m_path, ZPropertyList::Format::XML, 0644);
    }
    // Taking the file away again lets a later reload in the same test run without it.
    ~ProgramResource() { QFile::remove(m_path); }

private:
    QString m_path;
};

TEST_F(ZPreferencesTest, ListedPanesComeFirstAndGroupsKeepTheRest)
{
    PaneFolder folder;
    folder.addPane(QStringLiteral("S"), QStringLiteral("Signatures"));
    folder.addPane(QStringLiteral("A"), QStringLiteral("Accounts"));
    folder.addPane(QStringLiteral("R"), QStringLiteral("Rules"));
    folder.addPane(QStringLiteral("F"), QStringLiteral("Fonts"));
    controller->setSearchPaths({folder.path()});
    controller->setResourceBundle(ZBundle::bundleWithPath(folder.path()));
    controller->window();
    {
        // Only R and S are listed. They come first in the listed order, and the rest follow by
        // label: Accounts, then Fonts. The inner scope removes the list before groups are tried.
        ProgramResource order(folder.path(), QStringLiteral("NSPrefPanes"), QStringList{"test.R", "test.S"});
        controller->reloadBundles();
        EXPECT_EQ(identifiers(), (QStringList{"test.R", "test.S", "test.A", "test.F"}));
    }
    auto group = [](const char *identifier, QStringList panes) {
        return QVariantMap{{QStringLiteral("identifier"), QString::fromLatin1(identifier)},
                           {QStringLiteral("panes"), panes}};
    };
    // Mail names two panes that exist; Gone and Other name only missing ones. Gone is dropped, but
    // Other is the last group and stays to take the panes no group has named, A and F.
    ProgramResource groups(folder.path(), QStringLiteral("NSPrefPaneGroups"),
                           QVariantMap{{QStringLiteral("groups"),
                                        QVariantList{group("Mail", {"test.S", "test.R"}),
                                                     group("Gone", {"test.X"}),
                                                     group("Other", {"test.Y"})}}});
    controller->reloadBundles();
    ASSERT_EQ(controller->groups().size(), 2u) << "a group whose panes all are missing is left out";
    EXPECT_EQ(controller->groups()[0].identifier, QStringLiteral("Mail"));
    EXPECT_EQ(controller->groups()[1].identifier, QStringLiteral("Other"));
    auto *view = qobject_cast<ZPreferencesGroupView *>(controller->mainView());
    ASSERT_NE(view, nullptr);
    ASSERT_NE(view->groupIconView(1), nullptr);
    EXPECT_EQ(view->groupIconView(1)->bundles().size(), 2u) << "the last group takes the rest";
    // QRect::bottom() is the last row of pixels inside, so 1 is added to get the edge, and then 12
    // for the margin below.
    EXPECT_EQ(view->height(), view->groupIconView(1)->geometry().bottom() + 1 + 12);

    QStringList visited;
    // Five steps over four panes show the order by groups, S, R, A, F, and the return to S.
    for (int i = 0; i < 5; ++i) {
        controller->showNext();
        visited << controller->selectedIdentifier();
    }
    EXPECT_EQ(visited, (QStringList{"test.S", "test.R", "test.A", "test.F", "test.S"}));
    controller->showPrevious();
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.F"));
}

TEST_F(ZPreferencesTest, ArrowKeysAndReturnChooseAPane)
{
    PaneFolder folder;
    folder.addPane(QStringLiteral("A"), QStringLiteral("Accounts"));
    folder.addPane(QStringLiteral("R"), QStringLiteral("Rules"));
    folder.addPane(QStringLiteral("S"), QStringLiteral("Signatures"));
    folder.addPane(QStringLiteral("F"), QStringLiteral("Fonts"));
    controller->setSearchPaths({folder.path()});
    controller->setResourceBundle(ZBundle::bundleWithPath(folder.path()));
    controller->showWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(controller->window()));
    // Keys go to the window and not to a chosen widget, so they also show that the overview holds
    // the focus when it should.
    auto press = [&](QList<Qt::Key> keys) {
        for (Qt::Key key : keys)
            QTest::keyClick(controller->window()->windowHandle(), key);
    };

    controller->reloadBundles();
    ASSERT_EQ(identifiers(), (QStringList{"test.A", "test.F", "test.R", "test.S"}));
    // By label the panes are Accounts, Fonts, Rules, Signatures. The overview begins on the first,
    // and one step right is Fonts, test.F.
    press({Qt::Key_Right, Qt::Key_Return});
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.F")) << "the second pane";
    controller->showAll();
    // Begins on F, where the overview was left: right to R, right to S, left to R, and Space
    // chooses it like Return.
    press({Qt::Key_Right, Qt::Key_Right, Qt::Key_Left, Qt::Key_Space});
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.R"))
        << "the overview comes back on the pane last chosen";

    // Groups: the arrows run on from one group's grid into the next.
    auto group = [](const char *identifier, QStringList panes) {
        return QVariantMap{{QStringLiteral("identifier"), QString::fromLatin1(identifier)},
                           {QStringLiteral("panes"), panes}};
    };
    ProgramResource groups(folder.path(), QStringLiteral("NSPrefPaneGroups"),
                           QVariantMap{{QStringLiteral("groups"), QVariantList{group("Mail", {"test.A", "test.R"}),
                                                                               group("Look", {"test.F", "test.S"})}}});
    controller->showAll();
    controller->reloadBundles();
    ASSERT_EQ(controller->groups().size(), 2u);
    // From A, right to R in the second column of Mail, then down into the second column of Look,
    // which is S.
    press({Qt::Key_Right, Qt::Key_Down, Qt::Key_Enter});
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.S")) << "second column of the second group";
    controller->showAll();
    // The way back from S: up to R in the group above, then left to A.
    press({Qt::Key_Up, Qt::Key_Left, Qt::Key_Return});
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.A"));
    controller->showAll();
    // Already on the first pane, so moving left stays there and doesn't wrap to the last, unlike
    // showPrevious.
    press({Qt::Key_Left, Qt::Key_Left, Qt::Key_Return});
    EXPECT_EQ(controller->selectedIdentifier(), QStringLiteral("test.A")) << "the first pane is the edge";
    controller->window()->hide();
}

TEST(ZPreferencesIconViewTest, GridGeometry)
{
    ZPreferencesIconView view;
    view.resize(400, 10);
    view.setMargins(QSize(5, 12));
    // Cells are 81 wide and the left margin is 5. Four of them fit into 400, a fifth would need
    // 410.
    EXPECT_EQ(view.numberOfColumns(), 4);
    // With four columns, index 5 is the second cell of the second row: x is 5 + 81 = 86 and y is
    // 12 + 69 = 81.
    EXPECT_EQ(view.cellRect(5), QRect(86, 81, 81, 69));
    // The 32 pixel icon is centred in the cell, (81 - 32) / 2 rounded down to 24, and sits 7 below
    // its top.
    EXPECT_EQ(view.iconRect(5), QRect(86 + 24, 81 + 7, 32, 32));
    view.resize(60, 10);
    // 60 is narrower than one cell, yet there is still one column; with none, no cell could be
    // placed. Index 2 is then the third row, at 12 + 2 * 69.
    EXPECT_EQ(view.numberOfColumns(), 1);
    EXPECT_EQ(view.cellRect(2), QRect(5, 12 + 138, 81, 69));
}

TEST(ZPreferencesIconViewTest, ClickSelectsOnlyWhenReleasedOnTheIcon)
{
    const auto sample = ZBundle::bundleWithPath(programFolder() + QStringLiteral("/Contents/PreferencePanes/Sample.prefPane"));
    ASSERT_TRUE(sample);
    ZPreferencesIconView view;
    view.resize(400, 10);
    // The same bundle twice gives two cells in one row, hence the height of a single cell, 69.
    // Which cell was hit is therefore checked by index.
    view.setBundles({sample, sample});
    EXPECT_EQ(view.height(), 69) << "sized to its rows";
    int selections = 0;
    QObject::connect(&view, &ZPreferencesIconView::selectionDidChange, &view, [&] { ++selections; });

    // x 100 is in the second cell, index 1; x 300 is to the right of both.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 30));
    EXPECT_EQ(view.pressedIndex(), 1);
    QTest::mouseMove(&view, QPoint(300, 30));
    EXPECT_EQ(view.pressedIndex(), -1);
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(300, 30));
    EXPECT_EQ(selections, 0);

    // Leaving the cell with the button down and coming back to it before the release still counts
    // as a click, and it is announced once.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(100, 30));
    QTest::mouseMove(&view, QPoint(300, 30));
    QTest::mouseMove(&view, QPoint(110, 30));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(110, 30));
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(view.selectedBundle(), sample);
}

} // namespace
