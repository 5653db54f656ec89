/*
 * Builds the stacked overview from child widgets: setGroups stores the groups and runs layOut,
 * which places separator, title and icon grid for one group after another and finally sets the
 * view's own height. m_iconViews runs parallel to the groups, so an index means the same in both,
 * and a null slot marks a group without panes. The view passes the focus on to a grid, and key
 * presses that a grid ignores come back here to be carried into the neighbouring one.
 */
#include "ZAppKit/preferences/ZPreferencesGroupView.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/preferences/ZPreferencesAccessible.h"
#include "ZAppKit/preferences/ZPreferencesIconView.h"

#include <QAccessible>
#include <QApplication>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <algorithm>

namespace {

constexpr int workX = 5;
constexpr int separatorX = 15;
constexpr int bottomMargin = 12;

} // namespace

ZPreferencesGroupView::ZPreferencesGroupView(QWidget *parent)
    : QWidget(parent)
{
    QAccessible::installFactory(zak::preferencesAccessibleFactory);
    setFocusPolicy(Qt::StrongFocus);
}

// The view needs its final width before this call, because layOut runs from here alone and derives
// the width of the grids, and so their column count, from it.
void ZPreferencesGroupView::setGroups(std::vector<ZPreferencePaneGroup> groups)
{
    for (QObject *child : children()) {
        if (child->isWidgetType())
            delete child;
    }
    m_iconViews.clear();
    _groups = std::move(groups);
    layOut();
    update();
    QAccessibleEvent reorder(this, QAccessible::ObjectReorder);
    QAccessible::updateAccessibility(&reorder);
}

ZPreferencesIconView *ZPreferencesGroupView::groupIconView(int index) const
{
    return index >= 0 && size_t(index) < m_iconViews.size() ? m_iconViews[size_t(index)] : nullptr;
}

// Position is the y of the next free pixel row. With a title 16 high and one row of icons, the
// title starts at 4, the grid at 23 and the next separator at 94. If no group has panes, the view
// keeps its height.
void ZPreferencesGroupView::layOut()
{
    const int workWidth = width() - 10;
    int position = 0;
    m_iconViews.assign(_groups.size(), nullptr);
    ZPreferencesIconView *previous = nullptr;
    for (size_t i = 0; i < _groups.size(); ++i) {
        const ZPreferencePaneGroup &group = _groups[i];
        if (group.panes.empty())
            continue;
        if (previous) {
            auto *separator = new QFrame(this);
            separator->setFrameShape(QFrame::HLine);
            separator->setFrameShadow(QFrame::Sunken);
            separator->setGeometry(separatorX, position, workWidth - 30, 1);
            separator->show();
            position += 1;
        }
        const QString titleText = ZLocalizedString("NSPrefPaneGroups", group.identifier.toUtf8().constData());
        auto *title = new QLabel(titleText, this);
        // Keeps a translated title that looks like markup from being shown as rich text.
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        // The size must follow the bold font, and be set now, because the next position is read
        // from the title's geometry.
        title->adjustSize();
        title->move(separatorX, position + 4);
        title->show();
        position = title->geometry().bottom() + 1 + 3;

        auto *icons = new ZPreferencesIconView(this);
        // The height is provisional: setBundles below fits it to the rows, so it must run before
        // the grid's bottom is read.
        icons->setGeometry(workX, position, workWidth, height());
        icons->setTag(qint64(i));
        // The title above the grid names it for screen readers.
        icons->setAccessibleName(titleText);
        icons->setBundles(group.panes);
        icons->show();
        connect(icons, &ZPreferencesIconView::selectionDidChange, this, [this](ZPreferencesIconView *view) {
            m_lastChosen = view;
            Q_EMIT selectionDidChange(view);
        });
        if (previous)
            setTabOrder(previous, icons);
        m_iconViews[i] = icons;
        previous = icons;
        position = icons->geometry().bottom() + 1 + 2;
    }
    if (previous)
        resize(width(), previous->geometry().bottom() + 1 + bottomMargin);
}

void ZPreferencesGroupView::focusInEvent(QFocusEvent *event)
{
    QWidget::focusInEvent(event);
    if (m_lastChosen) {
        m_lastChosen->setFocus(event->reason());
        return;
    }
    for (ZPreferencesIconView *view : m_iconViews) {
        if (view) {
            view->setFocus(event->reason());
            return;
        }
    }
}

// Home and End give step 0 and go to the base class, as does an arrow with no grid left in its
// direction.
void ZPreferencesGroupView::keyPressEvent(QKeyEvent *event)
{
    // An arrow key the focused grid could not follow: on to the neighbouring
    // group, keeping the column going up or down.
    auto *from = qobject_cast<ZPreferencesIconView *>(QApplication::focusWidget());
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    const int step = key == Qt::Key_Down || key == Qt::Key_Right ? 1 : key == Qt::Key_Up || key == Qt::Key_Left ? -1 : 0;
    const auto at = std::find(m_iconViews.begin(), m_iconViews.end(), from);
    // A null focus grid has to be ruled out separately, since the search would match it with the
    // null slot of an empty group.
    if (!from || step == 0 || modifiers != Qt::NoModifier || at == m_iconViews.end()) {
        QWidget::keyPressEvent(event);
        return;
    }
    ZPreferencesIconView *to = nullptr;
    for (qsizetype i = (at - m_iconViews.begin()) + step; i >= 0 && i < qsizetype(m_iconViews.size()); i += step) {
        if ((to = m_iconViews[size_t(i)]))
            break;
    }
    if (!to) {
        QWidget::keyPressEvent(event);
        return;
    }
    // At least 1, as layOut makes grids only for groups with panes; the clamps below rely on it.
    const int count = int(to->bundles().size());
    const int column = std::max(from->currentIndex(), 0) % from->numberOfColumns();
    int index;
    if (key == Qt::Key_Right)
        index = 0;
    else if (key == Qt::Key_Left)
        index = count - 1;
    else if (key == Qt::Key_Down)
        index = std::min(column, count - 1);
    else
        index = std::min((count - 1) / to->numberOfColumns() * to->numberOfColumns() + column, count - 1);
    event->accept();
    // Set before the focus moves, so that the grid's focusInEvent announces this icon and does not
    // fall back to the first.
    to->setCurrentIndex(index);
    to->setFocus(Qt::OtherFocusReason);
}
