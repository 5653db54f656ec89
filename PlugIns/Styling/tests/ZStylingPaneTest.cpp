/*
 * Drives an opened Styling pane through its controls and checks both directions: stored settings
 * appear in the tabs, and changes made in the tabs reach the holders. The tests change the shared
 * ZViewProperty, save it and then open the pane, so the pane starts from known values. At the end
 * a newly made ZViewProperty reads the settings again, which shows that a change was stored and
 * not merely kept in memory.
 */
#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "PlugIns/PaneSupport/ZColorWell.h"
#include "PlugIns/PaneSupport/tests/ZPaneTestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace zpanetest;

namespace {

const QString stylingIdentifier = QStringLiteral("com.pellwick.Ostrel.Styling");

class ZStylingPaneTest : public ::testing::Test {
protected:
    void TearDown() override { closePanes(); }
    QWidget *showTab(int index)
    {
        auto *tabs = control<QTabWidget>(view, "tabView");
        tabs->setCurrentIndex(index);
        return tabs->currentWidget();
    }
    template <typename T> T *in(QWidget *tab, const char *name)
    {
        return tab->findChild<T *>(QString::fromLatin1(name));
    }
    // Setting the index from code does not emit activated(), so the signal is sent by hand, as a
    // user's choice would. The title has to be in the list; otherwise the index becomes -1.
    static void choose(QComboBox *popUp, const QString &title)
    {
        popUp->setCurrentIndex(popUp->findText(title));
        Q_EMIT popUp->activated(popUp->currentIndex());
    }

    QWidget *view = nullptr;
};

TEST_F(ZStylingPaneTest, ListTabShowsAndStoresEachChange)
{
    const auto shared = ZViewProperty::sharedProperty();
    // This is the same holder the pane changes, so its getters show each click without a reread.
    const auto table = shared->messageTableProperty();
    table->setFontSize(12.5);
    table->setUsesAlternatingRowBackgroundColors(true);
    shared->saveChanges();
    view = openPane(stylingIdentifier);
    ASSERT_NE(view, nullptr);
    // Tab 1 shows the message table's settings, tab 2 in the next test those of the viewer.
    QWidget *tab = showTab(1);

    auto *size = in<QComboBox>(tab, "sizePopUp");
    EXPECT_EQ(size->currentText(), QStringLiteral("12")) << "cut to a whole number";
    choose(size, QStringLiteral("14"));
    EXPECT_EQ(table->fontSize(), 14.0);

    auto *plain = in<QCheckBox>(tab, "backColorCheckBox");
    auto *background = in<ZColorWell>(tab, "backColorWell");
    // The box stands for a plain background, so with alternating rows on it starts unchecked and
    // its well disabled. Each click flips both.
    EXPECT_FALSE(plain->isChecked());
    EXPECT_FALSE(background->isEnabled());
    plain->click();
    EXPECT_FALSE(table->usesAlternatingRowBackgroundColors());
    EXPECT_TRUE(background->isEnabled());
    plain->click();
    EXPECT_TRUE(table->usesAlternatingRowBackgroundColors());
    EXPECT_FALSE(background->isEnabled());

    // Stored at once: a holder read anew from the settings has it.
    ZViewProperty reread;
    EXPECT_EQ(reread.messageTableProperty()->fontSize(), 14.0);
    EXPECT_TRUE(reread.messageTableProperty()->usesAlternatingRowBackgroundColors());
}

TEST_F(ZStylingPaneTest, ViewerQuoteColoursStayWhenTurnedOffAndOneSaveWritesAllTabs)
{
    const auto shared = ZViewProperty::sharedProperty();
    const auto viewer = shared->messageViewerProperty();
    viewer->setUsesColorQuotedText(true);
    // Level 2 gets a colour of its own, so a mix-up of the one-based depth with the array index
    // would show.
    viewer->setColor(QColor(0x11, 0x22, 0x33), 2);
    shared->saveChanges();
    view = openPane(stylingIdentifier);
    ASSERT_NE(view, nullptr);
    QWidget *tab = showTab(2);
    EXPECT_EQ(in<ZColorWell>(tab, "level2ColorWell")->color(), QColor(0x11, 0x22, 0x33));

    // Not saved by itself: the viewer's change saves it too.
    shared->folderTreeProperty()->setFontSize(17);
    auto *quotes = in<QCheckBox>(tab, "useColorForQuoteButton");
    quotes->click();
    EXPECT_FALSE(viewer->usesColorQuotedText());
    for (const char *well : {"level1ColorWell", "level2ColorWell", "level3ColorWell"})
        EXPECT_FALSE(in<ZColorWell>(tab, well)->isEnabled()) << well;
    // Turning the switch off must disable the wells without wiping the stored colours.
    EXPECT_EQ(viewer->colorForQuotedDepth(2), QColor(0x11, 0x22, 0x33));
    in<ZColorWell>(tab, "linkColorWell")->takeColor(QColor(0x00, 0x66, 0xcc));

    ZViewProperty reread;
    EXPECT_EQ(reread.folderTreeProperty()->fontSize(), 17.0);
    EXPECT_FALSE(reread.messageViewerProperty()->usesColorQuotedText());
    EXPECT_EQ(reread.messageViewerProperty()->colorForQuotedDepth(2), QColor(0x11, 0x22, 0x33));
    EXPECT_EQ(reread.messageViewerProperty()->linkColor(), QColor(0x00, 0x66, 0xcc));
}

} // namespace
