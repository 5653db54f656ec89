/*
 * Opens the junk mail pane, clicks its controls and checks two outcomes: which controls are
 * enabled, and what reaches the shared ZJunkSortProperty and the stored user defaults. The fixture
 * remembers the paths of the two classifier programs, which are shared state, and puts them back
 * after each test. A test sets paths and junk settings first, then opens the pane into view, and
 * only then looks controls up by name. One test runs with no engine at all, the other with a small
 * script in the place of bogofilter.
 */
#include "Ostrel/rules/junk/ZClassifierProperty.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Platform/core/ZUserDefaults.h"
#include "PlugIns/PaneSupport/ZColorWell.h"
#include "PlugIns/PaneSupport/tests/ZPaneTestSupport.h"
#include "TestSupport/ZTempDir.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QPushButton>
#include <QStandardItemModel>
#include <gtest/gtest.h>

using namespace zpanetest;

namespace {

const QString junkIdentifier = QStringLiteral("com.pellwick.Ostrel.JunkSort");

// Reads the dictionary back from the user defaults instead of asking the property, so a check on
// it shows that a click was stored and not just held by the property.
QVariantMap storedSettings()
{
    const auto property = ZJunkSortProperty::sharedProperty();
    return ZUserDefaults::standardUserDefaults().dictionaryForKey(property->userDefaultsKey());
}

// The junk settings themselves are not put back, so a new test must set those it relies on before
// it opens the pane.
class ZJunkSortPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        classifiers = ZClassifierProperty::sharedProperty();
        savedBogofilter = classifiers->bogofilterPath();
        savedSpamc = classifiers->spamcPath();
    }
    void TearDown() override
    {
        // Panes close first, so that none is open while the paths change back.
        closePanes();
        classifiers->setBogofilterPath(savedBogofilter);
        classifiers->setSpamcPath(savedSpamc);
    }
    // No engine program: nothing on the paths the settings name.
    void withoutEngines()
    {
        classifiers->setBogofilterPath(QStringLiteral("/nonexistent/bogofilter"));
        classifiers->setSpamcPath(QStringLiteral("/nonexistent/spamc"));
    }
    // Needs view, so it works only after openPane has succeeded.
    template <typename T> T *find(const char *name) { return control<T>(view, name); }

    std::shared_ptr<ZClassifierProperty> classifiers;
    QString savedBogofilter;
    QString savedSpamc;
    QWidget *view = nullptr;
};

TEST_F(ZJunkSortPaneTest, WithoutAnEngineOnlyTheLookOfJunkCanChange)
{
    withoutEngines();
    const auto property = ZJunkSortProperty::sharedProperty();
    property->setShowsHTMLInJunk(true);
    property->setUsesForegroundColorForJunk(true);
    property->saveChanges();
    view = openPane(junkIdentifier);
    ASSERT_NE(view, nullptr);

    auto *engines = find<QComboBox>("namePopUp");
    // An empty list would let the loop below pass without checking anything.
    ASSERT_GT(engines->count(), 0);
    // QComboBox has no enabled state for a single entry; it lives in the items of its model.
    auto *model = qobject_cast<QStandardItemModel *>(engines->model());
    for (int i = 0; i < engines->count(); ++i)
        EXPECT_FALSE(model->item(i)->isEnabled()) << engines->itemText(i).toStdString();
    for (const char *name : {"enableCheckBox", "namePopUp", "configureButton", "useForRemoteCheckBox", "autoQuitCheckBox"})
        EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;

    // The colour controls still work, each click stored at once.
    auto *useColor = find<QCheckBox>("foregroundColorCheckBox");
    auto *well = find<ZColorWell>("foregroundColorWell");
    ASSERT_TRUE(useColor->isEnabled());
    EXPECT_TRUE(well->isEnabled());
    const QColor kept = well->color();
    useColor->click();
    EXPECT_FALSE(well->isEnabled());
    EXPECT_EQ(well->color(), kept) << "a disabled well keeps its colour";
    EXPECT_EQ(storedSettings().value(QStringLiteral("UseForegroundColorForJunk")), QVariant(false));
    // The box goes back on so that the well is enabled again before it takes a colour.
    useColor->click();
    well->takeColor(QColor(0x12, 0x34, 0x56));
    EXPECT_EQ(property->foregroundColorForJunk(), QColor(0x12, 0x34, 0x56));
    EXPECT_TRUE(storedSettings().contains(QStringLiteral("ForegroundColorForJunk")));

    // The box says the opposite of the setting: showing HTML, set to true above, leaves it
    // unchecked, and one click stores false.
    auto *dontShowHTML = find<QCheckBox>("dontShowHTMLCheckBox");
    EXPECT_FALSE(dontShowHTML->isChecked());
    dontShowHTML->click();
    EXPECT_FALSE(property->showsHTMLInJunk());
    EXPECT_EQ(storedSettings().value(QStringLiteral("ShowHTMLInJunk")), QVariant(false));
}

TEST_F(ZJunkSortPaneTest, TurningJunkHandlingOnEnablesTheEngineControls)
{
    withoutEngines();
    // A program of our own in place of bogofilter: it is only found, never run.
    ZTempDir folder;
    const QString fake = folder.filePath(QStringLiteral("bogofilter"));
    {
        // The inner block closes the file, so the script is written out before anything looks for
        // it.
        QFile script(fake);
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        script.write("#!/bin/sh\nexit 1\n");
    }
    QFile::setPermissions(fake, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    classifiers->setBogofilterPath(fake);
    const auto property = ZJunkSortProperty::sharedProperty();
    property->setJunkSortingEnabled(false);
    property->saveChanges();
    const auto manager = ZJunkSortManager::sharedJunkSortManager();
    ASSERT_TRUE(manager->isAvailable()) << manager->name().toStdString();

    view = openPane(junkIdentifier);
    ASSERT_NE(view, nullptr);
    auto *enable = find<QCheckBox>("enableCheckBox");
    EXPECT_TRUE(enable->isEnabled());
    // An engine is available but handling is off, so only the main switch responds.
    for (const char *name : {"namePopUp", "configureButton", "useForRemoteCheckBox", "autoQuitCheckBox"})
        EXPECT_FALSE(find<QWidget>(name)->isEnabled()) << name;
    EXPECT_EQ(find<QComboBox>("namePopUp")->currentText(), manager->name());

    enable->click();
    EXPECT_EQ(storedSettings().value(QStringLiteral("EnableJunkSorting")), QVariant(true));
    for (const char *name : {"namePopUp", "useForRemoteCheckBox", "autoQuitCheckBox"})
        EXPECT_TRUE(find<QWidget>(name)->isEnabled()) << name;
    // This button also depends on the engine: one without a configuration leaves it disabled even
    // with handling on.
    EXPECT_EQ(find<QWidget>("configureButton")->isEnabled(), manager->isConfigurable());
    enable->click();
    EXPECT_FALSE(property->isJunkSortingEnabled());
}

} // namespace
