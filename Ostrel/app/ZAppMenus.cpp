/*
 * Builds the menu models, keeps them current, and validates and performs their items. An item
 * carries an action string and a tag; for accounts and servers the tag is a position in the
 * manager's list, looked up again when the item is validated or performed. The constructor makes
 * the fixed items, buildMenus fills in the rest and starts the observers, and a list change
 * rebuilds the submenus that depend on it. performAction hands a chosen item to ZAccountActions,
 * the server manager or a hook set from outside.
 */
#include "Ostrel/app/ZAppMenus.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZNoticeOutputs.h"
#include "Ostrel/app/ZQuitSequence.h"
#include "Ostrel/core/ZDisplayProperty.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZBasic/support/ZDateExtensions.h"

#include <QAction>

namespace {

// Shared by the items, their check marks and performAction, which must agree on the string. The
// tag is a server index, or -1 for None.
constexpr const char *setDefaultSMTPServerAction = "setDefaultSMTPServer:";

QList<std::shared_ptr<ZAccount>> accountList()
{
    const auto manager = ZAccountManager::sharedAccountManager();
    return manager ? manager->accounts() : QList<std::shared_ptr<ZAccount>>();
}

// A tag may be older than the present list, so both ends are checked: with three accounts 0 to 2
// give an account, while -1 and 3 give null.
std::shared_ptr<ZAccount> accountAt(qint64 index)
{
    const auto accounts = accountList();
    return index >= 0 && index < accounts.size() ? accounts.at(index) : nullptr;
}

std::shared_ptr<ZMailAccount> mailAccountAt(qint64 index)
{
    const auto account = accountAt(index);
    return account && account->isMailAccount() ? std::dynamic_pointer_cast<ZMailAccount>(account) : nullptr;
}

// The item put in here is the one that removeItemsAfter(1) spares at each rebuild. A null first
// item gives an empty menu.
std::shared_ptr<ZMenuModel> menuWithFirstItem(const QString &title, std::shared_ptr<ZMenuItem> first)
{
    auto menu = std::make_shared<ZMenuModel>(title);
    if (first)
        menu->addItem(first);
    return menu;
}

QString menuText(const char *text)
{
    return ZLocalizedString("Menu", text);
}

} // namespace

ZAppMenus::ZAppMenus(ZAccountActions &actions) : m_actions(actions)
{
    _outgoingMailServerSubmenu = menuWithFirstItem(
        menuText("Outgoing Mail Server"), ZMenuItem::item(menuText("None"), QString::fromLatin1(setDefaultSMTPServerAction), -1));
    _textEncodingsSubmenu = menuWithFirstItem(menuText("Text Encoding"),
                                              ZMenuItem::item(menuText("Automatic"), QStringLiteral("setCorrectedCharset:")));
    _synchronizeSubmenu = menuWithFirstItem(menuText("Synchronize"),
                                            ZMenuItem::item(menuText("All Accounts"), QStringLiteral("synchronizeAll:")));
    // There is no fixed item here, which is why the rebuild of this submenu clears from 0 and not
    // from 1.
    _remoteFolderSubmenu = std::make_shared<ZMenuModel>(menuText("Show Remote Folder"));
    _sendAndReceiveSubmenu = menuWithFirstItem(menuText("Send and Receive"),
                                               ZMenuItem::item(menuText("All Accounts"), QStringLiteral("sendAndReceiveAll:")));
    _labelSubmenu = menuWithFirstItem(menuText("Label"), ZMenuItem::item(menuText("None"), QStringLiteral("setLabel:"), 0));
    _applyRuleSubmenu = menuWithFirstItem(menuText("Apply Rules"),
                                          ZMenuItem::item(menuText("Apply Rules"), QStringLiteral("applyRules:")));
    _dockSendAndReceiveSubmenu = std::make_shared<ZMenuModel>(menuText("Send and Receive"));
    _dockMenu = std::make_shared<ZMenuModel>();
    // The Dock item has no action of its own. It only carries the submenu, by which
    // applicationDockMenu finds it again.
    auto dockItem = ZMenuItem::item(menuText("Send and Receive"), QString());
    dockItem->submenu = _dockSendAndReceiveSubmenu;
    _dockMenu->addItem(dockItem);
}

// The notification blocks and the account-list hook all capture this, so both kinds must be
// withdrawn before the object goes. The actions object is only referenced and must still be alive
// here.
ZAppMenus::~ZAppMenus()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    m_actions.setAccountListDidChange(nullptr);
}

void ZAppMenus::buildMenus()
{
    updateOutgoingMailServerSubmenu();
    createTextEncodingsSubmenu();
    _updateSynchronizeSubmenu();
    _updateRemoteFolderSubmenu();
    _updateSendAndReceiveSubmenu();
    labelsPropertyDidChange();
    // Passes the remembered items back in, which leaves the list as it is but fills the submenu
    // from it.
    setManualRuleItems(m_manualRuleItems);
    // Tags are list positions, so one account added or removed can shift the tags of those behind
    // it; hence all three account submenus are rebuilt. The names are observed anew because an
    // added account has no observer yet.
    m_actions.setAccountListDidChange([this] {
        _updateSynchronizeSubmenu();
        _updateRemoteFolderSubmenu();
        _updateSendAndReceiveSubmenu();
        observeAccountNames();
    });
    // The hook is fed from now on, not only once the start-up check ran.
    m_actions.observeAccountManager();
    observeServers();
    observeAccountNames();
    // Naming the object limits this to the labels; observeServers uses the same notification name
    // for each server.
    ZNotificationCenter::defaultCenter().addObserver(this, ZPropertyDidChangeNotification,
                                                     ZLabelsProperty::sharedProperty().get(),
                                                     [this](const ZNotification &) { labelsPropertyDidChange(); });
}

// Each registration is removed before it is made again. The method can therefore run once more
// when a server is added or removed, without one change arriving twice.
void ZAppMenus::observeServers()
{
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    const auto manager = ZSMTPServerManager::sharedSMTPServerManager();
    if (!manager)
        return;
    center.removeObserver(this, QString(), manager.get());
    center.addObserver(this, QString(), manager.get(), [this](const ZNotification &notification) {
        // Every change of the list, and each server's own settings.
        if (notification.name() == ZSMTPServerManagerDidAddServerNotification ||
            notification.name() == ZSMTPServerManagerDidRemoveServerNotification)
            observeServers();
        updateOutgoingMailServerSubmenu();
    });
    for (const auto &server : manager->SMTPServers()) {
        center.removeObserver(this, ZPropertyDidChangeNotification, server.get());
        center.addObserver(this, ZPropertyDidChangeNotification, server.get(),
                           [this](const ZNotification &) { updateOutgoingMailServerSubmenu(); });
    }
}

void ZAppMenus::observeAccountNames()
{
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // The null object drops the observations of every account at once, including accounts that
    // have left the list. The loop then observes the present ones.
    center.removeObserver(this, ZAccountDidChangeNameNotification, nullptr);
    for (const auto &account : accountList()) {
        // A strong pointer in the block would keep a removed account alive for as long as the
        // observation lasts.
        const std::weak_ptr<ZAccount> weak = account;
        center.addObserver(this, ZAccountDidChangeNameNotification, account.get(), [this, weak](const ZNotification &) {
            if (const auto renamed = weak.lock())
                _accountDidChangeName(renamed);
        });
    }
}

void ZAppMenus::updateOutgoingMailServerSubmenu()
{
    _outgoingMailServerSubmenu->removeItemsAfter(1);
    const auto manager = ZSMTPServerManager::sharedSMTPServerManager();
    const auto servers = manager ? manager->SMTPServers() : QList<std::shared_ptr<ZSMTPServer>>();
    // Without servers the menu ends at None, with no separator hanging below it.
    if (servers.isEmpty())
        return;
    _outgoingMailServerSubmenu->addItem(ZMenuItem::separatorItem());
    for (qsizetype i = 0; i < servers.size(); ++i) {
        // A server without a name is listed by its host. The tag is the index in the manager's
        // list: two servers get 0 and 1, while None keeps -1.
        QString title = servers.at(i)->name();
        if (title.isEmpty())
            title = servers.at(i)->hostName();
        _outgoingMailServerSubmenu->addItem(
            ZMenuItem::item(title.isNull() ? QString(QLatin1String("")) : title,
                            QString::fromLatin1(setDefaultSMTPServerAction), i));
    }
}

void ZAppMenus::createTextEncodingsSubmenu()
{
    _textEncodingsSubmenu->removeItemsAfter(1);
    _textEncodingsSubmenu->addItem(ZMenuItem::separatorItem());
    const QList<QAction *> actions =
        ZDisplayProperty::sharedProperty()->textEncodingsMenuItemsWithAction(ZSelector("setCorrectedCharset:"));
    // The actions are handed over to this method, so each one is deleted as soon as a menu item
    // has been made from it.
    for (QAction *action : actions) {
        _textEncodingsSubmenu->addItem(ZMenuItem::fromAction(*action));
        delete action;
    }
}

void ZAppMenus::_updateSynchronizeSubmenu()
{
    _synchronizeSubmenu->removeItemsAfter(1);
    const auto accounts = accountList();
    // The separator waits for the first IMAP account, so without one the menu ends at All
    // Accounts. The tag counts all accounts: with a POP3 account at 0 and an IMAP account at 1,
    // the single item gets tag 1.
    bool separated = false;
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (!accounts.at(i)->isIMAPAccount())
            continue;
        if (!separated) {
            _synchronizeSubmenu->addItem(ZMenuItem::separatorItem());
            separated = true;
        }
        _synchronizeSubmenu->addItem(ZMenuItem::item(accounts.at(i)->name(), QStringLiteral("synchronize:"), i));
    }
}

void ZAppMenus::_updateRemoteFolderSubmenu()
{
    _remoteFolderSubmenu->removeItemsAfter(0);
    const auto accounts = accountList();
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        // The tag is the position in the whole account list, not the row: POP3 accounts at 0 and 2
        // fill rows 0 and 1 but carry tags 0 and 2.
        if (accounts.at(i)->isPOP3Account())
            _remoteFolderSubmenu->addItem(
                ZMenuItem::item(accounts.at(i)->name(), QStringLiteral("toggleRemoteFolderShown:"), i));
    }
}

void ZAppMenus::_updateSendAndReceiveSubmenu()
{
    _sendAndReceiveSubmenu->removeItemsAfter(1);
    const auto accounts = accountList();
    if (accounts.isEmpty())
        return;
    // The separator puts the first account at row 2. _accountDidChangeName starts its search
    // there, and applicationDockMenu cuts the menu at this separator, so a change of layout here
    // must be followed in both.
    _sendAndReceiveSubmenu->addItem(ZMenuItem::separatorItem());
    for (qsizetype i = 0; i < accounts.size(); ++i) {
        if (accounts.at(i)->isMailAccount())
            _sendAndReceiveSubmenu->addItem(
                ZMenuItem::item(accounts.at(i)->name(), QStringLiteral("sendAndReceive:"), i));
    }
}

void ZAppMenus::labelsPropertyDidChange()
{
    _labelSubmenu->removeItemsAfter(1);
    _labelSubmenu->addItem(ZMenuItem::separatorItem());
    const QList<QAction *> actions = ZLabelsProperty::sharedProperty()->labelMenuItemsWithAction(ZSelector("setLabel:"));
    // Label 7 first, label 1 last.
    for (auto it = actions.crbegin(); it != actions.crend(); ++it)
        _labelSubmenu->addItem(ZMenuItem::fromAction(**it));
    // Freed only now, because the loop above still reads the actions.
    qDeleteAll(actions);
}

// The submenu takes the given item objects themselves, so they are shared with m_manualRuleItems.
// An empty list leaves only the fixed item, without a separator.
void ZAppMenus::setManualRuleItems(const QList<std::shared_ptr<ZMenuItem>> &items)
{
    m_manualRuleItems = items;
    _applyRuleSubmenu->removeItemsAfter(1);
    if (items.isEmpty())
        return;
    _applyRuleSubmenu->addItem(ZMenuItem::separatorItem());
    for (const auto &item : items)
        _applyRuleSubmenu->addItem(item);
}

void ZAppMenus::_accountDidChangeName(const std::shared_ptr<ZAccount> &account)
{
    const auto manager = ZAccountManager::sharedAccountManager();
    if (!manager || !account)
        return;
    const qint64 index = manager->indexOfAccount(account);
    // The search starts at row 2, so that the tag of All Accounts or of the separator is not taken
    // for an account index. The Remote folder submenu holds nothing but accounts and is searched
    // from its start.
    if (const auto item = _sendAndReceiveSubmenu->itemWithTag(index, 2)) {
        // The title is written straight into the item, so the menu has to be told through
        // changed().
        item->title = account->name();
        _sendAndReceiveSubmenu->changed();
    }
    if (const auto item = _remoteFolderSubmenu->itemWithTag(index)) {
        item->title = account->name();
        _remoteFolderSubmenu->changed();
    }
}

// Brings the item's title, check mark or tag up to date and returns whether it can be chosen. An
// action without a branch here is left as it is and stays enabled.
bool ZAppMenus::validateMenuItem(ZMenuItem &item)
{
    const QString &action = item.action;
    if (action == QLatin1String(setDefaultSMTPServerAction)) {
        const auto manager = ZSMTPServerManager::sharedSMTPServerManager();
        const auto defaultServer = manager ? manager->defaultSMTPServer() : nullptr;
        // An index past the end gives no server, and so no check mark, instead of a read beyond
        // the list.
        const auto server = manager && item.tag >= 0 && item.tag < manager->numberOfSMTPServers()
                                ? manager->SMTPServerAtIndex(item.tag)
                                : nullptr;
        // None is checked only while there is no default server. Otherwise the mark goes to the
        // server that isEqual matches, which need not be the same object.
        item.on = (item.tag == -1 && !defaultServer) || (server && defaultServer && server->isEqual(*defaultServer));
        return true;
    }
    if (action == QLatin1String("toggleAddressPickerShown:")) {
        // The hooks may be unset, so each is tested before it is called. Without a picker the item
        // is disabled and keeps its title.
        const bool exists = addressPickerExists && addressPickerExists();
        if (exists)
            item.title = addressPickerIsVisible && addressPickerIsVisible() ? menuText("Hide Addresses")
                                                                            : menuText("Show Addresses");
        return exists;
    }
    if (action == QLatin1String("toggleAddressHistoryShown:")) {
        item.title = addressHistoryIsVisible && addressHistoryIsVisible() ? menuText("Hide Previous Recipients")
                                                                          : menuText("Show Previous Recipients");
        return true;
    }
    if (action == QLatin1String("toggleAllAccountsOnline:")) {
        const auto manager = ZAccountManager::sharedAccountManager();
        const auto account = manager ? manager->defaultMailAccount() : nullptr;
        if (!account)
            return false;
        // The default mail account speaks for all of them. If it is online, the item reads Go
        // Offline with tag 0; if not, Go Online with tag 1. performAction passes that tag on, so
        // the item has to be validated before it is performed.
        item.title = account->isOnline() ? menuText("Go Offline") : menuText("Go Online");
        item.tag = account->isOnline() ? 0 : 1;
        return true;
    }
    if (action == QLatin1String("emptyAllTrash:")) {
        for (const auto &account : accountList()) {
            // One account that needs emptying is enough. The offline test comes first, so the
            // Trash of an offline IMAP account is not even looked at.
            if (!ZQuitSequence::isOfflineIMAPAccount(*account) && ZQuitSequence::trashNeedsEmptying(account))
                return true;
        }
        return false;
    }
    if (action == QLatin1String("synchronizeAll:")) {
        for (const auto &account : accountList()) {
            if (account->isIMAPAccount())
                return true;
        }
        return false;
    }
    if (action == QLatin1String("synchronize:")) {
        // The cast gives null for a stale index as well as for an account of another kind, and
        // either disables the item.
        const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(accountAt(item.tag));
        if (!imap)
            return false;
        // The title is composed from the account's name, not from the item's present title, so
        // repeated validation does not pile up dates. Without a sync date the title stays as it
        // was.
        if (const auto date = imap->lastSyncDate())
            item.title = zFormat(menuText("%@ (Last Sync: %@)"), imap->name(),
                                 zb::timeDescriptionWithTimeForm(*date, zb::ZDateFormShort));
        return true;
    }
    if (action == QLatin1String("toggleRemoteFolderShown:")) {
        const auto account = accountAt(item.tag);
        // An index without a POP3 account only loses the check mark; the item stays enabled either
        // way.
        item.on = account && account->isPOP3Account() && m_actions.showsRemoteFolderWithAccount(account);
        return true;
    }
    if (action == QLatin1String("sendAndReceiveAll:")) {
        for (const auto &account : accountList()) {
            const auto mail = std::dynamic_pointer_cast<ZMailAccount>(account);
            // Being a mail account is not enough: at least one must also be included in the common
            // check, or the item is disabled.
            if (mail && mail->isMailAccount() && mail->includesInSendAndReceiveAll())
                return true;
        }
        return false;
    }
    if (action == QLatin1String("sendAndReceive:")) {
        const auto mail = mailAccountAt(item.tag);
        if (!mail)
            return false;
        if (const auto date = mail->lastCheckDate())
            item.title = zFormat(menuText("%@ (Last Check: %@)"), mail->name(),
                                 zb::timeDescriptionWithTimeForm(*date, zb::ZDateFormShort));
        return true;
    }
    return true;
}

bool ZAppMenus::validateToolbarItem(const QString &action, QString &toolTip)
{
    if (action == QLatin1String("sendAndReceiveAll:")) {
        // A temporary item takes the action through validateMenuItem, so the toolbar button and
        // the menu item follow one rule. Whatever is set on the item is dropped.
        ZMenuItem item;
        item.action = action;
        return validateMenuItem(item);
    }
    if (action == QLatin1String("toggleAddressPickerShown:")) {
        // The tool tip is written only when a picker exists; otherwise the caller's text stays.
        const bool exists = addressPickerExists && addressPickerExists();
        if (exists)
            toolTip = addressPickerIsVisible && addressPickerIsVisible() ? menuText("Hide Addresses")
                                                                         : menuText("Show Addresses");
        return exists;
    }
    return true;
}

// True means that the action is known here, not that it had an effect: an unset hook or a missing
// server manager also gives true. False leaves the action to the caller.
bool ZAppMenus::performAction(const ZMenuItem &item)
{
    const QString &action = item.action;
    if (action == QLatin1String(setDefaultSMTPServerAction)) {
        const auto manager = ZSMTPServerManager::sharedSMTPServerManager();
        // Every tag outside the list, the -1 of None included, passes null for no default server.
        // With two servers, tag 1 sets the second one and tag 2 sets none.
        if (manager)
            manager->setDefaultSMTPServer(item.tag >= 0 && item.tag < manager->numberOfSMTPServers()
                                              ? manager->SMTPServerAtIndex(item.tag)
                                              : nullptr);
    } else if (action == QLatin1String("sendAndReceiveAll:")) {
        m_actions.sendAndReceiveAll();
    } else if (action == QLatin1String("sendAndReceive:")) {
        m_actions.sendAndReceive(item.tag);
    } else if (action == QLatin1String("synchronizeAll:")) {
        m_actions.synchronizeAll();
    } else if (action == QLatin1String("synchronize:")) {
        m_actions.synchronize(item.tag);
    } else if (action == QLatin1String("toggleRemoteFolderShown:")) {
        m_actions.toggleRemoteFolderShown(item.tag, item.on);
    } else if (action == QLatin1String("emptyAllTrash:")) {
        m_actions.emptyAllTrash();
    } else if (action == QLatin1String("toggleAllAccountsOnline:")) {
        m_actions.toggleAllAccountsOnline(item.tag);
    } else if (action == QLatin1String("toggleAddressPickerShown:")) {
        if (toggleAddressPicker) toggleAddressPicker();
    } else if (action == QLatin1String("toggleAddressHistoryShown:")) {
        if (toggleAddressHistory) toggleAddressHistory();
    } else if (action == QLatin1String("moof:")) {
        ZSoundPlayer::sharedPlayer()->playSoundNamed(QStringLiteral("Moof"));
    } else {
        return false;
    }
    return true;
}

bool ZAppMenus::performsAction(const QString &action)
{
    // The same actions as the branches of performAction, so that a caller can ask without running
    // anything. A branch added there needs its entry here.
    static const QStringList actions{QString::fromLatin1(setDefaultSMTPServerAction),
                                     QStringLiteral("sendAndReceiveAll:"),
                                     QStringLiteral("sendAndReceive:"),
                                     QStringLiteral("synchronizeAll:"),
                                     QStringLiteral("synchronize:"),
                                     QStringLiteral("toggleRemoteFolderShown:"),
                                     QStringLiteral("emptyAllTrash:"),
                                     QStringLiteral("toggleAllAccountsOnline:"),
                                     QStringLiteral("toggleAddressPickerShown:"),
                                     QStringLiteral("toggleAddressHistoryShown:"),
                                     QStringLiteral("moof:")};
    return actions.contains(action);
}

std::shared_ptr<ZMenuModel> ZAppMenus::applicationDockMenu()
{
    // The item is found by its present submenu, so this must happen before the member is replaced
    // below.
    const auto dockItem = _dockMenu->itemWithSubmenu(_dockSendAndReceiveSubmenu.get());
    // The removals work on a copy, since the menu bar's own submenu must keep its first items.
    auto copy = _sendAndReceiveSubmenu->copy();
    // Only the account items: everything up to the first separator goes.
    while (copy->numberOfItems() > 0) {
        // The flag is read before the item is removed. With All Accounts, a separator and two
        // accounts, two rounds leave the two accounts; a menu without a separator is emptied
        // completely.
        const bool separator = copy->itemAtIndex(0)->separator;
        copy->removeItemAtIndex(0);
        if (separator)
            break;
    }
    // The member has to follow the new submenu, or the next call would search for the old one and
    // not find the Dock item.
    _dockSendAndReceiveSubmenu = copy;
    if (dockItem) {
        dockItem->submenu = copy;
        _dockMenu->changed();
    }
    return _dockMenu;
}
