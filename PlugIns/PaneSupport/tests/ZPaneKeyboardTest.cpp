// Every pane as a user meets it: each control is in the tab chain and has a
// name a screen reader reads. With OSTREL_GRAB_DIR set, a picture of each
// pane in the preferences window is saved there.
#include "PlugIns/PaneSupport/tests/ZPaneTestSupport.h"
#include "TestSupport/ZTestWait.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabBar>
#include <QTabWidget>
#include <gtest/gtest.h>

using namespace zpanetest;

namespace {

bool isControl(QWidget *widget)
{
    return qobject_cast<QAbstractButton *>(widget) || qobject_cast<QComboBox *>(widget)
        || qobject_cast<QAbstractItemView *>(widget) || qobject_cast<QLineEdit *>(widget)
        || qobject_cast<QPlainTextEdit *>(widget) || qobject_cast<QAbstractSpinBox *>(widget);
}

QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// The controls of a view, pages of tab widgets included.
QList<QWidget *> controlsOf(QWidget *view)
{
    QList<QWidget *> controls;
    for (QWidget *widget : view->findChildren<QWidget *>()) {
        // A combo box's or spin box's line edit, a tab bar's scroll buttons
        // and a list's header belong to their owner.
        if (!isControl(widget) || qobject_cast<QComboBox *>(widget->parentWidget())
            || qobject_cast<QAbstractSpinBox *>(widget->parentWidget()))
            continue;
        if (widget->parentWidget() && (qobject_cast<QTabBar *>(widget->parentWidget())
                                       || qobject_cast<QAbstractItemView *>(widget->parentWidget())))
            continue;
        if (widget->window() != view->window())
            continue;
        controls << widget;
    }
    return controls;
}

} // namespace

TEST(ZPaneKeyboardTest, EveryControlIsReachedByTabAndNamed)
{
    const struct {
        const char *identifier;
        const char *grab;
    } panes[] = {
        {"com.pellwick.Ostrel.Keymap", "keymap-pane.png"},
        {"com.pellwick.Ostrel.JunkSort", "junksort-pane.png"},
        {"com.pellwick.Ostrel.Signatures", "signatures-pane.png"},
        {"com.pellwick.Ostrel.Styling", "styling-pane.png"},
        {"com.pellwick.Ostrel.Accounts", "accounts-pane.png"},
    };
    for (const auto &pane : panes) {
        SCOPED_TRACE(pane.identifier);
        QWidget *view = openPane(QString::fromLatin1(pane.identifier));
        ASSERT_NE(view, nullptr);
        QWidget *window = view->window();
        window->show();
        ASSERT_TRUE(zWaitUntil([&] { return window->isVisible(); }));
        const QList<QWidget *> controls = controlsOf(view);
        EXPECT_GT(controls.size(), 3);
        for (QWidget *control : controls) {
            SCOPED_TRACE(control->objectName().toStdString() + " " + control->metaObject()->className());
            EXPECT_TRUE(control->focusPolicy() & Qt::TabFocus);
            EXPECT_FALSE(accessibleName(control).isEmpty());
        }
        if (auto *tabs = view->findChild<QTabWidget *>()) {
            for (int i = 0; i < tabs->count(); ++i) {
                tabs->setCurrentIndex(i);
                const QString folder = qEnvironmentVariable("OSTREL_GRAB_DIR");
                if (!folder.isEmpty())
                    window->grab().save(QDir(folder).filePath(QStringLiteral("tab%1-").arg(i) + QString::fromLatin1(pane.grab)));
            }
            tabs->setCurrentIndex(0);
        } else if (const QString folder = qEnvironmentVariable("OSTREL_GRAB_DIR"); !folder.isEmpty()) {
            EXPECT_TRUE(window->grab().save(QDir(folder).filePath(QString::fromLatin1(pane.grab))));
        }
    }
    closePanes();
}
