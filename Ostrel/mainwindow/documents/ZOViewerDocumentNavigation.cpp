// ZOViewerDocument: stepping through the list of a main window that shows
// the message's folder, and which actions are enabled, with the titles,
// check marks, labels and images that show the message's state.
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/core/ZFlagsExtensions.h"
#include "Ostrel/mainwindow/list/ZMessageListWindow.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/preview/ZMDNManager.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/junk/ZJunkSortProperty.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/extensions/ZImageExtensions.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

#include <QAction>
#include <QApplication>
#include <QTimer>

namespace {

// Folders are compared with isEqual, not by address, so another object for the same folder counts
// as shown. A list that has no folders yet, or holds empty entries, simply does not match.
bool listShowsFolder(ZMessageTableController *list, const ZFolder &folder)
{
    const auto folders = list->folders();
    if (!folders)
        return false;
    for (const auto &shown : *folders)
        if (shown && shown->isEqual(folder))
            return true;
    return false;
}

// Answers 0 for a null list and for a list without a table as well as for an empty one. Callers
// rely on this: a count above 0 also proves that the list pointer is not null.
qint64 rowCount(ZMessageTableController *list)
{
    ZTableView *table = list ? list->messageTable() : nullptr;
    return table ? zak::numberOfRows(table) : 0;
}

// The table is keyed by C strings, so the text goes through UTF-8. The temporary byte array lives
// until the call has returned.
QString localized(const char *table, const QString &text)
{
    return ZLocalizedString(table, text.toUtf8().constData());
}

// Tries the plain name first and then the same name with "-symbolic" added, so "reply" falls back
// to "reply-symbolic". If neither exists the icon that comes back is null.
QIcon namedImage(const QString &name)
{
    QIcon image = zak::imageNamed(name, ZBundle::mainBundle());
    if (image.isNull())
        image = zak::imageNamed(name + QStringLiteral("-symbolic"), ZBundle::mainBundle());
    return image;
}

} // namespace

// Finds the list that stepping works on. The list found last is kept as long as it still has a
// view and shows the folder, so repeated steps stay in one window; otherwise the open lists are
// searched again. The answer may be null, and callers have to test for it.
ZMessageTableController *ZOViewerDocument::messageTableController()
{
    if (!_folder) {
        _controller = nullptr;
        return nullptr;
    }
    // A list whose window closed has let go of its view.
    if (_controller && _controller->view() && listShowsFolder(_controller, *_folder))
        return _controller;
    // Cleared before the search, so that a search without a match answers null and not the list
    // that was just rejected.
    _controller = nullptr;
    const QList<ZMessageTableController *> lists = ZMessageListWindow::openLists();
    // Searches from the back: if lists 0 and 2 of three both show the folder, list 2 is taken. The
    // index is signed, so with no open lists it starts at -1 and the loop is skipped.
    for (qsizetype i = lists.size() - 1; i >= 0; --i)
        if (listShowsFolder(lists.at(i), *_folder)) {
            _controller = lists.at(i);
            break;
        }
    return _controller;
}

// Shared body of the next and previous actions, which differ only in the row function they pass.
// It beeps when no list shows the folder or the function finds no row.
void ZOViewerDocument::step(qint64 (ZMessageTableController::*rowFunction)(qint64) const)
{
    ZMessageTableController *list = messageTableController();
    if (!list) {
        QApplication::beep();
        return;
    }
    // The row is looked up anew for each step, because sorting or arriving messages may have moved
    // the message since the last one.
    const qint64 r = list->rowForMessage(_message);
    const qint64 n = (list->*rowFunction)(r);
    if (n < 0) {
        QApplication::beep();
        return;
    }
    // At the end in that direction the row function answers the same row:
    // it is selected again and the viewer keeps its message.
    selectListRow(list, n);
}

void ZOViewerDocument::selectNextMessage(QObject *)
{
    step(&ZMessageTableController::nextMessageRowFromRow);
}

void ZOViewerDocument::selectPreviousMessage(QObject *)
{
    step(&ZMessageTableController::previousMessageRowFromRow);
}

void ZOViewerDocument::selectNextUnreadMessage(QObject *)
{
    step(&ZMessageTableController::nextUnreadMessageRowFromRow);
}

void ZOViewerDocument::selectPreviousUnreadMessage(QObject *)
{
    step(&ZMessageTableController::previousUnreadMessageRowFromRow);
}

void ZOViewerDocument::selectNextFlaggedMessage(QObject *)
{
    step(&ZMessageTableController::nextFlaggedMessageRowFromRow);
}

void ZOViewerDocument::selectPreviousFlaggedMessage(QObject *)
{
    step(&ZMessageTableController::previousFlaggedMessageRowFromRow);
}

void ZOViewerDocument::selectTopMessage(QObject *)
{
    ZMessageTableController *list = messageTableController();
    // A count of 0 covers both a missing list and an empty one, so selectListRow is not reached
    // with a null list.
    if (rowCount(list) == 0) {
        QApplication::beep();
        return;
    }
    selectListRow(list, 0);
}

void ZOViewerDocument::selectBottomMessage(QObject *)
{
    ZMessageTableController *list = messageTableController();
    const qint64 rows = rowCount(list);
    if (rows == 0) {
        QApplication::beep();
        return;
    }
    // Rows count from 0, so in a list of 12 rows the bottom one is 11.
    selectListRow(list, rows - 1);
}

// One key reads through the folder: it scrolls by a page while scrollByPages reports success, then
// moves to the next unread message, and closes the window when there is none. The close is queued
// with this document as its context, so it is dropped if the document is destroyed first.
void ZOViewerDocument::read(QObject *)
{
    if (scrollByPages(1))
        return;
    if (ZMessageTableController *list = messageTableController()) {
        const qint64 r = list->rowForMessage(_message);
        const qint64 n = list->nextUnreadMessageRowFromRow(r);
        // Answering the same row means there is no further unread message. With r = 7, an answer
        // of 9 is selected, while 7 or a negative number falls through to closing. Without the
        // comparison the same message would be selected again and the window would not close.
        if (n >= 0 && n != r) {
            selectListRow(list, n);
            return;
        }
    }
    // Nothing more to read: the window goes, after this key press.
    QTimer::singleShot(0, this, [this] { close(); });
}

// --- Validation

void ZOViewerDocument::setToolbarState(QAction *item, bool alternate, bool withImage)
{
    // The texts and images come from the toolbar controller's definitions, so without a controller
    // the item keeps its present look.
    if (!item || !m_toolbarController)
        return;
    const QVariantMap definition = m_toolbarController->definitionWithIdentifier(item->objectName());
    // The prefix picks the set of keys: "alternate title" for the alternate state, "title" for the
    // normal one, and likewise for help and image. A missing key gives an empty string, which the
    // tests below take as leaving that part alone.
    const QString prefix = alternate ? QStringLiteral("alternate ") : QString();
    const QString title = definition.value(prefix + QStringLiteral("title")).toString();
    const QString help = definition.value(prefix + QStringLiteral("help")).toString();
    // Labels and tool tips change with the state; images where the
    // definition gives one for it.
    if (!withImage) {
        if (!title.isEmpty()) {
            item->setText(localized("Toolbar", title));
            // Once an icon text is set explicitly, QAction no longer derives it from the text, so
            // both have to be changed together.
            item->setIconText(localized("Toolbar", title));
        }
        if (!help.isEmpty())
            item->setToolTip(localized("Toolbar", help));
    }
    // Reached in both modes: withImage only skips the texts above.
    const QString image = definition.value(prefix + QStringLiteral("image")).toString();
    // The name of the current image is kept as a property of the item, so validating again in the
    // same state does not load the icon anew.
    if (!image.isEmpty() && item->property("zImageName").toString() != image) {
        item->setProperty("zImageName", image);
        item->setIcon(namedImage(image));
    }
}

// Judges the actions that depend on the list here and hands the rest to validateAction. Besides
// answering whether the item is enabled, it may change the item's look.
bool ZOViewerDocument::validateToolbarItem(QAction *item)
{
    if (!item)
        return false;
    const QString action = item->property("zAction").toString();
    // A list in descending order gets the alternate image. The list must not be null, so each
    // branch returns first when there is none.
    const auto imageByOrder = [this, item](ZMessageTableController *list) {
        setToolbarState(item, list->isDescending(), true);
    };
    if (action == QLatin1String("selectTopMessage:") || action == QLatin1String("selectBottomMessage:"))
        return rowCount(messageTableController()) > 0;
    if (action == QLatin1String("selectNextMessage:") || action == QLatin1String("selectPreviousMessage:")) {
        ZMessageTableController *list = messageTableController();
        if (!list) return false;
        imageByOrder(list);
        // Enabled whenever the list has rows, even at its end, where a step selects the same row
        // again.
        return rowCount(list) > 0;
    }
    if (action == QLatin1String("selectNextUnreadMessage:") || action == QLatin1String("selectPreviousUnreadMessage:")) {
        ZMessageTableController *list = messageTableController();
        if (!list) return false;
        imageByOrder(list);
        // The count is for the list as a whole, not for the direction of the step, so the item can
        // be enabled with nothing unread that way.
        return list->unreadMessageCount() != 0;
    }
    if (action == QLatin1String("selectNextFlaggedMessage:") || action == QLatin1String("selectPreviousFlaggedMessage:")) {
        ZMessageTableController *list = messageTableController();
        if (!list) return false;
        imageByOrder(list);
        return list->flaggedMessageCount() != 0;
    }
    static const QStringList always = {
        QStringLiteral("read:"), QStringLiteral("scrollMessageViewerPageDown:"),
        QStringLiteral("scrollMessageViewerPageUp:"), QStringLiteral("scrollMessageViewerLineDown:"),
        QStringLiteral("scrollMessageViewerLineUp:")};
    if (always.contains(action))
        return true;
    return validateAction(action, nullptr, item);
}

// Menus go straight to validateAction, which does not know the stepping actions. They reach its
// last line and stay enabled; step beeps if there is nowhere to go.
bool ZOViewerDocument::validateMenuItem(ZMenuItem &item)
{
    return validateAction(item.action, &item, nullptr);
}

// Returns whether the action is enabled and, on the way, updates the item that asked. Menu items
// come with a null toolbar and toolbar items with a null menu, so each must be tested before use.
bool ZOViewerDocument::validateAction(const QString &action, ZMenuItem *menu, QAction *toolbar)
{
    // An empty value means the flags are not known, which differs from 0, where they are known and
    // none is set.
    const std::optional<quint32> flags = systemFlags();
    const bool hasMessage = bool(_message);
    // All bits of the mask must be set: flags 5 contain 4, since 5 & 4 is 4, but not 2. Unknown
    // flags answer false.
    const auto flagSet = [&](quint32 bit) { return flags && (*flags & bit) == bit; };
    const auto setOn = [menu](bool on) {
        if (menu) menu->on = on;
    };
    const auto setTitle = [menu](const char *title) {
        if (menu) menu->title = ZLocalizedString("Menu", title);
    };
    const auto defaultAccount = [] {
        const auto manager = ZAccountManager::sharedAccountManager();
        return manager ? manager->defaultMailAccount() : nullptr;
    };
    // The content type of the message; a removed message disables.
    const auto contentType = [this]() -> std::optional<std::shared_ptr<ZContentType>> {
        // An empty optional means there is no message to ask, while a null pointer inside it means
        // there is no type. Callers test both.
        if (!_message) return std::nullopt;
        try {
            return _message->contentType();
        } catch (const ZException &e) {
            if (zb::isName(e, ZMessageRemovedException)) return std::nullopt;
            throw;
        }
    };

    if (action == QLatin1String("saveDocument:"))
        return false;
    if (action == QLatin1String("saveDocumentAs:") || action == QLatin1String("runPageLayout:")
        || action == QLatin1String("printDocument:"))
        return hasMessage;
    if (action == QLatin1String("toggleWordWrap:")) {
        setOn(false);
        return false;
    }
    // The check mark only displays whether the message carries a receipt request; the item itself
    // stays disabled.
    if (action == QLatin1String("toggleRequestingMDN:")) {
        setOn(ZMDNManager::carriesReceiptRequest(_message));
        return false;
    }
    if (action == QLatin1String("toggleImageContentsShown:")) {
        // The title names what choosing the item will do, so it is the opposite of the current
        // state.
        setTitle(m_pane->showsImageContents() ? "Hide Image Contents" : "Show Image Contents");
        return true;
    }
    if (action == QLatin1String("toggleHTMLContentsShown:")) {
        setTitle(m_pane->showsHTML() ? "Hide HTML Contents" : "Show HTML Contents");
        return true;
    }
    if (action == QLatin1String("toggleRemoteImagesShown:")) {
        setTitle(m_pane->loadsRemoteURLs() ? "Hide Remote Images" : "Show Remote Images");
        return true;
    }
    if (action == QLatin1String("actualSize:") || action == QLatin1String("zoomIn:")
        || action == QLatin1String("zoomOut:") || action == QLatin1String("createRule:")
        || action == QLatin1String("createFilter:"))
        return true;
    if (action == QLatin1String("showReply:"))
        return flagSet(ZFlags::Answered);
    if (action == QLatin1String("setCorrectedCharset:")) {
        if (menu && _message) {
            try {
                const QString charset = _message->correctedCharset();
                const QString item = menu->representedObject.toString();
                // A message with the corrected charset "utf-8" checks the item that represents
                // "utf-8"; one without a correction checks the item whose represented object is
                // empty.
                menu->on = (charset.isEmpty() && item.isEmpty()) || charset == item;
            } catch (const ZException &e) {
                // Other failures are logged and the mark is cleared, while the priority and label
                // branches below throw them on.
                if (!zb::isName(e, ZMessageRemovedException))
                    ZLog("%@", e.reason());
                menu->on = false;
            }
        }
        return hasMessage;
    }
    if (action == QLatin1String("toggleAllAccountsOnline:")) {
        auto mail = account();
        // The message's own account decides, and the default account stands in when there is none.
        // Title and tag change together: an online account gives "Go Offline" with tag 0, an
        // offline one "Go Online" with tag 1.
        if (!mail) mail = defaultAccount();
        if (menu && mail) {
            menu->title = ZLocalizedString("Menu", mail->isOnline() ? "Go Offline" : "Go Online");
            menu->tag = mail->isOnline() ? 0 : 1;
        }
        return bool(mail);
    }
    if (action == QLatin1String("toggleAccountsOnline:")) {
        const auto mail = account();
        if (menu) {
            // There is no default account to fall back on here: the item gets a general title and
            // is disabled.
            if (!mail) {
                menu->title = ZLocalizedString("Menu", "Take Accounts Online");
                menu->tag = 1;
            } else {
                const char *format = mail->isOnline() ? "Take \"%@\" Offline" : "Take \"%@\" Online";
                // The name is inserted after the lookup, so that the key stays the same for every
                // account.
                menu->title = zFormat(ZLocalizedString("Menu", format), mail->name());
                menu->tag = mail->isOnline() ? 0 : 1;
            }
        }
        return bool(mail);
    }
    if (action == QLatin1String("newDocument:"))
        return bool(defaultAccount());
    if (action == QLatin1String("replyDocument:") || action == QLatin1String("replyToAllDocument:")
        || action == QLatin1String("sendAgain:")) {
        // Unknown flags must be refused first, because flagSet would answer false for Draft and
        // the next line could then enable the reply.
        if (!defaultAccount() || !flags) return false;
        return !flagSet(ZFlags::Draft) && !hasUserFlag(QStringLiteral("Template"));
    }
    if (action == QLatin1String("forwardDocument:") || action == QLatin1String("forwardMessageAsInline:")
        || action == QLatin1String("forwardMessageAsAttachment:") || action == QLatin1String("redirect:"))
        return defaultAccount() && hasMessage;
    if (action == QLatin1String("addSenderToAddressBook:") || action == QLatin1String("markAsJunk:")
        || action == QLatin1String("markAsNotJunk:"))
        return hasMessage;
    if (action == QLatin1String("toggleHeaderDisplayType:")) {
        const bool all = m_pane->showsAllHeaders();
        setTitle(all ? "Show Default Headers" : "Show All Headers");
        if (toolbar) setToolbarState(toolbar, all, false);
        return hasMessage;
    }
    if (action == QLatin1String("toggleContentDisplayType:")) {
        setTitle(m_pane->showsRawSource() ? "Show Original Content" : "Show Raw Source");
        return hasMessage;
    }
    if (action == QLatin1String("toggleMessageSeen:")) {
        setOn(flagSet(ZFlags::Seen));
        if (toolbar) setToolbarState(toolbar, flagSet(ZFlags::Seen), false);
        // Known flags are enough, even if they are 0, so that an unset mark can be set.
        return flags.has_value();
    }
    if (action == QLatin1String("toggleMessageAnswered:")) {
        setOn(flagSet(ZFlags::Answered));
        return flags.has_value();
    }
    if (action == QLatin1String("toggleMessageForwarded:") || action == QLatin1String("toggleMessageRedirected:")) {
        // These two states are user flags found by name, not bits of the system flags.
        setOn(hasUserFlag(action == QLatin1String("toggleMessageForwarded:") ? QStringLiteral("Forwarded")
                                                                             : QStringLiteral("Redirected")));
        return flags.has_value();
    }
    if (action == QLatin1String("toggleMessageJunk:")) {
        const bool junk = hasUserFlag(QStringLiteral("Junk"));
        setOn(junk);
        if (toolbar) setToolbarState(toolbar, junk, false);
        return flags.has_value();
    }
    if (action == QLatin1String("toggleMessageFlagged:")) {
        setOn(flagSet(ZFlags::Flagged));
        if (toolbar) setToolbarState(toolbar, flagSet(ZFlags::Flagged), false);
        return flags.has_value();
    }
    if (action == QLatin1String("recheckJunkStatus:")) {
        const auto junk = ZJunkSortManager::sharedJunkSortManager();
        const auto settings = ZJunkSortProperty::sharedProperty();
        // The order matters: each pointer is tested before it is used.
        return hasMessage && junk && junk->isAvailable() && settings && settings->isJunkSortingEnabled();
    }
    if (action == QLatin1String("setPriority:")) {
        if (menu && _message) {
            try {
                qint64 priority = _message->xPriority();
                // Values outside 1 to 5 count as 3, so a message with 0 or 7 checks the item with
                // tag 3. The item only displays the priority and stays disabled.
                if (priority < 1 || priority > 5) priority = 3;
                menu->on = menu->tag == priority;
            } catch (const ZException &e) {
                if (!zb::isName(e, ZMessageRemovedException)) throw;
            }
        }
        return false;
    }
    if (action == QLatin1String("setLabel:")) {
        if (menu && _message && flags) {
            try {
                const auto messageFlags = _message->flags();
                // Checks the one item whose tag equals the label number worked out from the
                // message's flags.
                menu->on = menu->tag == ostrel::labelNumber(messageFlags.get());
            } catch (const ZException &e) {
                if (!zb::isName(e, ZMessageRemovedException)) throw;
            }
        }
        return flags.has_value();
    }
    if (action == QLatin1String("deleteMessage:") || action == QLatin1String("deleteMessageImmediately:"))
        return hasMessage && _folder;
    if (action == QLatin1String("toggleReceptionAndDeletionReservation:")) {
        // Checked only when both reservations are set; with just one, only that one's own item is
        // checked.
        setOn(hasUserFlag(QStringLiteral("ReceptionReservation")) && hasUserFlag(QStringLiteral("DeletionReservation")));
        return isFolderRemote();
    }
    if (action == QLatin1String("toggleReceptionReservation:") || action == QLatin1String("toggleDeletionReservation:")) {
        setOn(hasUserFlag(action == QLatin1String("toggleReceptionReservation:") ? QStringLiteral("ReceptionReservation")
                                                                                : QStringLiteral("DeletionReservation")));
        return isFolderRemote();
    }
    if (action == QLatin1String("applyRules:") || action == QLatin1String("applyRule:")) {
        const auto rules = ZRuleManager::sharedRuleManager();
        return rules && rules->numberOfRules() > 0 && !isFolderRemote();
    }
    if (action == QLatin1String("saveAttachments:")) {
        // Tested first, so the content type is not asked for in a remote folder.
        if (isFolderRemote()) return false;
        const auto type = contentType();
        // Judged by the top level type alone: multipart/mixed enables the item and text/plain does
        // not.
        return type && *type && !(*type)->isMediaType(ZMediaTypeText);
    }
    if (action == QLatin1String("extractMessages:")) {
        if (isFolderRemote()) return false;
        const auto type = contentType();
        // Only containers qualify, such as multipart/digest or message/rfc822. An image/png
        // message can save attachments but has no messages to extract.
        return type && *type && ((*type)->isMediaType(ZMediaTypeMultipart) || (*type)->isMediaType(ZMediaTypeMessage));
    }
    // Any other: answered here, so enabled.
    return true;
}
