// The keyboard's way into a toolbar: Control-F5 from a field of the window
// reaches the first item, the keys walk the items (round at the ends,
// passing over hidden and disabled ones, leaving a text field its arrows),
// Return presses, Escape goes back; a screen reader hears where the focus is.
#include "ZAppKit/controls/ZToolbarKeyboard.h"

#include "ZAccessibilityRecorder.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMainWindow>
#include <QTest>
#include <QToolBar>
#include <QWidgetAction>
#include <gtest/gtest.h>

namespace {

// The toolbar holds Reply, a separator, a disabled and a hidden action, Delete and a search field.
// Only Reply, Delete and the field can take the focus.
TEST(ZToolbarKeyboardTest, ControlF5ReachesTheItemsAndEscapeGoesBack)
{
    QMainWindow window;
    auto *toolbar = window.addToolBar(QStringLiteral("Toolbar"));
    auto *field = new QLineEdit;
    window.setCentralWidget(field);
    int replies = 0;
    QAction *reply = toolbar->addAction(QStringLiteral("Reply"), [&] { ++replies; });
    toolbar->addSeparator();
    QAction *disabled = toolbar->addAction(QStringLiteral("Forward"));
    disabled->setEnabled(false);
    QAction *hidden = toolbar->addAction(QStringLiteral("Redirect"));
    hidden->setVisible(false);
    QAction *remove = toolbar->addAction(QStringLiteral("Delete"));
    auto *search = new QLineEdit;
    search->setText(QStringLiteral("words"));
    // The action takes ownership of the search field, and the field itself, not a button, receives
    // the focus.
    auto *searchItem = new QWidgetAction(toolbar);
    searchItem->setDefaultWidget(search);
    toolbar->addAction(searchItem);
    zak::makeToolbarReachableByKeyboard(toolbar);
    // Called a second time on purpose: it must change nothing. Keys handled twice could move the
    // focus two items at once, which the steps below would show.
    zak::makeToolbarReachableByKeyboard(toolbar);
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    // This is the place Escape has to return to, so it must hold the focus before the toolbar is
    // entered.
    field->setFocus();
    ASSERT_TRUE(field->hasFocus());

    // Made after the window is shown and the field focused, so what it records comes from the
    // moves that follow.
    ZAccessibilityRecorder reader;
    QWidget *replyButton = toolbar->widgetForAction(reply);
    QWidget *deleteButton = toolbar->widgetForAction(remove);
    QTest::keySequence(&window, zak::toolbarFocusKey());
    ASSERT_EQ(QApplication::focusWidget(), replyButton) << "the first item";
    EXPECT_TRUE(reader.contains(replyButton, QAccessible::Focus)) << "a reader hears it";
    QAccessibleInterface *seen = QAccessible::queryAccessibleInterface(replyButton);
    ASSERT_NE(seen, nullptr);
    EXPECT_EQ(seen->text(QAccessible::Name), QStringLiteral("Reply"));

    // The steps form one walk, each starting where the one before ended: Reply, Delete, field,
    // field, Reply, field, Delete, Reply, field. Adding or moving a step changes the start of
    // those after it.
    struct Step {
        const char *name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QWidget *to;
    } steps[] = {
        {"Right passes over the disabled and hidden items", Qt::Key_Right, Qt::NoModifier, deleteButton},
        {"on to the field", Qt::Key_Right, Qt::NoModifier, search},
        {"whose arrows are its own", Qt::Key_Left, Qt::NoModifier, search},
        {"Tab goes round to the first", Qt::Key_Tab, Qt::NoModifier, replyButton},
        {"Left goes round to the last", Qt::Key_Left, Qt::NoModifier, search},
        {"Shift-Tab back", Qt::Key_Backtab, Qt::ShiftModifier, deleteButton},
        {"Home", Qt::Key_Home, Qt::NoModifier, replyButton},
        {"End", Qt::Key_End, Qt::NoModifier, search},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        // Sent to whatever has the focus at that moment, as a real key press would be.
        QTest::keyClick(QApplication::focusWidget(), step.key, step.modifiers);
        EXPECT_EQ(QApplication::focusWidget(), step.to);
    }
    // The walk ended in the field, so Tab goes round to Reply, the button whose presses are
    // counted.
    QTest::keyClick(search, Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), replyButton);
    QTest::keyClick(replyButton, Qt::Key_Return);
    EXPECT_EQ(replies, 1) << "Return presses the button";
    // Many items had the focus since the toolbar was entered, yet Escape returns to the field
    // outside it and not to the item before.
    QTest::keyClick(replyButton, Qt::Key_Escape);
    EXPECT_EQ(QApplication::focusWidget(), field) << "Escape gives the focus back";
}

} // namespace
