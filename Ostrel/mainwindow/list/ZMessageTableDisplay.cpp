// ZMessageTableController: how the list looks (the appearance, junk, label
// and display settings, followed while they change) and its context menu,
// whose Label and Apply Rules submenus mirror the application's.
#include "Ostrel/mainwindow/list/ZMessageTableController.h"

#include <QMenu>

#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Ostrel/mainwindow/list/ZMessageTableDelegate.h"
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"

// Carries shared settings into the table, its model and its delegate, doing only as much as each
// change needs: a new appearance resets font, palette and grid, while a junk or label change just
// repaints. Registering the observers applies no values, so applyAppearance and
// displayPropertyDidChange must also be called directly for the starting state. setContextSubmenus
// is separate from the settings and rebuilds the context menu on each call.
void ZMessageTableController::observeDisplaySettings()
{
    // Captured by value in each callback: it turns null when the controller is destroyed, so a
    // late notice does nothing.
    const QPointer<ZMessageTableController> self(this);
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    const auto appearance = ZViewProperty::sharedProperty()->messageTableProperty();
    center.addObserver(this, ZPropertyDidChangeNotification, appearance.get(), [self](const ZNotification &) {
        if (self)
            self->applyAppearance();
    });
    // A repaint is enough, because the delegate reads the junk and label settings afresh in each
    // paint of the viewport.
    const auto redisplay = [self](const ZNotification &) {
        if (self && self->m_messageTable)
            self->m_messageTable->viewport()->update();
    };
    center.addObserver(this, ZPropertyDidChangeNotification, ZJunkSortProperty::sharedProperty().get(), redisplay);
    center.addObserver(this, ZPropertyDidChangeNotification, ZLabelsProperty::sharedProperty().get(), redisplay);
    const auto display = ZDisplayProperty::sharedProperty();
    center.addObserver(this, ZPropertyDidChangeNotification, display.get(), [self](const ZNotification &) {
        if (self)
            self->displayPropertyDidChange();
    });
    center.addObserver(this, ZSystemDateDidChangeNotification, display.get(), [self](const ZNotification &) {
        if (self && self->m_model)
            self->m_model->refreshColumn(ZMessageTableColumns::Date);
    });
}

void ZMessageTableController::displayPropertyDidChange()
{
    const auto display = ZDisplayProperty::sharedProperty();
    if (m_model)
        m_model->setUsesRelativeDate(display->usesRelativeDate());
    // The setter repaints even for an equal value, hence the test. It stores a negative value as
    // 0, so a setting of -4 differs every time and costs one more repaint.
    if (m_delegate && display->indentationPerLevel() != m_delegate->indentationPerLevel())
        m_delegate->setIndentationPerLevel(display->indentationPerLevel());
    setSortsByLatestDate(display->sortsByLatestDate());
}

void ZMessageTableController::applyAppearance()
{
    // Only the table is tested, so the delegate must exist whenever the table does.
    if (!m_messageTable)
        return;
    const auto appearance = ZViewProperty::sharedProperty()->messageTableProperty();
    m_delegate->setAppearance(appearance);
    m_delegate->setJunkSortProperty(ZJunkSortProperty::sharedProperty());
    const QFont font = appearance->font();
    m_messageTable->setFont(font);
    zak::setRowHeightWithFont(m_messageTable, font);
    const bool alternates = appearance->usesAlternatingRowBackgroundColors();
    m_messageTable->setUsesAlternatingRowBackgroundColors(alternates);
    QPalette palette = m_messageTable->palette();
    const QColor background = appearance->backgroundColor();
    // Alternating rows win over a chosen background: with both set, Base still gets the system
    // colour.
    palette.setColor(QPalette::Base, alternates || !background.isValid() ? ostrel::systemTextBackgroundColor()
                                                                         : background);
    const QColor foreground = appearance->foregroundColor();
    // Rows for which the delegate finds no valid colour of its own are drawn with this one.
    palette.setColor(QPalette::Text, foreground.isValid() ? foreground : ostrel::systemTextColor());
    m_messageTable->setPalette(palette);
    m_messageTable->setShowGrid(appearance->drawsGrid());
    m_messageTable->setUsesAntialiasText(appearance->usesAntialiasText());
    m_messageTable->viewport()->update();
}

void ZMessageTableController::setContextSubmenus(std::shared_ptr<ZMenuModel> labels,
                                                 std::shared_ptr<ZMenuModel> applyRules,
                                                 ZMenuMirror::Handler handler, ZMenuMirror::Validator validator)
{
    // Without a context menu the models are dropped, not kept for later, so the menu has to exist
    // before this call.
    if (!m_contextMenu)
        return;
    // Deleted by hand because QMenu::clear() removes a submenu's action but leaves the submenu
    // itself alive as a child.
    for (const QPointer<QMenu> &old : std::as_const(m_contextSubmenus))
        delete old.data(); // its mirror with it
    m_contextSubmenus.clear();
    m_contextMenu->clear();
    for (const auto &model : {labels, applyRules}) {
        if (!model)
            continue;
        auto *submenu = new QMenu(model->title(), m_contextMenu);
        m_contextMenu->addMenu(submenu);
        m_contextSubmenus << submenu;
        // Handler and validator are copied, not moved, as the second submenu needs them too.
        new ZMenuMirror(submenu, model, handler, validator);
    }
}
