#pragma once
// ZAppMenus: the application controller's menus that change while the
// program runs, built and validated on ZMenuModels: the outgoing servers,
// the text encodings, the IMAP accounts to synchronize, the POP3 accounts
// whose Remote folder can be shown, the mail accounts to send and receive,
// the seven labels and the manual rules; and the dock's (the tray's) menu
// with a copy of the send-and-receive items.
//
// Each submenu keeps its first items (made here) and rebuilds the items
// after them; account and server items carry their index in the manager's
// list as tag. The submenus follow the account manager (through the account
// actions), the server manager and its servers, the labels settings, and
// account renames. validateMenuItem enables, titles and checks the items;
// performAction carries out the controller's item actions (the others go
// up the responder chain to the windows).
//
// Main thread only.

#include <QString>
#include <functional>
#include <memory>

#include "Ostrel/app/ZMenuModel.h"

class ZAccount;
class ZAccountActions;
class ZNotification;

class ZAppMenus {
public:
    explicit ZAppMenus(ZAccountActions &actions);
    ~ZAppMenus();
    ZAppMenus(const ZAppMenus &) = delete;
    ZAppMenus &operator=(const ZAppMenus &) = delete;

    // Builds every submenu and starts following the managers.
    void buildMenus();

    const std::shared_ptr<ZMenuModel> &outgoingMailServerSubmenu() const { return _outgoingMailServerSubmenu; }
    const std::shared_ptr<ZMenuModel> &textEncodingsSubmenu() const { return _textEncodingsSubmenu; }
    const std::shared_ptr<ZMenuModel> &synchronizeSubmenu() const { return _synchronizeSubmenu; }
    const std::shared_ptr<ZMenuModel> &remoteFolderSubmenu() const { return _remoteFolderSubmenu; }
    const std::shared_ptr<ZMenuModel> &sendAndReceiveSubmenu() const { return _sendAndReceiveSubmenu; }
    const std::shared_ptr<ZMenuModel> &labelSubmenu() const { return _labelSubmenu; }
    const std::shared_ptr<ZMenuModel> &applyRuleSubmenu() const { return _applyRuleSubmenu; }

    void updateOutgoingMailServerSubmenu();
    void createTextEncodingsSubmenu();
    void _updateSynchronizeSubmenu();
    void _updateRemoteFolderSubmenu();
    void _updateSendAndReceiveSubmenu();
    void labelsPropertyDidChange();
    // The rule manager's items for the manual rules (none until rules exist).
    void setManualRuleItems(const QList<std::shared_ptr<ZMenuItem>> &items);
    // Retitles the send-and-receive and remote-folder items of the account.
    void _accountDidChangeName(const std::shared_ptr<ZAccount> &account);

    bool validateMenuItem(ZMenuItem &item);
    // The toolbar's items: enabled or not; the tool tip may change.
    bool validateToolbarItem(const QString &action, QString &toolTip);
    // Carries out the item's action when it is the controller's; false when
    // it is not (it then goes to the windows).
    bool performAction(const ZMenuItem &item);
    // Whether performAction carries out the action.
    static bool performsAction(const QString &action);

    // The dock's menu: one item whose submenu is a fresh copy of the mail
    // account items of the send-and-receive submenu.
    std::shared_ptr<ZMenuModel> applicationDockMenu();

    // Whether the address picker (the address-book plug-in) is there and its
    // window shows; the address-history window's state. Set by those pieces.
    std::function<bool()> addressPickerExists;
    std::function<bool()> addressPickerIsVisible;
    std::function<bool()> addressHistoryIsVisible;
    // What "toggleAddressPickerShown:" and "toggleAddressHistoryShown:" do.
    std::function<void()> toggleAddressPicker;
    std::function<void()> toggleAddressHistory;

private:
    void observeServers();
    void observeAccountNames();

    ZAccountActions &m_actions;
    std::shared_ptr<ZMenuModel> _outgoingMailServerSubmenu;
    std::shared_ptr<ZMenuModel> _textEncodingsSubmenu;
    std::shared_ptr<ZMenuModel> _synchronizeSubmenu;
    std::shared_ptr<ZMenuModel> _remoteFolderSubmenu;
    std::shared_ptr<ZMenuModel> _sendAndReceiveSubmenu;
    std::shared_ptr<ZMenuModel> _labelSubmenu;
    std::shared_ptr<ZMenuModel> _applyRuleSubmenu;
    std::shared_ptr<ZMenuModel> _dockMenu;
    std::shared_ptr<ZMenuModel> _dockSendAndReceiveSubmenu;
    QList<std::shared_ptr<ZMenuItem>> m_manualRuleItems;
};
