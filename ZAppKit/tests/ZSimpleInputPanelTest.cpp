/*
 * Operates an input panel with simulated keys and clicks and checks its end code, its text and
 * whether it is shown. Two small helpers find its widgets by object name. A modal run blocks its
 * caller, so the input is queued before the run starts; a sheet returns at once and reports later
 * through a callback tied to a delegate object. Further checks cover when OK is enabled and how
 * the panel's height follows its texts.
 */
#include "ZAppKit/panels/ZSimpleInputPanel.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Looks for the Qt object name, not the caption, so the button's wording does not matter here. The
// answer is null if no child has that name.
QPushButton *button(ZSimpleInputPanel *panel, const char *name)
{
    return panel->findChild<QPushButton *>(QString::fromLatin1(name));
}

QLineEdit *field(ZSimpleInputPanel *panel)
{
    return panel->findChild<QLineEdit *>(QStringLiteral("input"));
}

TEST(ZSimpleInputPanelTest, ModalRunAnswersEndCodeAndText)
{
    struct Case {
        const char *name;
        const char *typed;
        enum { ClickOK, ClickCancel, PressEscape } how;
        int code;
    };
    const Case cases[] = {
        {"OK", "Projects", Case::ClickOK, ZSimpleInputPanel::OK},
        {"Cancel", "Projects", Case::ClickCancel, ZSimpleInputPanel::Cancel},
        {"Escape", "x", Case::PressEscape, ZSimpleInputPanel::Cancel},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ZSimpleInputPanel> panel(ZSimpleInputPanel::simpleInputPanel());
        // A timer of 0 fires once an event loop runs, which happens inside the blocking call
        // below, so it has to be set first. The captured references hold because the panel and the
        // case outlive that call.
        QTimer::singleShot(0, panel.get(), [&] {
            QLineEdit *input = field(panel.get());
            // Removes the proposed "Untitled", so that the typed text is the whole text.
            input->clear();
            QTest::keyClicks(input, QString::fromLatin1(c.typed));
            if (c.how == Case::ClickOK)
                QTest::mouseClick(button(panel.get(), "ok"), Qt::LeftButton);
            else if (c.how == Case::ClickCancel)
                QTest::mouseClick(button(panel.get(), "cancel"), Qt::LeftButton);
            else
                QTest::keyClick(input, Qt::Key_Escape);
        });
        const int code = panel->runModalForMessage(QStringLiteral("New folder"),
                                                   QStringLiteral("Name of the new folder:"),
                                                   QStringLiteral("Untitled"));
        EXPECT_EQ(code, c.code);
        // The typed text stays readable after Cancel and Escape too.
        EXPECT_EQ(panel->inputText(), QString::fromLatin1(c.typed));
        EXPECT_FALSE(panel->isVisible());
    }
}

TEST(ZSimpleInputPanelTest, OKIsEnabledOnlyForAText)
{
    ZSimpleInputPanel panel;
    QPushButton *ok = button(&panel, "ok");
    panel.setInputText(QString());
    EXPECT_FALSE(ok->isEnabled());
    panel.setInputText(QStringLiteral("a"));
    EXPECT_TRUE(ok->isEnabled());
    // OK has to follow changes made in the field itself, not just those made through setInputText.
    field(&panel)->clear();
    EXPECT_FALSE(ok->isEnabled());
    QTest::keyClicks(field(&panel), QStringLiteral("b"));
    EXPECT_TRUE(ok->isEnabled());
}

TEST(ZSimpleInputPanelTest, SheetReportsToItsDelegate)
{
    QWidget window;
    window.show();
    auto delegate = std::make_unique<QObject>();
    // Not held by a unique_ptr: the sheet makes the panel a child of window, and a widget deletes
    // its children.
    ZSimpleInputPanel *panel = ZSimpleInputPanel::simpleInputPanel();
    int calls = 0;
    int code = -1;
    QString text;
    panel->beginSheetForMessage(QStringLiteral("Rename"), QString(), QStringLiteral("Old"), &window,
                                delegate.get(), [&](ZSimpleInputPanel *p, int endCode) {
                                    ++calls;
                                    code = endCode;
                                    text = p->inputText();
                                    // The panel has to be hidden before the callback runs, not
                                    // after it.
                                    EXPECT_FALSE(p->isVisible());
                                });
    EXPECT_EQ(panel->parentWidget(), &window);
    EXPECT_EQ(panel->windowModality(), Qt::WindowModal);
    EXPECT_TRUE(panel->isVisible());
    // The proposed name is selected, so typing would replace it: append instead.
    QTest::keyClick(field(panel), Qt::Key_End);
    QTest::keyClicks(field(panel), QStringLiteral("er"));
    QTest::mouseClick(button(panel, "ok"), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(code, ZSimpleInputPanel::OK);
    EXPECT_EQ(text, QStringLiteral("Older"));

    // A second question on the same panel; its delegate is gone before the end.
    panel->beginSheetForMessage(QStringLiteral("Rename"), QString(), QString(), &window,
                                delegate.get(), [&](ZSimpleInputPanel *, int) { ++calls; });
    // With the delegate destroyed, Cancel still closes the sheet but the callback must not run, so
    // the count stays at 1.
    delegate.reset();
    QTest::mouseClick(button(panel, "cancel"), Qt::LeftButton);
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(panel->isVisible());
}

TEST(ZSimpleInputPanelTest, SizesToItsTexts)
{
    ZSimpleInputPanel panel;
    panel.setMessage(QStringLiteral("New folder"));
    panel.setInformation(QStringLiteral("Name of the new folder:"));
    panel.sizePanelToFit();
    const int withInformation = panel.height();
    panel.setInformation(QString());
    panel.sizePanelToFit();
    const int withoutInformation = panel.height();
    // An empty information text has to give its height back.
    EXPECT_LT(withoutInformation, withInformation);
    panel.setMessage(QStringLiteral("A very long question ").repeated(20));
    panel.sizePanelToFit();
    EXPECT_GT(panel.height(), withoutInformation);
    // Plain text keeps markup in a message from being interpreted.
    EXPECT_EQ(panel.findChild<QLabel *>(QStringLiteral("message"))->textFormat(), Qt::PlainText);
}

} // namespace
