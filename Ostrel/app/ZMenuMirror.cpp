/*
 * Builds the menu's actions afresh at each announcement of the model and records every action with
 * its item in m_actions, the pairs that validation later walks. Submenus recurse: each gets its
 * own mirror with the same handler and validator, which observes its own model, so a change inside
 * a submenu rebuilds that branch alone. Actions and items are both held weakly here, and a pair
 * that has lost either half is skipped.
 */
#include "Ostrel/app/ZMenuMirror.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

ZMenuMirror::ZMenuMirror(QMenu *menu, std::shared_ptr<ZMenuModel> model, Handler handler, Validator validator)
    : QObject(menu), m_menu(menu), m_model(std::move(model)), m_handler(std::move(handler)),
      m_validator(std::move(validator))
{
    m_observerKey = m_model->addObserver([this] { rebuild(); });
    connect(menu, &QMenu::aboutToShow, this, &ZMenuMirror::validate);
    // A key goes to the shortcuts after the focus widget and its parents
    // declined to override it, so the window sees the override first.
    if (auto *bar = qobject_cast<QMenuBar *>(menu->parentWidget()))
        bar->window()->installEventFilter(this);
    rebuild();
}

ZMenuMirror::~ZMenuMirror()
{
    // The observer captures this mirror, and the shared model may outlive it, so the registration
    // has to end here.
    m_model->removeObserver(m_observerKey);
    for (ZMenuMirror *submirror : std::as_const(m_submirrors))
        delete submirror;
}

void ZMenuMirror::rebuild()
{
    if (!m_menu)
        return;
    // Submirrors go before the menus they show. They were reparented to this mirror, so deleting a
    // submenu would not take them along.
    for (ZMenuMirror *submirror : std::as_const(m_submirrors))
        delete submirror;
    m_submirrors.clear();
    // QMenu::clear() leaves submenus alive, since they are children of the menu and own their menu
    // actions; without this step they would pile up with each rebuild.
    for (const QPointer<QMenu> &submenu : std::as_const(m_submenus))
        delete submenu.data();
    m_submenus.clear();
    m_actions.clear();
    m_menu->clear();
    m_menu->setTitle(m_model->title());
    for (const std::shared_ptr<ZMenuItem> &item : m_model->items()) {
        if (item->separator) {
            m_actions.append({m_menu->addSeparator(), item});
            continue;
        }
        QAction *action = nullptr;
        if (item->submenu) {
            QMenu *submenu = m_menu->addMenu(item->icon, item->title);
            m_submenus << submenu;
            action = submenu->menuAction();
            auto *submirror = new ZMenuMirror(submenu, item->submenu, m_handler, m_validator);
            submirror->setParent(this);
            m_submirrors << submirror;
        } else {
            action = m_menu->addAction(item->icon, item->title);
            // A strong capture would keep an item alive after it left the model; with the weak
            // one, triggering such an action does nothing.
            const std::weak_ptr<ZMenuItem> weak = item;
            connect(action, &QAction::triggered, this, [this, weak] {
                if (const std::shared_ptr<ZMenuItem> triggered = weak.lock(); triggered && m_handler)
                    m_handler(*triggered);
            });
        }
        action->setEnabled(item->enabled);
        action->setToolTip(item->toolTip);
        action->setShortcut(item->shortcut);
        // An item that is off starts as a plain action without a check box; validateItem makes it
        // checkable once it turns on.
        action->setCheckable(item->on);
        action->setChecked(item->on);
        m_actions.append({action, item});
    }
}

void ZMenuMirror::validate()
{
    for (const auto &[action, weak] : std::as_const(m_actions)) {
        const std::shared_ptr<ZMenuItem> item = weak.lock();
        if (action && item && !item->separator)
            validateItem(action, *item);
    }
}

void ZMenuMirror::validateItem(QAction *action, ZMenuItem &item)
{
    // The verdict is stored in the item too, so model and action agree. It comes first because the
    // validator may change the title and check state read below; without a validator the item's
    // own values stand.
    if (m_validator)
        item.enabled = m_validator(item);
    action->setEnabled(item.enabled);
    action->setText(item.title);
    // Once checkable, an action stays so until the next rebuild, even when its item turns off.
    // Setting the check from the item also undoes the toggle Qt makes when a checkable action is
    // triggered.
    action->setCheckable(item.on || action->isCheckable());
    action->setChecked(item.on);
}

void ZMenuMirror::validateShortcut(const QKeySequence &keys)
{
    for (const auto &[action, weak] : std::as_const(m_actions)) {
        const std::shared_ptr<ZMenuItem> item = weak.lock();
        if (action && item && !item->separator && !item->submenu && action->shortcut() == keys)
            validateItem(action, *item);
    }
    // Submenu mirrors have a menu, not a menu bar, as their menu's parent and install no filter,
    // so the key reaches them from here.
    for (ZMenuMirror *submirror : std::as_const(m_submirrors))
        submirror->validateShortcut(keys);
}

bool ZMenuMirror::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ShortcutOverride && m_menu) {
        const auto *key = static_cast<const QKeyEvent *>(event);
        // Plain typing is passed over: A or Shift+A validates nothing, while Ctrl+A does, and so
        // does Shift+F5 through the function key range.
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) ||
            (key->key() >= Qt::Key_F1 && key->key() <= Qt::Key_F35))
            validateShortcut(QKeySequence(key->keyCombination()));
    }
    return QObject::eventFilter(watched, event);
}
