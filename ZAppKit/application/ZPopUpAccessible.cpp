/*
 * Describes a combo box to assistive technology through Qt's accessibility interfaces. The factory
 * makes one ZPopUpAccessible per combo box, which keeps no state of its own and reads the widget
 * on each call. Name, value and the read-only text all draw on choice(), while the list and the
 * optional text field are exposed as children 0 and 1.
 */
#include "ZAppKit/application/ZPopUpAccessible.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>

namespace zak {

QAccessibleInterface *popUpAccessibleFactory(const QString &className, QObject *object)
{
    // Qt asks the factories again for each base class name of an object, so a subclass of
    // QComboBox arrives here under this name too, unless an interface was found for its own name
    // first.
    if (className != QLatin1String("QComboBox"))
        return nullptr;
    auto *popUp = qobject_cast<QComboBox *>(object);
    return popUp ? new ZPopUpAccessible(popUp) : nullptr;
}

} // namespace zak

ZPopUpAccessible::ZPopUpAccessible(QComboBox *popUp) : QAccessibleWidget(popUp, QAccessible::ComboBox) {}

QComboBox *ZPopUpAccessible::popUp() const
{
    return static_cast<QComboBox *>(widget());
}

// An editable pop-up answers with what its field holds, which may be typed text that matches no
// item in the list.
QString ZPopUpAccessible::choice() const
{
    return popUp()->isEditable() && popUp()->lineEdit() ? popUp()->lineEdit()->text() : popUp()->currentText();
}

QString ZPopUpAccessible::text(QAccessible::Text t) const
{
    switch (t) {
    case QAccessible::Name: {
        const QString label = QAccessibleWidget::text(t);
        return label.isEmpty() ? choice() : label;
    }
    case QAccessible::Value:
        return choice();
    default:
        return QAccessibleWidget::text(t);
    }
}

QAccessible::State ZPopUpAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.expandable = true;
    state.hasPopup = true;
    // Expanded is read from the list's real visibility, and collapsed is its opposite, so exactly
    // one of the two is set.
    state.expanded = popUp()->view() && popUp()->view()->isVisible();
    state.collapsed = !state.expanded;
    state.editable = popUp()->isEditable();
    return state;
}

int ZPopUpAccessible::childCount() const
{
    return popUp()->isEditable() && popUp()->lineEdit() ? 2 : 1;
}

// The order is fixed: 0 is the list, 1 the text field of an editable pop-up. childCount and
// indexOfChild must keep to the same numbering, or a reader that walks the children loses its
// place.
QAccessibleInterface *ZPopUpAccessible::child(int index) const
{
    if (index == 0)
        return QAccessible::queryAccessibleInterface(popUp()->view());
    if (index == 1 && popUp()->isEditable())
        return QAccessible::queryAccessibleInterface(popUp()->lineEdit());
    return nullptr;
}

int ZPopUpAccessible::indexOfChild(const QAccessibleInterface *child) const
{
    if (!child)
        return -1;
    if (child->object() == popUp()->view())
        return 0;
    if (popUp()->isEditable() && child->object() == popUp()->lineEdit())
        return 1;
    return -1;
}

QStringList ZPopUpAccessible::actionNames() const
{
    return {QAccessibleActionInterface::showMenuAction(), QAccessibleActionInterface::pressAction()};
}

// Both actions toggle: an open list is closed, a closed one opened. Other names are ignored.
void ZPopUpAccessible::doAction(const QString &actionName)
{
    if (actionName != QAccessibleActionInterface::showMenuAction() &&
        actionName != QAccessibleActionInterface::pressAction())
        return;
    if (popUp()->view() && popUp()->view()->isVisible())
        popUp()->hidePopup();
    else
        popUp()->showPopup();
}

QStringList ZPopUpAccessible::keyBindingsForAction(const QString &) const
{
    return {};
}

void *ZPopUpAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // An editable pop-up does not offer this text interface; its text field is a child with an
    // interface of its own. The cast matters, because the caller gets a bare void pointer and the
    // text interface is a second base class at a different address from the object's start.
    if (type == QAccessible::TextInterface && !popUp()->isEditable())
        return static_cast<QAccessibleTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

void ZPopUpAccessible::selection(int, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
}

int ZPopUpAccessible::selectionCount() const
{
    return 0;
}

void ZPopUpAccessible::addSelection(int, int) {}

void ZPopUpAccessible::removeSelection(int) {}

void ZPopUpAccessible::setSelection(int, int, int) {}

int ZPopUpAccessible::cursorPosition() const
{
    return 0;
}

void ZPopUpAccessible::setCursorPosition(int) {}

// Offsets are clamped instead of rejected, and a negative end means the end of the text. With
// "Large", (1, 3) gives "ar", (2, -1) gives "rge", and (9, 12) becomes (5, 5), an empty string.
QString ZPopUpAccessible::text(int startOffset, int endOffset) const
{
    const QString whole = choice();
    startOffset = qBound(0, startOffset, int(whole.size()));
    endOffset = endOffset < 0 ? int(whole.size()) : qBound(startOffset, endOffset, int(whole.size()));
    return whole.mid(startOffset, endOffset - startOffset);
}

int ZPopUpAccessible::characterCount() const
{
    return int(choice().size());
}

QRect ZPopUpAccessible::characterRect(int) const
{
    return {};
}

int ZPopUpAccessible::offsetAtPoint(const QPoint &) const
{
    return -1;
}

void ZPopUpAccessible::scrollToSubstring(int, int) {}

// The whole text is reported as one run without attributes, so a caller stepping from run to run
// finishes after one.
QString ZPopUpAccessible::attributes(int, int *startOffset, int *endOffset) const
{
    *startOffset = 0;
    *endOffset = characterCount();
    return {};
}
