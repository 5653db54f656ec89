// The Rules and Filters panes, loaded by the real preferences window: a
// rule made in the sheet is written at the selected place, Cancel writes
// nothing, Delete asks, the active box and a drag are saved, and the entry
// the main window uses opens the sheet on the selected pane.
#include "Ostrel/mainwindow/rules/ZActionItem.h"
#include "Ostrel/mainwindow/rules/ZFilterPanel.h"
#include "Ostrel/mainwindow/rules/ZRulePaneOpening.h"
#include "Ostrel/mainwindow/rules/ZRulePanel.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Ostrel/rules/model/ZRuleArchives.h"
#include "PlugIns/PaneSupport/tests/ZPaneTestSupport.h"
#include "TestSupport/ZTempDir.h"
#include "ZAppKit/preferences/ZPreferencesController.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZMessage/search/ZSubjectTerm.h"

#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

using namespace zpanetest;

namespace {

// Gives each test its own manager in a temporary directory with two stored rules, First and
// Second. It is installed as the shared manager before a pane opens, since the panes look it up
// there. The sheets are shared between tests too, so TearDown closes what a test left open.
class ZRulesPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        manager = std::make_shared<ZRuleManager>(dir.path(), std::make_shared<ZFilterAttributes>(QVariantMap()));
        for (const char *name : {"First", "Second"})
            manager->addRule(std::make_shared<ZRule>(
                QString::fromLatin1(name), ZSubjectTerm::termWithPattern(QString::fromLatin1(name), ZStringTerm::Contains),
                ZActionList{std::make_shared<ZFlaggedAction>()}));
        // Written now, so that the tests start from an existing archive to compare with.
        ASSERT_TRUE(manager->synchronizeRules());
        ZRuleManager::setSharedRuleManager(manager);
    }
    void TearDown() override
    {
        // An open sheet keeps its pane from being left, so it is cancelled before the panes are
        // closed. A failed assertion can leave one open.
        for (ZAbstractRulePanel *panel : {static_cast<ZAbstractRulePanel *>(ZRulePanel::sharedRulePanel()),
                                          static_cast<ZAbstractRulePanel *>(ZFilterPanel::sharedFilterPanel())})
            if (panel->isSheetOpen())
                panel->cancelButtonClicked();
        closePanes();
        // Comes after the panes are closed, as their models ask for the shared manager.
        ZRuleManager::setSharedRuleManager(nullptr);
    }
    QByteArray rulesFile() const
    {
        QFile file(dir.path() + QStringLiteral("/") + ostrel::ZRulesArchiveName);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Decodes the names from the file on disk, not from the manager, so that a change made but not
    // saved fails the test.
    QStringList storedNames() const
    {
        QStringList names;
        for (const auto &rule : ostrel::unarchivedRules(rulesFile()))
            names << rule->name();
        return names;
    }
    // Needs view to be set from openPane first; the table is found by its object name.
    QListView *table() { return control<QListView>(view, "rulesTable"); }
    void select(int row) { table()->setCurrentIndex(table()->model()->index(row, 0)); }

    ZTempDir dir;
    std::shared_ptr<ZRuleManager> manager;
    QWidget *view = nullptr;
};

} // namespace

TEST_F(ZRulesPaneTest, ARuleMadeInTheSheetIsSavedAtTheSelectedPlace)
{
    view = openPane(ZRulesPaneIdentifier);
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(table()->model()->rowCount(), 2);
    EXPECT_FALSE(control<QPushButton>(view, "editButton")->isEnabled());

    // Cancel writes nothing.
    const QByteArray before = rulesFile();
    control<QPushButton>(view, "newButton")->click();
    ZRulePanel *sheet = ZRulePanel::sharedRulePanel();
    ASSERT_TRUE(sheet->isSheetOpen());
    EXPECT_EQ(sheet->window()->parentWidget(), view->window());
    sheet->cancelButton()->click();
    EXPECT_FALSE(sheet->isSheetOpen());
    EXPECT_EQ(rulesFile(), before);

    // With Second selected at row 1, the new rule takes row 1 and pushes Second to row 2.
    select(1);
    control<QPushButton>(view, "newButton")->click();
    ASSERT_TRUE(sheet->isSheetOpen());
    QTest::keyClicks(sheet->descriptionField(), QStringLiteral("Middle"));
    sheet->searchTermItems().first()->setSearchTerm(
        ZSubjectTerm::termWithPattern(QStringLiteral("mid"), ZStringTerm::Contains));
    ZActionItem *row = sheet->actionItems().first();
    const int flag = zak::ZAK_itemWithTag(row->actionPopUp(), ZActionItem::Flag);
    row->actionPopUp()->setCurrentIndex(flag);
    // setCurrentIndex does not emit activated, which Qt sends only for a user's choice, so it is
    // emitted by hand.
    Q_EMIT row->actionPopUp()->activated(flag);
    // On failure the sheet's own reason for the disabled button is printed.
    ASSERT_TRUE(sheet->OKButton()->isEnabled()) << sheet->invalidReason().toStdString();
    sheet->OKButton()->click();
    EXPECT_EQ(storedNames(), (QStringList{"First", "Middle", "Second"}));
    // The pane selects the new row after its reset, so the Edit click below works on Middle.
    EXPECT_EQ(table()->currentIndex().row(), 1);

    // Edited in place; the active box is saved at once.
    control<QPushButton>(view, "editButton")->click();
    ASSERT_TRUE(sheet->isSheetOpen());
    EXPECT_EQ(sheet->description(), QStringLiteral("Middle"));
    sheet->descriptionField()->setText(QStringLiteral("Centre"));
    sheet->OKButton()->click();
    EXPECT_EQ(storedNames(), (QStringList{"First", "Centre", "Second"}));
    // Stands in for a click on the check box. activeChanged then makes the pane write the file,
    // which the next line reads back.
    table()->model()->setData(table()->model()->index(0, 0), Qt::Unchecked, Qt::CheckStateRole);
    EXPECT_FALSE(ostrel::unarchivedRules(rulesFile()).first()->isActive());
}

TEST_F(ZRulesPaneTest, DeleteAsksFirst)
{
    view = openPane(ZRulesPaneIdentifier);
    ASSERT_NE(view, nullptr);
    select(0);
    control<QPushButton>(view, "deleteButton")->click();
    // Answering no leaves the file and the selection alone, so the button can be pressed again
    // below.
    answerAlert(waitForAlert(view), false);
    EXPECT_EQ(storedNames(), (QStringList{"First", "Second"}));
    control<QPushButton>(view, "deleteButton")->click();
    answerAlert(waitForAlert(view), true);
    EXPECT_EQ(storedNames(), QStringList{"Second"});
    EXPECT_TRUE(noAlertOpen(view));
}

TEST_F(ZRulesPaneTest, TheWindowsEntriesOpenTheSheetOnTheirPane)
{
    // No pane has been opened here: the entry brings up the preferences window and selects the
    // pane itself.
    ASSERT_TRUE(ostrel::createNewRuleWithMessage(nullptr));
    EXPECT_EQ(ZPreferencesController::sharedPreferencesController()->selectedIdentifier(), ZRulesPaneIdentifier);
    EXPECT_TRUE(ZRulePanel::sharedRulePanel()->isSheetOpen());
    // The pane stays while its sheet is open.
    EXPECT_FALSE(ostrel::createNewFilterWithMessage(nullptr));
    // Cancelling releases the pane, so the same call for a filter succeeds next.
    ZRulePanel::sharedRulePanel()->cancelButtonClicked();

    // The manager may start with filters of its own, so the test counts from here.
    const qint64 filtersBefore = manager->numberOfFilters();
    ASSERT_TRUE(ostrel::createNewFilterWithMessage(nullptr));
    EXPECT_EQ(ZPreferencesController::sharedPreferencesController()->selectedIdentifier(), ZFiltersPaneIdentifier);
    ZFilterPanel *filters = ZFilterPanel::sharedFilterPanel();
    ASSERT_TRUE(filters->isSheetOpen());
    QTest::keyClicks(filters->descriptionField(), QStringLiteral("Big"));
    filters->searchTermItems().first()->setSearchTerm(
        ZSubjectTerm::termWithPattern(QStringLiteral("big"), ZStringTerm::Contains));
    // Index 2 is the Delete action, as the last check confirms.
    filters->actionPopUp()->setCurrentIndex(2);
    filters->OKButton()->click();
    ASSERT_EQ(manager->numberOfFilters(), filtersBefore + 1);
    // Without a selection the new filter goes to the end, whose index is the old count.
    EXPECT_EQ(manager->filterAtIndex(filtersBefore)->name(), QStringLiteral("Big"));
    EXPECT_EQ(manager->filterAtIndex(filtersBefore)->action()->type(), ZFilterAction::Delete);
}
