#include "ZAppKit/preferences/ZPreferencesGroupView.h"

#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/preferences/ZPreferencesIconView.h"

#include <QFocusEvent>
#include <QFrame>
#include <QLabel>

namespace {

constexpr int workX = 5;
constexpr int separatorX = 15;
constexpr int bottomMargin = 12;

} // namespace

ZPreferencesGroupView::ZPreferencesGroupView(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
}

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
}

ZPreferencesIconView *ZPreferencesGroupView::groupIconView(int index) const
{
    return index >= 0 && size_t(index) < m_iconViews.size() ? m_iconViews[size_t(index)] : nullptr;
}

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
        auto *title = new QLabel(ZLocalizedString("NSPrefPaneGroups",
                                                  group.identifier.toUtf8().constData()),
                                 this);
        title->setTextFormat(Qt::PlainText);
        QFont bold = title->font();
        bold.setBold(true);
        title->setFont(bold);
        title->adjustSize();
        title->move(separatorX, position + 4);
        title->show();
        position = title->geometry().bottom() + 1 + 3;

        auto *icons = new ZPreferencesIconView(this);
        icons->setGeometry(workX, position, workWidth, height());
        icons->setTag(qint64(i));
        icons->setBundles(group.panes);
        icons->show();
        connect(icons, &ZPreferencesIconView::selectionDidChange, this,
                &ZPreferencesGroupView::selectionDidChange);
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
    for (ZPreferencesIconView *view : m_iconViews) {
        if (view) {
            view->setFocus(event->reason());
            return;
        }
    }
}
