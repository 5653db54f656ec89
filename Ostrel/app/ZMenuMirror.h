#pragma once
// ZMenuMirror: shows a ZMenuModel as a QMenu: one QAction per item (a
// separator, or a submenu mirrored the same way), rebuilt whenever the model
// announces a change. Before the menu shows, each item is validated (the
// validator may change its enabled state, title, check state and tag) and
// the actions take the new values; a triggered action hands its item to
// the handler. A menu of a menu bar also validates the items a key
// combination names as the key is pressed in the bar's window, so that a
// key equivalent follows the state of the moment, not the one of when the
// menu last showed. Main thread only; the menu is not owned, the mirror
// goes with it.

#include <QKeySequence>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>

#include "Ostrel/app/ZMenuModel.h"

#include <QAction>
#include <QMenu>

class ZMenuMirror : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<void(ZMenuItem &item)>;
    // Answers whether the item is enabled; may change the item.
    using Validator = std::function<bool(ZMenuItem &item)>;

    ZMenuMirror(QMenu *menu, std::shared_ptr<ZMenuModel> model, Handler handler, Validator validator = {});
    ~ZMenuMirror() override;

    QMenu *menu() const { return m_menu; }
    const std::shared_ptr<ZMenuModel> &model() const { return m_model; }
    // Validates every item and brings the actions up to date (run before the
    // menu shows).
    void validate();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    void validateItem(QAction *action, ZMenuItem &item);
    // Validates the items (here and in submenus) whose shortcut is keys.
    void validateShortcut(const QKeySequence &keys);

    QPointer<QMenu> m_menu;
    std::shared_ptr<ZMenuModel> m_model;
    Handler m_handler;
    Validator m_validator;
    int m_observerKey = -1;
    QList<std::pair<QPointer<QAction>, std::weak_ptr<ZMenuItem>>> m_actions;
    QList<ZMenuMirror *> m_submirrors; // children of this mirror
    QList<QPointer<QMenu>> m_submenus; // made here, children of the menu
};
