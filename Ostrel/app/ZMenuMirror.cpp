#include "Ostrel/app/ZMenuMirror.h"

#include <QAction>
#include <QMenu>

ZMenuMirror::ZMenuMirror(QMenu *menu, std::shared_ptr<ZMenuModel> model, Handler handler, Validator validator)
    : QObject(menu), m_menu(menu), m_model(std::move(model)), m_handler(std::move(handler)),
      m_validator(std::move(validator))
{
    m_observerKey = m_model->addObserver([this] { rebuild(); });
    connect(menu, &QMenu::aboutToShow, this, &ZMenuMirror::validate);
    rebuild();
}

ZMenuMirror::~ZMenuMirror()
{
    m_model->removeObserver(m_observerKey);
    for (ZMenuMirror *submirror : std::as_const(m_submirrors))
        delete submirror;
}

void ZMenuMirror::rebuild()
{
    if (!m_menu)
        return;
    for (ZMenuMirror *submirror : std::as_const(m_submirrors))
        delete submirror;
    m_submirrors.clear();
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
            const std::weak_ptr<ZMenuItem> weak = item;
            connect(action, &QAction::triggered, this, [this, weak] {
                if (const std::shared_ptr<ZMenuItem> triggered = weak.lock(); triggered && m_handler)
                    m_handler(*triggered);
            });
        }
        action->setEnabled(item->enabled);
        action->setToolTip(item->toolTip);
        action->setShortcut(item->shortcut);
        action->setCheckable(item->on);
        action->setChecked(item->on);
        m_actions.append({action, item});
    }
}

void ZMenuMirror::validate()
{
    for (const auto &[action, weak] : std::as_const(m_actions)) {
        const std::shared_ptr<ZMenuItem> item = weak.lock();
        if (!action || !item || item->separator)
            continue;
        if (m_validator)
            item->enabled = m_validator(*item);
        action->setEnabled(item->enabled);
        action->setText(item->title);
        action->setCheckable(item->on || action->isCheckable());
        action->setChecked(item->on);
    }
}
