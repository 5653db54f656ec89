// ZMainWindowController: which menu and toolbar items are enabled, with the
// titles, check marks, tags, labels and images that show the state of the
// selection and the window. One set of rules for both kinds of item; each
// call reads the state afresh. Keys bound to actions pass the same rules.
#include "Ostrel/mainwindow/window/ZMainWindowController.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/preview/ZMDNManager.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

#include <QAction>
#include <QApplication>

namespace {

// The cast answers two questions at once: a null account and an account of another kind both give
// a null pointer, so neither counts as offline. The folder rules below therefore hold back folders
// of an IMAP account without a connection, but not a row with no account or one of another type.
bool isOfflineIMAPAccount(const std::shared_ptr<ZAccount> &account)
{
    const auto *imap = dynamic_cast<const ZIMAPAccount *>(account.get());
    return imap && !imap->isOnline();
}

// The text is itself the key into the string table. The UTF-8 bytes are a temporary that lives
// until the end of the full expression, so the pointer must not be kept beyond this call.
QString toolbarText(const char *table, const QString &text)
{
    return ZLocalizedString(table, text.toUtf8().constData());
}

// Tries the plain name first, then the same name with "-symbolic" added: "flag" falls back to
// "flag-symbolic". When neither exists the icon returned is null, and the caller sets it as it is.
QIcon bundleImage(const QString &name)
{
    QIcon image = zak::imageNamed(name, ZBundle::mainBundle());
    if (image.isNull()) image = zak::imageNamed(name + QStringLiteral("-symbolic"), ZBundle::mainBundle());
    return image;
}

// Null in gives null out, so callers can pass the tree's selected account without testing it
// first.
std::shared_ptr<ZMailAccount> mailAccountOf(const std::shared_ptr<ZAccount> &account)
{
    return account && account->isMailAccount() ? std::dynamic_pointer_cast<ZMailAccount>(account) : nullptr;
}

// Validation asks this while a menu or toolbar is being updated, so a store error must not escape:
// it is logged and the queue counts as empty. The caller's loop then goes on to the next account.
bool queueHoldsMessages(const std::shared_ptr<ZFolder> &folder)
{
    try {
        // The order matters: the count is asked only of a folder that is there and reports that it
        // exists.
        return folder && folder->exists() && folder->messageCount() > 0;
    } catch (const ZException &e) {
        ZLog("%@", e.reason());
        return false;
    }
}

// The actions validateToolbarItem judges itself, by the list's rows and counts. A name added here
// needs its own branch there, or it falls through to the rule of the scrolling items and is
// enabled whenever the window is not in two-pane mode.
const QStringList &navigationActions()
{
    static const QStringList actions{
        QStringLiteral("selectTopMessage:"),           QStringLiteral("selectBottomMessage:"),
        QStringLiteral("read:"),                       QStringLiteral("selectNextMessage:"),
        QStringLiteral("selectPreviousMessage:"),      QStringLiteral("selectNextUnreadMessage:"),
        QStringLiteral("selectPreviousUnreadMessage:"), QStringLiteral("selectNextFlaggedMessage:"),
        QStringLiteral("selectPreviousFlaggedMessage:"), QStringLiteral("scrollMessageViewerPageDown:"),
        QStringLiteral("scrollMessageViewerPageUp:"),  QStringLiteral("scrollMessageViewerLineDown:"),
        QStringLiteral("scrollMessageViewerLineUp:")};
    return actions;
}

} // namespace

// Gives a toolbar item the normal or alternate look from its definition, which is found by the
// item's object name. The flags limit what is touched: texts covers title and tooltip, image the
// icon. A value the definition lacks leaves the item as it was, so a look that must switch back
// needs both its normal and its alternate entry.
void ZMainWindowController::setToolbarState(QAction *item, bool alternate, bool texts, bool image)
{
    if (!item || !m_toolbarController) return;
    const QVariantMap definition = m_toolbarController->definitionWithIdentifier(item->objectName());
    // The prefix picks the key: "image" for the normal state, "alternate image" for the other.
    const QString prefix = alternate ? QStringLiteral("alternate ") : QString();
    if (texts) {
        const QString title = definition.value(prefix + QStringLiteral("title")).toString();
        const QString help = definition.value(prefix + QStringLiteral("help")).toString();
        if (!title.isEmpty()) {
            item->setText(toolbarText("Toolbar", title));
            // Qt derives the icon text from the text, without mnemonics and a trailing ellipsis,
            // only while none has been set; setting both keeps them the same through each change
            // of state.
            item->setIconText(toolbarText("Toolbar", title));
        }
        if (!help.isEmpty()) item->setToolTip(toolbarText("Toolbar", help));
    }
    const QString name = definition.value(prefix + QStringLiteral("image")).toString();
    // The property remembers which image the item shows. Without the comparison each validation
    // would load the image again and make the action announce a change. Code that sets the icon
    // elsewhere must keep the property in step, or a needed switch is skipped here.
    if (image && !name.isEmpty() && item->property("zImageName").toString() != name) {
        item->setProperty("zImageName", name);
        item->setIcon(bundleImage(name));
    }
}

// With no toolbar item passed, the rules write their state into the menu item only. Navigation
// actions get no special treatment on this path and end at the final "return true".
bool ZMainWindowController::validateMenuItem(ZMenuItem &item)
{
    return validateAction(item.action, &item, nullptr);
}

// Works in three steps: find who answers the action, let an answerer other than this window
// decide, and for this window use the navigation rules below or else the rules shared with the
// menus.
bool ZMainWindowController::validateToolbarItem(QAction *item)
{
    if (!item) return false;
    const QString action = item->property("zAction").toString();
    // An item whose action nobody answers stays disabled; another answerer
    // along the chain (a text view's copy:) decides for itself.
    QObject *target = action.isEmpty() ? nullptr : zak::targetForAction(ZSelector(action), nullptr, this);
    if (!target) return false;
    // A foreign target that does not validate toolbar items counts as willing: its item is
    // enabled.
    if (target != this) {
        auto *validator = dynamic_cast<ZToolbarItemValidator *>(target);
        return !validator || validator->validateToolbarItem(item);
    }
    if (!navigationActions().contains(action)) return validateAction(action, nullptr, item);

    // A missing table counts as one without rows, which disables the items that need a row.
    ZTableView *table = m_messageTableController->messageTable();
    const qint64 rows = table ? zak::numberOfRows(table) : 0;
    const bool descending = m_messageTableController->isDescending();
    if (action == QLatin1String("selectTopMessage:") || action == QLatin1String("selectBottomMessage:")
        || action == QLatin1String("read:"))
        return rows > 0;
    if (action == QLatin1String("selectNextMessage:") || action == QLatin1String("selectPreviousMessage:")) {
        // Only the image follows the sort direction: a descending list shows "alternate image",
        // while title and tooltip stay. The image is set before the answer, so a disabled item
        // shows the right one too.
        setToolbarState(item, descending, false, true);
        return rows > 0;
    }
    if (action == QLatin1String("selectNextUnreadMessage:")
        || action == QLatin1String("selectPreviousUnreadMessage:")) {
        setToolbarState(item, descending, false, true);
        // The count is of the whole list and not of the rows beyond the selection, so the item
        // stays enabled at the last unread message.
        return m_messageTableController->unreadMessageCount() > 0;
    }
    if (action == QLatin1String("selectNextFlaggedMessage:")
        || action == QLatin1String("selectPreviousFlaggedMessage:")) {
        setToolbarState(item, descending, false, true);
        return m_messageTableController->flaggedMessageCount() > 0;
    }
    // The scrolling items.
    return !m_twoPaneMode;
}

// Resolves the action from this window, asks the target's menu validation, then performs it. The
// action is sent with a null sender, so one that reads a tag or represented object from its sender
// finds none when it comes from a key.
void ZMainWindowController::doCommandBySelector(ZSelector action)
{
    const QString name = action.name();
    QObject *target = zak::targetForAction(action, nullptr, this);
    if (!target) {
        ZLog("%@: nobody answers the key's action", name);
        return;
    }
    // The key acts as its menu item would: not at all while it is disabled.
    ZMenuItem item;
    // Only the action is filled in. Titles and marks the validator writes go into this temporary
    // item and are dropped; just the yes or no is used.
    item.action = name;
    // A target without menu validation is not asked, and its action runs at once.
    if (auto *validator = dynamic_cast<ZMenuItemValidator *>(target))
        if (!validator->validateMenuItem(item)) return;
    zak::performAction(target, action, nullptr);
}

// The shared rule table: the first branch that matches the action sets the visible state and
// returns whether the item is enabled. Callers pass either a menu or a toolbar item and null for
// the other, so each use of the two is guarded. An action without a branch reaches the end and is
// enabled, so one that can be unavailable needs a branch of its own.
bool ZMainWindowController::validateAction(const QString &action, ZMenuItem *menu, QAction *toolbar)
{
    // Check marks and titles set through these two helpers reach menu items only; a toolbar item
    // shows its state through setToolbarState.
    const auto setOn = [menu](bool on) {
        if (menu) menu->on = on;
    };
    const auto setTitle = [menu](const char *title) {
        if (menu) menu->title = ZLocalizedString("Menu", title);
    };
    // Null both when there is no account manager and when it has no default account; the message
    // rules below test for either with one check.
    const auto defaultAccount = [] {
        const auto manager = ZAccountManager::sharedAccountManager();
        return manager ? manager->defaultMailAccount() : nullptr;
    };
    ZMessageTableController &list = *m_messageTableController;
    // Two views of the selection: the focused row, which may be null, supplies the marks that
    // describe one message, and the count decides for actions on all selected rows.
    ZMessageTreeNode *row = focusedRow();
    const qsizetype rows = selectedRowCount();
    const auto outline = m_folderTreeController->selectedItems();
    // In two-pane mode the viewer counts as empty even if it still holds a message, so saving and
    // printing are off there.
    const bool hasPaneMessage = !m_twoPaneMode && bool(m_messageViewer->message());

    // --- Window and view
    if (action == QLatin1String("saveDocumentAs:") || action == QLatin1String("runPageLayout:")
        || action == QLatin1String("printDocument:"))
        return hasPaneMessage;
    if (action == QLatin1String("toggleMessageTableMode:")) {
        // Any mode other than the folder view counts as searching and gets the alternate look.
        const bool searching = list.mode() != ZMessageTableController::FolderView;
        setOn(searching);
        if (toolbar) setToolbarState(toolbar, searching, true, true);
        return true;
    }
    if (action == QLatin1String("toggleWordWrap:")) {
        setOn(false);
        return false;
    }
    if (action == QLatin1String("toggleRequestingMDN:")) {
        // The mark tells whether the selected message asks for a receipt; the item itself stays
        // disabled, as it only reports.
        setOn(ZMDNManager::carriesReceiptRequest(list.selectedMessage()));
        return false;
    }
    if (action == QLatin1String("setPreviewer:")) {
        // The items form a choice by tag: in mode 1 the item with tag 1 is marked and the one with
        // tag 0 is not.
        if (menu) menu->on = menu->tag == previewerMode();
        return true;
    }
    if (action == QLatin1String("toggleMessageViewerShown:")) {
        setOn(m_twoPaneMode);
        // Tooltip and image follow different states, and setToolbarState takes one alternate flag
        // for all it sets. So the tooltip is set here by two-pane mode and the image by the
        // previewer mode: two panes with mode 0 give "alternate help" with the normal "image".
        if (toolbar && m_toolbarController) {
            const QVariantMap definition = m_toolbarController->definitionWithIdentifier(toolbar->objectName());
            const QString help =
                definition.value(m_twoPaneMode ? QStringLiteral("alternate help") : QStringLiteral("help")).toString();
            if (!help.isEmpty()) toolbar->setToolTip(toolbarText("Toolbar", help));
            setToolbarState(toolbar, previewerMode() == 1, false, true);
        }
        return true;
    }
    if (action == QLatin1String("toggleStatusShown:")) {
        // The title names what a click will do and not the present state, so it is the opposite of
        // what is shown; the viewer's Show and Hide titles below work alike.
        setTitle(showsStatus() ? "Hide Status Bar" : "Show Status Bar");
        return true;
    }
    if (action == QLatin1String("toggleMessageTableColumnShown:")) {
        if (menu) menu->on = list.isTableColumnShownWithTag(int(menu->tag));
        return true;
    }
    if (action == QLatin1String("sortMessageTable:")) {
        if (menu) menu->on = menu->tag == list.sortIDTag();
        return true;
    }
    if (action == QLatin1String("toggleMessageThread:")) {
        setOn(list.usesThread());
        return true;
    }
    if (action == QLatin1String("toggleMessageOrder:")) {
        // Tag 0 stands for ascending and any other for descending: in a descending list the item
        // with tag 1 is marked, as both sides are true, and in an ascending one the item with tag
        // 0.
        if (menu) menu->on = (menu->tag != 0) == list.isDescending();
        return true;
    }
    if (action == QLatin1String("toggleSquareBracketsShown:")) {
        setOn(list.removesTopBrackets());
        return true;
    }
    if (action == QLatin1String("toggleImageContentsShown:")) {
        setTitle(m_messageViewer->showsImageContents() ? "Hide Image Contents" : "Show Image Contents");
        return !m_twoPaneMode;
    }
    if (action == QLatin1String("toggleHTMLContentsShown:")) {
        setTitle(m_messageViewer->showsHTML() ? "Hide HTML Contents" : "Show HTML Contents");
        return !m_twoPaneMode;
    }
    if (action == QLatin1String("toggleRemoteImagesShown:")) {
        setTitle(m_messageViewer->loadsRemoteURLs() ? "Hide Remote Images" : "Show Remote Images");
        return !m_twoPaneMode;
    }
    if (action == QLatin1String("toggleHeaderDisplayType:")) {
        const bool all = m_messageViewer->showsAllHeaders();
        setTitle(all ? "Show Default Headers" : "Show All Headers");
        // Only the texts change with the state here; the image stays.
        if (toolbar) setToolbarState(toolbar, all, true, false);
        return !m_twoPaneMode;
    }
    if (action == QLatin1String("toggleContentDisplayType:")) {
        setTitle(m_messageViewer->showsRawSource() ? "Show Original Content" : "Show Raw Source");
        return !m_twoPaneMode;
    }
    if (action == QLatin1String("actualSize:") || action == QLatin1String("zoomIn:")
        || action == QLatin1String("zoomOut:"))
        return !m_twoPaneMode;
    if (action == QLatin1String("setCorrectedCharset:")) {
        const auto message = m_messageViewer->message();
        if (menu && message) {
            try {
                // An item without a represented string is marked while the message has no
                // corrected charset. With "ISO-2022-JP" as the correction, only the item carrying
                // that same string is.
                const QString charset = message->correctedCharset();
                const QString item = menu->representedObject.toString();
                menu->on = (charset.isEmpty() && item.isEmpty()) || charset == item;
            } catch (const ZException &e) {
                // A message can be removed while the viewer still holds it, so that exception is
                // expected and not logged. In either case the mark is cleared and the item's
                // enabled state still follows hasPaneMessage.
                if (!zb::isName(e, ZMessageRemovedException)) ZLog("%@", e.reason());
                menu->on = false;
            }
        }
        return hasPaneMessage;
    }

    // --- Folders and accounts
    if (action == QLatin1String("importMailAppMailbox:") || action == QLatin1String("importUnixMailbox:")) {
        const auto item = m_folderTreeController->selectedItem();
        return item && item->holdsFolders() && !item->isRemote();
    }
    if (action == QLatin1String("exportFolderAsUnixMailbox:") || action == QLatin1String("markAllMessagesAsRead:")
        || action == QLatin1String("deleteDuplicateMessages:")) {
        // One selected row with messages is enough; empty rows beside it do not disable the item.
        for (const auto &item : outline)
            if (item->messageCount() > 0) return true;
        return false;
    }
    if (action == QLatin1String("createNewFolder:")) {
        // The size test must come first: it also keeps first() from being called on an empty list.
        if (outline.size() != 1) return false;
        const auto &node = outline.first();
        return !isOfflineIMAPAccount(node->account()) && node->holdsFolders() && !node->isRemote();
    }
    if (action == QLatin1String("renameFolder:")) {
        if (outline.size() != 1) return false;
        const auto &node = outline.first();
        // The tree never renames an account row.
        return !isOfflineIMAPAccount(node->account()) && !node->isReserved() && !node->isDefaultFolderTreeNode();
    }
    if (action == QLatin1String("deleteFolder:")) {
        QList<ZTreeNode::Ptr> nodes;
        // The cover is computed on base-class pointers, so the rows are copied into a list of that
        // type and cast back one by one below.
        for (const auto &node : outline)
            nodes << node;
        const QList<ZTreeNode::Ptr> cover = ZTreeNode::minimumNodeCoverFromNodes(nodes);
        if (cover.isEmpty()) return false;
        // Every node of the cover must be deletable: one reserved folder, account row or folder of
        // an offline IMAP account disables the whole action.
        for (const ZTreeNode::Ptr &covered : cover) {
            const auto node = std::dynamic_pointer_cast<ZFolderTreeNode>(covered);
            // Account rows stay: the tree deletes folders only.
            if (!node || isOfflineIMAPAccount(node->account()) || node->isReserved() || node->isDefaultFolderTreeNode())
                return false;
        }
        return true;
    }
    if (action == QLatin1String("emptyTrash:")) return !m_folderTreeController->accountsWithTrashToEmpty().isEmpty();
    if (action == QLatin1String("toggleAllAccountsOnline:")) {
        // The selected account is used when it is a mail account; otherwise the default account
        // stands in, so the item can work with nothing selected in the tree.
        auto mail = mailAccountOf(m_folderTreeController->selectedAccount());
        if (!mail) mail = defaultAccount();
        if (mail) {
            setTitle(mail->isOnline() ? "Go Offline" : "Go Online");
            // The tag carries the state to bring about: an online account gives "Go Offline" with
            // tag 0, an offline one "Go Online" with tag 1.
            if (menu) menu->tag = mail->isOnline() ? 0 : 1;
            if (toolbar) ostrel::setMenuItemTag(toolbar, mail->isOnline() ? 0 : 1);
        }
        return bool(mail);
    }
    const auto mailAccounts = m_folderTreeController->selectedMailAccounts();
    if (action == QLatin1String("toggleAccountsOnline:")) {
        if (mailAccounts.isEmpty()) return false;
        // The first account decides for the whole selection: with the first online and the second
        // offline, the title is "Take Accounts Offline" and the tag 0 for both.
        const auto &first = mailAccounts.first();
        const bool online = first->isOnline();
        if (menu) {
            // A single account is named in the title; several share a general one.
            if (mailAccounts.size() == 1)
                menu->title = zFormat(ZLocalizedString("Menu", online ? "Take \"%@\" Offline" : "Take \"%@\" Online"),
                                      first->name());
            else
                menu->title = ZLocalizedString("Menu", online ? "Take Accounts Offline" : "Take Accounts Online");
            menu->tag = online ? 0 : 1;
        }
        if (toolbar) {
            setToolbarState(toolbar, online, true, true);
            ostrel::setMenuItemTag(toolbar, online ? 0 : 1);
        }
        return true;
    }
    if (action == QLatin1String("synchronizeAccounts:")) {
        // Being offline does not matter here: a selected row of an IMAP account enables the item
        // either way.
        for (const auto &item : outline)
            if (const auto account = item->account(); account && account->isIMAPAccount()) return true;
        return false;
    }
    if (action == QLatin1String("editAccount:")) return outline.size() == 1;
    if (action == QLatin1String("updateRemoteFolder:")) {
        ZAccountActions *actions = accountActions();
        // Without installed account actions no account can qualify, so the item is disabled.
        for (const auto &account : mailAccounts)
            if (account->isPOP3Account() && actions && actions->showsRemoteFolderWithAccount(account)) return true;
        return false;
    }
    if (action == QLatin1String("emptyCache:")) {
        for (const auto &item : outline)
            if (const auto account = item->account(); account && account->isIMAPAccount() && item->messageCount() > 0)
                return true;
        return false;
    }
    if (action == QLatin1String("showSubscribePanel:")) {
        const auto item = m_folderTreeController->selectedItem();
        // No selected row, no account and an account of another kind all end as null here, so the
        // one test below covers them.
        const auto imap = item ? std::dynamic_pointer_cast<ZIMAPAccount>(item->account()) : nullptr;
        return !outline.isEmpty() && imap && imap->isOnline();
    }
    if (action == QLatin1String("sendMessage:")) {
        // One account with something waiting in its local queue is enough.
        for (const auto &account : mailAccounts)
            if (queueHoldsMessages(account->localQueueFolder())) return true;
        return false;
    }
    if (action == QLatin1String("receiveMessage:") || action == QLatin1String("sendAndReceiveMessage:"))
        return !mailAccounts.isEmpty();

    // --- Messages
    if (action == QLatin1String("newDocument:")) return bool(defaultAccount());
    if (action == QLatin1String("replyDocument:") || action == QLatin1String("replyToAllDocument:")
        || action == QLatin1String("sendAgain:"))
        return defaultAccount() && row && !row->isDraft() && !row->isTemplate();
    if (action == QLatin1String("forwardDocument:") || action == QLatin1String("forwardMessageAsInline:")
        || action == QLatin1String("forwardMessageAsAttachment:") || action == QLatin1String("redirect:"))
        return defaultAccount() && rows > 0;
    if (action == QLatin1String("addSenderToAddressBook:") || action == QLatin1String("markAsJunk:")
        || action == QLatin1String("markAsNotJunk:") || action == QLatin1String("deleteMessage:")
        || action == QLatin1String("deleteMessageImmediately:"))
        return rows > 0;
    if (action == QLatin1String("showReply:")) return row && row->isAnswered();
    if (action == QLatin1String("toggleMessageSeen:")) {
        // Without a focused row the item is unmarked, has its normal look and is disabled.
        const bool seen = row && row->isSeen();
        setOn(seen);
        if (toolbar) setToolbarState(toolbar, seen, true, true);
        return row != nullptr;
    }
    if (action == QLatin1String("toggleMessageAnswered:")) {
        setOn(row && row->isAnswered());
        return row != nullptr;
    }
    if (action == QLatin1String("toggleMessageForwarded:")) {
        setOn(row && row->isForwarded());
        return row != nullptr;
    }
    if (action == QLatin1String("toggleMessageRedirected:")) {
        setOn(row && row->isRedirected());
        return row != nullptr;
    }
    if (action == QLatin1String("toggleMessageFlagged:")) {
        const bool flagged = row && row->isFlagged();
        setOn(flagged);
        if (toolbar) setToolbarState(toolbar, flagged, true, false);
        return row != nullptr;
    }
    if (action == QLatin1String("toggleMessageJunk:")) {
        const bool junk = row && row->isJunk();
        setOn(junk);
        if (toolbar) setToolbarState(toolbar, junk, true, false);
        return row != nullptr;
    }
    if (action == QLatin1String("recheckJunkStatus:")) {
        const auto junk = ZJunkSortManager::sharedJunkSortManager();
        const auto settings = ZJunkSortProperty::sharedProperty();
        // Needs a selection, an available junk sorter and junk sorting switched on in the
        // settings; the null tests come before each use.
        return rows > 0 && junk && junk->isAvailable() && settings && settings->isJunkSortingEnabled();
    }
    if (action == QLatin1String("setPriority:")) {
        // Shown, never set: the main window has no message of its own.
        if (menu) menu->on = row && menu->tag == row->xPriority();
        return false;
    }
    if (action == QLatin1String("setLabel:")) {
        // Marks the item whose tag equals the focused row's label number: label 3 marks tag 3 and
        // clears the others. Without a focused row none is marked.
        if (menu) menu->on = row && menu->tag == row->labelNumber();
        return row != nullptr;
    }
    // The count test keeps an empty selection from passing as all remote, whatever the list
    // answers for it.
    const bool allRemote = rows > 0 && list.areAllSelectedItemsRemote();
    if (action == QLatin1String("toggleReceptionAndDeletionReservation:")) {
        // The combined item is marked only when both reservations are set: a row reserved for
        // reception alone marks the reception item and not this one.
        if (allRemote) setOn(row && row->isReceptionReservation() && row->isDeletionReservation());
        return allRemote;
    }
    if (action == QLatin1String("toggleReceptionReservation:")) {
        if (allRemote) setOn(row && row->isReceptionReservation());
        return allRemote;
    }
    if (action == QLatin1String("toggleDeletionReservation:")) {
        if (allRemote) setOn(row && row->isDeletionReservation());
        return allRemote;
    }
    if (action == QLatin1String("applyRules:") || action == QLatin1String("applyRule:")) {
        const auto rules = ZRuleManager::sharedRuleManager();
        // Needs at least one rule and a selection that the list reports free of remote items; the
        // count comes after the null test of the manager.
        return rules && rules->numberOfRules() > 0 && rows > 0 && !list.areRemoteItemsSelected();
    }
    if (action == QLatin1String("createRule:") || action == QLatin1String("createFilter:")) return true;
    if (action == QLatin1String("saveAttachments:"))
        return rows > 0 && !list.areTextItemsSelected() && !list.areRemoteItemsSelected();
    if (action == QLatin1String("extractMessages:"))
        return rows > 0 && list.areAllSelectedItemsComposite() && !list.areRemoteItemsSelected();
    if (action == QLatin1String("combinePartialMessages:"))
        return rows > 0 && list.areAllSelectedItemsPartial() && !list.areRemoteItemsSelected();
    // The navigation items of a menu are always enabled: their actions beep
    // when they cannot act. Any other action the window answers is enabled.
    return true;
}
