/*
 * Gives a toolbar keyboard navigation through one helper object, a child of the toolbar. The
 * shortcut calls enter, which notes where the focus was and focuses the first item; focusItem
 * installs the helper as event filter on each item it visits. While m_active holds, eventFilter
 * turns key presses into moves, clicks or leave. Filters stay installed afterwards, so m_active
 * alone decides whether they act. The item list is rebuilt from the toolbar's actions for each key
 * press handled, which takes in items added, hidden or disabled meanwhile.
 */
#include "ZAppKit/controls/ZToolbarKeyboard.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QShortcut>
#include <QToolBar>

namespace {

// Marks the helper among the toolbar's children, which is how makeToolbarReachableByKeyboard finds
// that one exists.
const char toolbarKeyboardName[] = "ZToolbarKeyboard";

class ZToolbarKeyboard : public QObject {
public:
    explicit ZToolbarKeyboard(QToolBar *toolbar) : QObject(toolbar), m_toolbar(toolbar)
    {
        setObjectName(QLatin1String(toolbarKeyboardName));
        auto *shortcut = new QShortcut(zak::toolbarFocusKey(), toolbar);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, &ZToolbarKeyboard::enter);
        // The keys are the toolbar's only from the key until the focus leaves
        // it: a window whose Tab visits the buttons keeps its own order.
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
            // A null widget, as when the application loses the focus, ends the mode too.
            if (m_active && !(now && m_toolbar->isAncestorOf(now)))
                m_active = false;
        });
    }

    // Returning true swallows the key; false lets the widget handle it as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (!m_active || event->type() != QEvent::KeyPress)
            return false;
        const QList<QWidget *> items = this->items();
        // The key may come from a widget nested in an item; the index is that of the item around
        // it.
        const qsizetype at = itemIndexOf(items, qobject_cast<QWidget *>(watched));
        if (at < 0)
            return false;
        auto *key = static_cast<QKeyEvent *>(event);
        // Keypad keys, and the arrow keys on macOS, carry KeypadModifier; with it removed they
        // count as unmodified.
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        const bool horizontal = m_toolbar->orientation() == Qt::Horizontal;
        const bool field = qobject_cast<QLineEdit *>(watched) != nullptr;
        QWidget *item = items.at(at);
        switch (key->key()) {
        case Qt::Key_Escape:
            leave();
            return true;
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            if (modifiers & ~Qt::ShiftModifier)
                return false;
            // Shift-Tab can arrive as Backtab or as Tab with Shift; past the test above Shift is
            // the one modifier left, so either form steps back.
            focusItem(items, at + ((key->key() == Qt::Key_Backtab || modifiers) ? -1 : 1));
            return true;
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // True when key and toolbar share a direction: Left in a horizontal bar (true == true)
            // or Up in a vertical one (false == false). Up in a horizontal bar is passed on.
            const bool along = horizontal == (key->key() == Qt::Key_Left || key->key() == Qt::Key_Right);
            if (!along || field || modifiers)
                return false;
            const bool forward = key->key() == Qt::Key_Right || key->key() == Qt::Key_Down;
            focusItem(items, at + (forward ? 1 : -1));
            return true;
        }
        case Qt::Key_Home:
        case Qt::Key_End:
            if (field || modifiers)
                return false;
            focusItem(items, key->key() == Qt::Key_Home ? 0 : items.size() - 1);
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // Return does not press a button in every Qt style, so it is done here; Space is left
            // to QAbstractButton itself.
            if (auto *button = qobject_cast<QAbstractButton *>(item); button && !modifiers) {
                button->click();
                return true;
            }
            return false;
        default:
            return false;
        }
    }

private:
    // The items the keys visit, in toolbar order.
    QList<QWidget *> items() const
    {
        QList<QWidget *> items;
        for (QAction *action : m_toolbar->actions()) {
            if (action->isSeparator() || !action->isVisible())
                continue;
            QWidget *widget = m_toolbar->widgetForAction(action);
            if (widget && widget->isVisible() && widget->isEnabled())
                items << widget;
        }
        return items;
    }

    // A null widget, as when nothing has the focus, gives -1.
    static qsizetype itemIndexOf(const QList<QWidget *> &items, const QWidget *widget)
    {
        for (qsizetype i = 0; i < items.size() && widget; ++i)
            if (items.at(i) == widget || items.at(i)->isAncestorOf(widget))
                return i;
        return -1;
    }

    void enter()
    {
        const QList<QWidget *> items = this->items();
        if (items.isEmpty())
            return;
        QWidget *focus = QApplication::focusWidget();
        // Pressing the shortcut again inside the toolbar keeps the first return point; otherwise
        // Escape would lead back into the toolbar.
        if (itemIndexOf(items, focus) < 0)
            m_cameFrom = focus;
        m_active = true;
        focusItem(items, 0);
    }

    void focusItem(const QList<QWidget *> &items, qsizetype index)
    {
        if (items.isEmpty())
            return;
        // Wraps both ways, adding the size because % keeps the sign: with 5 items, 5 becomes 0 and
        // -1 becomes 4.
        QWidget *item = items.at((index % items.size() + items.size()) % items.size());
        // Every widget of the item, so that keys reach the filter from a
        // field inside a custom view too.
        item->installEventFilter(this);
        // Repeated on each visit, so widgets added to the item since are covered; Qt keeps one
        // entry for a filter installed twice.
        for (QWidget *inner : item->findChildren<QWidget *>())
            inner->installEventFilter(this);
        item->setFocus(Qt::ShortcutFocusReason);
    }

    void leave()
    {
        m_active = false;
        // The old widget may have been destroyed, which empties the QPointer, or hidden, or moved
        // to another window.
        if (m_cameFrom && m_cameFrom->isVisible() && m_cameFrom->window() == m_toolbar->window()) {
            m_cameFrom->setFocus(Qt::ShortcutFocusReason);
            return;
        }
        // Nothing to go back to: the window's first stop.
        QWidget *window = m_toolbar->window();
        // The focus chain is a ring, so the search ends when it is back at the window.
        for (QWidget *next = window->nextInFocusChain(); next && next != window; next = next->nextInFocusChain())
            if ((next->focusPolicy() & Qt::TabFocus) && next->isVisible() && next->isEnabled() &&
                !m_toolbar->isAncestorOf(next)) {
                next->setFocus(Qt::TabFocusReason);
                return;
            }
        // A window with nothing else to focus keeps the focus itself.
        window->setFocus(Qt::ShortcutFocusReason);
    }

    QToolBar *m_toolbar;
    QPointer<QWidget> m_cameFrom;
    bool m_active = false;
};

} // namespace

namespace zak {

QKeySequence toolbarFocusKey()
{
    return QKeySequence(Qt::CTRL | Qt::Key_F5);
}

void makeToolbarReachableByKeyboard(QToolBar *toolbar)
{
    if (!toolbar || toolbar->findChild<QObject *>(QLatin1String(toolbarKeyboardName), Qt::FindDirectChildrenOnly))
        return;
    new ZToolbarKeyboard(toolbar);
}

} // namespace zak
