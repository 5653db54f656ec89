// ZMainWindowController: the actions on messages, folders and accounts.
// Each turns the current selection into a command posted as a job; its
// outcome comes back through the folders' and stores' notifications. The
// actions that ask (a question, a panel) check their guard at once and do
// their work on the next pass of the main loop, checking it again there:
// the selection may have changed meanwhile.
#include "Ostrel/mainwindow/window/ZMainWindowController.h"

#include "Ostrel/accountcommands/imap/ZIMAPEmptyCacheCommand.h"
#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/app/ZPrintSettings.h"
#include "Ostrel/app/ZProgressPanel.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/folder/ZFolderMessageCommands.h"
#include "Ostrel/commands/manual/ZFindReplyCommand.h"
#include "Ostrel/commands/manual/ZManualRuleCommand.h"
#include "Ostrel/commands/message/ZMessageStatusCommands.h"
#include "Ostrel/commands/message/ZMessageTransferCommands.h"
#include "Ostrel/commands/surgery/ZMessageSurgeryCommands.h"
#include "Ostrel/commands/transfer/ZMboxTransferCommands.h"
#include "Ostrel/commands/transfer/ZOMailImportCommand.h"
#include "Ostrel/composer/ZComposerDocuments.h"
#include "Ostrel/composer/ZRedirectPanel.h"
#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/panels/ZIMAPSubscribePanel.h"
#include "Ostrel/mainwindow/panels/ZImportOptionManager.h"
#include "Ostrel/mainwindow/panels/ZImportPanel.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderSelector.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/viewer/view/ZOMessageView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/extensions/ZWindowExtensions.h"
#include "ZAppKit/preferences/ZPreferencePane.h"
#include "ZAppKit/preferences/ZPreferencesController.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QLayout>
#include <QMimeData>
#include <QPageSetupDialog>
#include <QPrintDialog>
#include <QPrinter>
#include <QPointer>
#include <QTimer>

namespace {

// Kept as user flag text, since toggleFocusedFlag takes a system flag number or a user flag name,
// and this mark goes the second way, with 0 as the system flag.
const QString forwardedUserFlag = QStringLiteral("Forwarded");
// The same text serves toggleMessageRedirected and _redirect, so the mark set after a redirect is
// the one the toggle finds and takes off again. Changing it in one place only would part the two.
const QString redirectedUserFlag = QStringLiteral("Redirected");

// One pointer shared by all the windows, null until setAccountActions is called. It is not owned
// here: whoever sets it must keep the object alive, or set null before destroying it.
ZAccountActions *s_accountActions = nullptr;

// Returns void so that a guard can beep and leave in one statement, "return refuseAction();". Some
// guards leave with a plain return instead, and those end without a sound.
void refuseAction()
{
    QApplication::beep();
}

// Goes by the exception's name. Callers swallow this one case, a message that went away while it
// was being worked on, and let other exceptions through.
bool wasRemoved(const ZException &e)
{
    return zb::isName(e, ZMessageRemovedException);
}

// Whether the message still is in its folder: a removed one raises on its
// flags.
bool stillInFolder(const std::shared_ptr<ZMessage> &message)
{
    // A null message counts as removed, so the lists filtered through here hold no null entries.
    if (!message) return false;
    try {
        // Called only for the exception it may raise; the flags themselves are not used.
        message->flags();
        return true;
    } catch (const ZException &e) {
        if (wasRemoved(e)) return false;
        // Other failures say nothing about removal, so they go up to the caller instead of passing
        // for a missing message.
        throw;
    }
}

// Replaces what the quote pasteboard held, so that a reply to a message without a body does not
// pick up the quote of an earlier one.
void putEmptyQuote()
{
    auto *empty = new QMimeData;
    empty->setText(QString());
    ostrel::ZQuotePasteboard::quotePasteboard().setContents(empty);
}

} // namespace

void ZMainWindowController::setAccountActions(ZAccountActions *actions)
{
    s_accountActions = actions;
}

ZAccountActions *ZMainWindowController::accountActions()
{
    return s_accountActions;
}

// --- The selections

bool ZMainWindowController::hasDefaultAccount() const
{
    const auto manager = ZAccountManager::sharedAccountManager();
    return manager && manager->defaultMailAccount();
}

// Counts rows, not live messages: a row whose message has just been removed still counts. A guard
// built on this can therefore pass while selectedMessages() is already empty, which is why the
// deferred steps look at the messages too. Without a table or a selection model the count is 0.
qsizetype ZMainWindowController::selectedRowCount() const
{
    ZTableView *table = m_messageTableController->messageTable();
    return table && table->selectionModel() ? table->selectionModel()->selectedRows().size() : 0;
}

// The row count is asked first, so a current item left over without a selection is not taken for a
// focused row. The caller does not own the node; fetch it anew after a panel or a pass of the main
// loop rather than keeping the pointer.
ZMessageTreeNode *ZMainWindowController::focusedRow() const
{
    return selectedRowCount() > 0 ? m_messageTableController->selectedItem().get() : nullptr;
}

// A snapshot of the selection without the messages that were removed from their folders: with
// three rows selected and one message gone, two come back. The result may be empty although rows
// are selected, so callers test it before they post a command, and take it again after a modal
// panel.
QList<std::shared_ptr<ZMessage>> ZMainWindowController::selectedMessages() const
{
    QList<std::shared_ptr<ZMessage>> live;
    // No selection at all gives an empty list here. The list comes back by value, so it outlives
    // the optional it was taken from for the whole loop.
    for (const auto &message : m_messageTableController->selectedMessages().value_or(ZMessageList()))
        if (stillInFolder(message)) live << message;
    return live;
}

// Sends the folders shown in the list through folderWithFolder and hands out those results instead
// of the list's own objects. Null folders and those for which nothing comes back are left out, so
// the result can be shorter than the list's and its positions do not match it.
QList<std::shared_ptr<ZFolder>> ZMainWindowController::listFolders() const
{
    ZFolderList folders;
    for (const auto &folder : m_messageTableController->folders().value_or(ZFolderList()))
        if (folder)
            if (auto fresh = ZFolder::folderWithFolder(*folder)) folders << fresh;
    return folders;
}

// The folders selected in the tree, less the rows with nothing to work on: of rows with 0, 12 and
// 3 messages, the first is dropped. Rows without a folder are dropped as well, so an empty result
// may also mean that only empty or folderless rows are selected.
QList<std::shared_ptr<ZFolder>> ZMainWindowController::outlineFoldersWithMessages() const
{
    ZFolderList folders;
    for (const auto &item : m_folderTreeController->selectedItems()) {
        if (item->messageCount() <= 0) continue;
        if (const auto folder = item->folder())
            if (auto fresh = ZFolder::folderWithFolder(*folder)) folders << fresh;
    }
    return folders;
}

// The common way from an action to a job. The title does double duty: it is the key looked up in
// the "Command" string table, and it names the failed action in the log when there is no
// controller. The result says whether the job was accepted, not whether the command succeeded.
bool ZMainWindowController::postCommand(const std::shared_ptr<ZCommand> &command, const char *title,
                                        bool showProgress)
{
    ZAppController *controller = ostrel::appController();
    if (!controller) {
        ZLog("%@: no application controller to post to", QString::fromLatin1(title));
        return false;
    }
    const bool posted = controller->postJob(ZCommand::jobWithCommand(command), ZLocalizedString("Command", title));
    // Shown only for a job that was taken; otherwise the progress panel would come up with nothing
    // of this action in it.
    if (posted && showProgress) ZProgressPanel::sharedProgressPanel()->show(ZProgressPanel::Placement::Front);
    return posted;
}

// --- File and transfer

void ZMainWindowController::saveDocumentAs(QObject *)
{
    // In two-pane mode the viewer does not count, whatever message it still holds, so the mode is
    // tested together with the message. printDocument and setCorrectedCharset follow the same
    // rule.
    if (m_twoPaneMode || !m_messageViewer->message()) return refuseAction();
    m_messageViewer->runSavePanel(this);
}

void ZMainWindowController::runPageLayout(QObject *)
{
    // This printer prints nothing: it carries the stored layout into the dialog and the chosen one
    // out again.
    QPrinter printer;
    printer.setPageLayout(ostrel::printInfo().layout);
    QPageSetupDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // Read again after the dialog, with just the layout replaced, so the other print settings keep
    // their current values.
    ZPrintInfo info = ostrel::printInfo();
    info.layout = printer.pageLayout();
    ostrel::setPrintInfo(info);
}

void ZMainWindowController::printDocument(QObject *)
{
    if (m_twoPaneMode || !m_messageViewer->message()) return refuseAction();
    QPrinter printer;
    // Starts from the layout stored by runPageLayout. What the user changes in the print dialog
    // holds for this printer object only and is not stored back.
    printer.setPageLayout(ostrel::printInfo().layout);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    // The name and creator belong to the print job, so they must be set before printMessage starts
    // painting on the printer.
    printer.setDocName(m_messageViewer->displayName());
    printer.setCreator(QCoreApplication::applicationName());
    if (!m_messageView->printMessage(&printer))
        ZLog("%@: %@", QStringLiteral("-[ZMainWindowController printDocument:]"),
             QStringLiteral("the message did not print"));
}

void ZMainWindowController::importMailAppMailbox(QObject *)
{
    const auto item = m_folderTreeController->selectedItem();
    // The import needs a local row that can hold folders. The row is taken once, before the panel
    // opens: the messages go to that one even if the tree's selection changes while the panel is
    // up.
    if (!item || !item->holdsFolders() || item->isRemote()) return refuseAction();
    ZImportPanel panel(this);
    if (!panel.runModal()) return;
    // Start values for getFlags, which writes its answer through the two pointers: no flags, and
    // adding them.
    std::shared_ptr<ZFlags> flags;
    bool add = true;
    panel.getFlags(&flags, &add);
    if (postCommand(std::make_shared<ZOMailImportCommand>(panel.filenames(), panel.directory(), item->folder(), flags, add),
                    "Importing messages..."))
        ZProgressPanel::sharedProgressPanel()->show(ZProgressPanel::Placement::Front);
}

void ZMainWindowController::importUnixMailbox(QObject *)
{
    const auto item = m_folderTreeController->selectedItem();
    if (!item || !item->holdsFolders() || item->isRemote()) return refuseAction();
    QFileDialog panel(this, ZLocalizedString("Localizable", "Import"));
    panel.setObjectName(QStringLiteral("ImportPanel"));
    // The accessory view below is put into the dialog's own Qt layout, and a native file dialog
    // would not show it. The option comes before the other settings because Qt expects the kind of
    // dialog to be settled first.
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setFileMode(QFileDialog::ExistingFiles);
    panel.setLabelText(QFileDialog::Accept, ZLocalizedString("Localizable", "Import"));
    QWidget *accessory = nullptr;
    QComboBox *popUp = nullptr;
    const ZImportOptionManager &options = ZImportOptionManager::sharedInstance();
    options.getAccessoryView(&accessory, &popUp);
    // Adding the widget to the layout makes the panel its parent, so the panel deletes it when
    // this method returns. The options are therefore read from the pop-up further down, while the
    // panel still exists.
    if (accessory && panel.layout()) panel.layout()->addWidget(accessory);
    if (panel.exec() != QDialog::Accepted) return;
    QStringList paths;
    for (const QString &path : panel.selectedFiles())
        if (!path.isEmpty()) paths << path;
    // An accepted panel may still leave no usable path; no command is posted for an empty list.
    if (paths.isEmpty()) return;
    std::shared_ptr<ZFlags> flags;
    bool add = true;
    options.getFlags(&flags, &add, popUp);
    postCommand(std::make_shared<ZMessageImportCommand>(paths, item->folder(), flags, add), "Importing messages...",
                true);
}

// Runs a modal folder panel and returns the chosen path. An empty string means that the user
// cancelled, and callers must test for it. Since the main loop runs meanwhile, anything taken from
// the selection before this call has to be taken again after it.
QString ZMainWindowController::chooseDirectory()
{
    QFileDialog panel(this, ZLocalizedString("SavePanel", "Save"));
    panel.setObjectName(QStringLiteral("ChooseDirectoryPanel"));
    panel.setOption(QFileDialog::DontUseNativeDialog, true);
    panel.setFileMode(QFileDialog::Directory);
    panel.setOption(QFileDialog::ShowDirsOnly, true);
    zak::ZAK_setCanCreateDirectories(&panel, true);
    panel.setLabelText(QFileDialog::Accept, ZLocalizedString("SavePanel", "Save"));
    if (panel.exec() != QDialog::Accepted) return {};
    const QStringList chosen = panel.selectedFiles();
    // Accepting without picking an entry means the folder the panel is showing.
    return chosen.isEmpty() ? panel.directory().absolutePath() : chosen.first();
}

void ZMainWindowController::exportFolderAsUnixMailbox(QObject *)
{
    // Tested first so that the panel does not open when there is nothing to export. This result is
    // not kept; the folders for the command are read after the panel.
    if (outlineFoldersWithMessages().isEmpty()) return;
    const QString directory = chooseDirectory();
    // The folders again: the selection may have changed while the panel ran.
    const ZFolderList folders = outlineFoldersWithMessages();
    // Covers both ways to end here: the panel was cancelled, or the selection became empty while
    // it was open.
    if (directory.isEmpty() || folders.isEmpty()) return;
    postCommand(std::make_shared<ZMessageExportCommand>(folders, directory), "Exporting messages...", true);
}

void ZMainWindowController::saveAttachments(QObject *)
{
    if (selectedMessages().isEmpty()) return refuseAction();
    const QString directory = chooseDirectory();
    // Read after the panel, so a message removed while the user was choosing a folder is not
    // handed to the command.
    const ZMessageList messages = selectedMessages();
    if (directory.isEmpty() || messages.isEmpty()) return;
    // The command keeps the cleaned, numbered names and overwrites nothing.
    postCommand(std::make_shared<ZAttachmentSaveCommand>(messages, listFolders(), directory), "Saving attachments...");
}

// --- Accounts

void ZMainWindowController::toggleAllAccountsOnline(QObject *sender)
{
    // The cast gives null for a null sender and for one that is not a menu item; the tag then
    // counts as 0.
    const auto *item = qobject_cast<QAction *>(sender);
    if (s_accountActions) s_accountActions->toggleAllAccountsOnline(item ? ostrel::menuItemTag(item) : 0);
}

void ZMainWindowController::toggleAccountsOnline(QObject *sender)
{
    const auto accounts = m_folderTreeController->selectedMailAccounts();
    if (accounts.isEmpty()) return;
    const auto *item = qobject_cast<QAction *>(sender);
    // The menu item's tag carries the direction: 1 goes online, any other tag, or a sender that is
    // no menu item, goes offline. It is a fixed target for all the accounts, not a flip of each
    // one's state.
    const bool online = item && ostrel::menuItemTag(item) == 1;
    bool changed = false;
    for (const auto &account : accounts) {
        // Accounts already in the wanted state are not touched. With tag 1 and three accounts of
        // which two are online, setOnline runs for the third alone.
        if (account->isOnline() == online) continue;
        account->setOnline(online);
        changed = changed || account->isModified();
    }
    // One save for the whole selection, and none when no account reports a change.
    if (changed)
        if (const auto manager = ZAccountManager::sharedAccountManager()) manager->saveChanges();
}

// Runs the work for one account after the other and settles the offline ones first by asking the
// user about each. An empty list asks nothing and saves nothing. The work runs before the accounts
// are saved, so it must not count on the new online state being stored yet.
void ZMainWindowController::forEachTakenAccount(const QList<std::shared_ptr<ZMailAccount>> &accounts,
                                                const std::function<void(const std::shared_ptr<ZMailAccount> &)> &work)
{
    // The accounts are saved once, after the last one.
    bool changed = false;
    for (const auto &account : accounts) {
        if (!account->isOnline()) {
            const ZAccountActions::OfflineChoice choice = ZAccountActions::askAboutOfflineAccount(*account);
            // Skips this account alone; the loop goes on with the next one.
            if (choice == ZAccountActions::OfflineChoice::Ignore) continue;
            if (choice == ZAccountActions::OfflineChoice::Online) {
                account->setOnline(true);
                changed = changed || account->isModified();
            }
        }
        // Reached by accounts that were online, by those just switched online, and by those for
        // which the user chose neither to ignore them nor to go online. The work must therefore
        // cope with an account that is still offline.
        work(account);
    }
    if (changed)
        if (const auto manager = ZAccountManager::sharedAccountManager()) manager->saveChanges();
}

void ZMainWindowController::synchronizeAccounts(QObject *)
{
    // One IMAP account in the selection is enough. In a mixed selection the others are passed over
    // later, when _synchronizeAccounts builds its own list.
    bool some = false;
    for (const auto &account : m_folderTreeController->selectedMailAccounts())
        some = some || account->isIMAPAccount();
    if (!some) return refuseAction();
    // Passing the window as context makes Qt drop the call if the window is destroyed before the
    // timer fires. A window that was closed but still exists is caught by the m_closed test in the
    // deferred method. The other deferred actions rely on the same pair.
    QTimer::singleShot(0, this, [this] { _synchronizeAccounts(); });
}

void ZMainWindowController::_synchronizeAccounts()
{
    // The work below uses the shared pointer without testing it again, so it must be known to be
    // set before the loop starts.
    if (m_closed || !s_accountActions) return;
    QList<std::shared_ptr<ZMailAccount>> imap;
    for (const auto &account : m_folderTreeController->selectedMailAccounts())
        if (account->isIMAPAccount()) imap << account;
    forEachTakenAccount(imap, [](const auto &account) { s_accountActions->synchronizeAccount(account); });
}

void ZMainWindowController::sendMessage(QObject *)
{
    // No guard at this point: with no account selected, the deferred step walks an empty list and
    // nothing happens, without a beep.
    QTimer::singleShot(0, this, [this] { _sendMessage(); });
}

void ZMainWindowController::_sendMessage()
{
    if (m_closed || !s_accountActions) return;
    forEachTakenAccount(m_folderTreeController->selectedMailAccounts(),
                        [](const auto &account) { s_accountActions->sendQueuedMessagesWithAccount(account); });
}

void ZMainWindowController::receiveMessage(QObject *)
{
    QTimer::singleShot(0, this, [this] { _receiveMessage(); });
}

void ZMainWindowController::_receiveMessage()
{
    if (m_closed || !s_accountActions) return;
    forEachTakenAccount(m_folderTreeController->selectedMailAccounts(),
                        [](const auto &account) { s_accountActions->receiveMessagesWithAccount(account); });
}

void ZMainWindowController::sendAndReceiveMessage(QObject *)
{
    QTimer::singleShot(0, this, [this] { _sendAndReceiveMessage(); });
}

void ZMainWindowController::_sendAndReceiveMessage()
{
    if (m_closed || !s_accountActions) return;
    // Both steps sit in one piece of work, so an offline account is asked about once and not once
    // for sending and again for receiving. For each account the send is requested before the
    // receive.
    forEachTakenAccount(m_folderTreeController->selectedMailAccounts(), [](const auto &account) {
        s_accountActions->sendQueuedMessagesWithAccount(account);
        s_accountActions->receiveMessagesWithAccount(account);
    });
}

void ZMainWindowController::updateRemoteFolder(QObject *)
{
    // Unlike the guard in synchronizeAccounts, this one needs the account actions themselves to
    // tell which POP3 accounts show a remote folder. While none are set, the action is refused
    // with a beep.
    bool some = false;
    for (const auto &account : m_folderTreeController->selectedMailAccounts())
        some = some || (account->isPOP3Account() && s_accountActions && s_accountActions->showsRemoteFolderWithAccount(account));
    if (!some) return refuseAction();
    QTimer::singleShot(0, this, [this] { _updateRemoteFolder(); });
}

void ZMainWindowController::_updateRemoteFolder()
{
    if (m_closed || !s_accountActions) return;
    QList<std::shared_ptr<ZMailAccount>> pop;
    // The whole condition is applied again, because both the selection and the remote folder
    // setting may differ from what the guard saw.
    for (const auto &account : m_folderTreeController->selectedMailAccounts())
        if (account->isPOP3Account() && s_accountActions->showsRemoteFolderWithAccount(account)) pop << account;
    forEachTakenAccount(pop, [](const auto &account) { s_accountActions->updateRemoteFolderWithAccount(account); });
}

// --- Folders

void ZMainWindowController::markAllMessagesAsRead(QObject *)
{
    // Only folders with messages come back, so a selection of empty folders ends here without a
    // job and without a beep.
    const ZFolderList folders = outlineFoldersWithMessages();
    if (folders.isEmpty()) return;
    postCommand(std::make_shared<ZFolderChangeFlagsCommand>(folders, ZFlags::flagsWithSystemFlags(ZFlags::Seen), true),
                "Updating message status...");
}

void ZMainWindowController::deleteDuplicateMessages(QObject *)
{
    const ZFolderList folders = outlineFoldersWithMessages();
    // One job for each folder, unlike markAllMessagesAsRead, which puts all folders into one
    // command: three folders give three jobs. If one is not accepted, the loop still tries the
    // rest.
    for (const auto &folder : folders)
        postCommand(std::make_shared<ZDeleteDuplicatesCommand>(folder), "Deleting duplicate messages...", true);
}

namespace {

// The IMAP account of a tree row that has messages; null otherwise.
std::shared_ptr<ZIMAPAccount> IMAPAccountWithMessages(ZFolderTreeNode &item)
{
    // The cast gives null both for a row without an account and for an account of another kind, so
    // the callers need no test of their own.
    auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(item.account());
    return imap && item.messageCount() > 0 ? imap : nullptr;
}

} // namespace

void ZMainWindowController::emptyCache(QObject *)
{
    bool some = false;
    for (const auto &item : m_folderTreeController->selectedItems())
        some = some || IMAPAccountWithMessages(*item);
    if (!some) return refuseAction();
    QTimer::singleShot(0, this, [this] { _emptyCache(); });
}

void ZMainWindowController::_emptyCache()
{
    if (m_closed) return;
    // Keeps the account and the folder's full name instead of the tree rows, so the jobs posted
    // after the question go to the folders it was asked about, even if the selection changes while
    // the alert is open.
    QList<std::pair<std::shared_ptr<ZIMAPAccount>, QString>> targets;
    for (const auto &item : m_folderTreeController->selectedItems())
        if (const auto imap = IMAPAccountWithMessages(*item))
            if (const auto folder = item->folder()) targets.append({imap, folder->fullName()});
    // The guard did not ask whether the rows have folders. When none has, the question is not put.
    if (targets.isEmpty()) return;
    const ZSystemAlert::Response response = ZSystemAlert::displayAlert(
        ZLocalizedString("MainWindow", "Are you sure you want to empty the cache?"),
        ZLocalizedString("MainWindow",
                         "This will delete all headers and message files in the selected folders from your computer. "
                         "Click Files Only to remove downloaded message files only. Messages stored on the mail "
                         "server will not be affected."),
        ZLocalizedString("Common", "OK"), ZLocalizedString("MainWindow", "Files Only"),
        ZLocalizedString("Common", "Cancel"));
    // OK answers Default and Files Only answers Alternate; any other response, Cancel among them,
    // leaves the cache alone. Changing the order of the alert's buttons would change what these
    // answers mean.
    if (response != ZSystemAlert::Response::Default && response != ZSystemAlert::Response::Alternate) return;
    const bool filesOnly = response == ZSystemAlert::Response::Alternate;
    ZAppController *controller = ostrel::appController();
    if (!controller) return;
    // One job for each folder, posted directly because the title is not a plain string table key:
    // it starts with the account's name. For an account called Work it reads "[Work] Emptying
    // cache..." in English.
    for (const auto &[account, name] : std::as_const(targets))
        controller->postJob(ZCommand::jobWithCommand(std::make_shared<ZIMAPEmptyCacheCommand>(account, name, filesOnly)),
                            zFormat("[%@] %@", account->name(), ZLocalizedString("Command", "Emptying cache...")));
}

void ZMainWindowController::showSubscribePanel(QObject *)
{
    QTimer::singleShot(0, this, [this] { _showSubscribePanel(); });
}

void ZMainWindowController::_showSubscribePanel()
{
    if (m_closed) return;
    const auto item = m_folderTreeController->selectedItem();
    const auto imap = item ? std::dynamic_pointer_cast<ZIMAPAccount>(item->account()) : nullptr;
    // The only check this action makes, so the refusal comes one pass of the main loop after the
    // click. No row, an account that is not IMAP and an offline account all end here.
    if (!imap || !imap->isOnline()) return refuseAction();
    ZIMAPSubscribePanel panel(this);
    panel.runModalForAccount(imap);
}

// Brings up the preferences window and selects a pane in it. The window is shown first and stays
// open even when the pane is not installed. The result is null for a missing pane, after a log
// entry and a beep, and also, silently, for a pane that is not a QObject.
QObject *ZMainWindowController::showPane(const QString &identifier, const char *action)
{
    ZPreferencesController *preferences = ZPreferencesController::sharedPreferencesController();
    preferences->showWindow();
    if (!preferences->selectPaneWithIdentifier(identifier)) {
        ZLog("%@: the pane %@ is not installed", QString::fromLatin1(action), identifier);
        refuseAction();
        return nullptr;
    }
    return dynamic_cast<QObject *>(preferences->selectedPane());
}

// The method name is both what is called on the pane and what stands in the log. The message is
// not tested here: a null one is passed on as it is, so a pane's method must expect that.
void ZMainWindowController::selectPane(const QString &identifier, const char *method,
                                       const std::shared_ptr<ZMessage> &message)
{
    // The panes live outside the program: they are asked by name.
    QObject *selected = showPane(identifier, method);
    // The lookup goes through Qt's meta-object system, so the pane must declare the method as a
    // slot or invokable with exactly this parameter type. A different spelling or signature
    // compiles but fails here at run time, and shows only in the log.
    if (selected && !QMetaObject::invokeMethod(selected, method, Q_ARG(std::shared_ptr<ZMessage>, message)))
        ZLog("%@: the pane %@ does not answer it", QString::fromLatin1(method), identifier);
}

void ZMainWindowController::createRule(QObject *)
{
    selectPane(QStringLiteral("com.pellwick.Ostrel.Rules"), "createNewRuleWithMessage",
               m_messageTableController->selectedMessage());
}

void ZMainWindowController::createFilter(QObject *)
{
    selectPane(QStringLiteral("com.pellwick.Ostrel.Filters"), "createNewFilterWithMessage",
               m_messageTableController->selectedMessage());
}

// --- Composing

void ZMainWindowController::newDocument(QObject *)
{
    if (!hasDefaultAccount()) return refuseAction();
    // Stays null when no row is selected or the row has no folder, and is handed on like that. The
    // check for a default account comes before, so there is at least one account to write from.
    std::shared_ptr<ZMailAccount> account;
    if (const auto item = m_folderTreeController->selectedItem())
        if (const auto folder = item->folder()) account = ostrel::mailAccount(*folder);
    if (const auto composer = ZComposerDocuments::sharedComposer()) composer->newMessageWithAccount(account);
}

void ZMainWindowController::selectRecipients(QObject *sender)
{
    // The sender is passed on to the new composer, so without one there is nothing to do; this
    // ends before the account check and without a beep.
    if (!sender) return;
    if (!hasDefaultAccount()) return refuseAction();
    std::shared_ptr<ZMailAccount> account;
    if (const auto item = m_folderTreeController->selectedItem())
        if (const auto folder = item->folder()) account = ostrel::mailAccount(*folder);
    if (ZOEditorDocument *composer = ZODocumentController::sharedDocumentController()->newMessage(account))
        composer->selectRecipients(sender);
}

void ZMainWindowController::replyDocument(QObject *)
{
    _replyDocumentToAll(false);
}

void ZMainWindowController::replyToAllDocument(QObject *)
{
    _replyDocumentToAll(true);
}

// Fills the quote pasteboard for the composer, trying the cheapest source first: nothing for a
// body not downloaded, then this window's viewer, then a viewer document already open, and last a
// hidden one opened for the purpose. True means that one of these steps was carried out, even if
// the quote is empty; on false the caller must not open a composer.
bool ZMainWindowController::placeQuoteText(const std::shared_ptr<ZMessage> &message, bool reply)
{
    bool online = false;
    if (ZOMessageLoader::sharedMessageLoader()->shouldLoadMessage(message, &online)) {
        // A body never downloaded has nothing to quote.
        putEmptyQuote();
        return true;
    }
    // The window's own viewer is used only when it shows this very message. With several rows
    // selected, or another message object in the viewer, the quote would come from the wrong text.
    if (!m_twoPaneMode && selectedRowCount() == 1 && m_messageViewer->message() == message) {
        m_messageViewer->placeTextToQuotePasteboardForReply(reply);
        return true;
    }
    QString messageID;
    // Reading the ID can raise when the message was removed in the meantime. That ends the reply
    // quietly with false instead of an error.
    try {
        messageID = message->messageID();
    } catch (const ZException &e) {
        if (wasRemoved(e)) return false;
        throw;
    }
    if (ZOViewerDocument *viewer = ZOViewerDocument::viewerDocumentForMessageID(messageID)) {
        viewer->placeTextToQuotePasteboardForReply(reply);
        return true;
    }
    // A viewer of its own for the quote, not shown, closed again.
    ZOViewerDocument *hidden = ZOViewerDocument::openMessage(message, false);
    if (!hidden) return false;
    // The text has to be taken before the document closes. An already open viewer, found above, is
    // left open, since it belongs to the user.
    hidden->placeTextToQuotePasteboardForReply(reply);
    hidden->close();
    return true;
}

void ZMainWindowController::_replyDocumentToAll(bool toAll)
{
    ZMessageTreeNode *row = focusedRow();
    if (!hasDefaultAccount() || !row || row->isDraft() || row->isTemplate()) return refuseAction();
    // Holds the message itself, so it stays alive through the calls below even if the list drops
    // its row.
    const std::shared_ptr<ZMessage> message = row->message();
    if (!message) return refuseAction();
    try {
        // The quote goes on the pasteboard before the composer is called, so the composer does not
        // find an older one there. When placeQuoteText gives up, no composer opens.
        if (!placeQuoteText(message, true)) return;
        if (const auto composer = ZComposerDocuments::sharedComposer())
            composer->replyMessage(message, toAll, ostrel::mailAccount(message));
    } catch (const ZException &e) {
        // A message that disappears halfway simply ends the action; there is nothing left to reply
        // to. The forwarding and resending actions treat it the same way.
        if (!wasRemoved(e)) throw;
    }
}

void ZMainWindowController::forwardDocument(QObject *sender)
{
    forwardMessageAsInline(sender);
}

void ZMainWindowController::forwardMessageAsInline(QObject *)
{
    ZMessageTreeNode *row = focusedRow();
    // Drafts and templates are not refused here, unlike in the reply actions.
    if (!hasDefaultAccount() || !row || !row->message()) return refuseAction();
    const std::shared_ptr<ZMessage> message = row->message();
    try {
        // False asks for the quote in its form for forwarding; the replies pass true.
        if (!placeQuoteText(message, false)) return;
        if (const auto composer = ZComposerDocuments::sharedComposer())
            composer->forwardMessageAsInline(message, ostrel::mailAccount(message));
    } catch (const ZException &e) {
        if (!wasRemoved(e)) throw;
    }
}

void ZMainWindowController::forwardMessageAsAttachment(QObject *)
{
    const ZMessageList messages = selectedMessages();
    const auto selected = m_messageTableController->selectedMessage();
    // The messages and the single selected message are tested separately, because only the first
    // list is filtered for removed ones. The account comes from the single message, so one
    // selection of mail from several accounts is forwarded from one account.
    if (!hasDefaultAccount() || messages.isEmpty() || !selected) return refuseAction();
    try {
        if (const auto composer = ZComposerDocuments::sharedComposer())
            composer->forwardMessagesAsAttachment(messages, ostrel::mailAccount(selected));
    } catch (const ZException &e) {
        if (!wasRemoved(e)) throw;
    }
}

void ZMainWindowController::sendAgain(QObject *)
{
    ZMessageTreeNode *row = focusedRow();
    // Resending is for messages that were sent or received, so drafts and templates are refused.
    // No quote is placed, and the account comes from a lookup of its own, mailAccountForResend.
    if (!hasDefaultAccount() || !row || !row->message() || row->isDraft() || row->isTemplate()) return refuseAction();
    try {
        if (const auto composer = ZComposerDocuments::sharedComposer())
            composer->resendMessage(row->message(), ostrel::mailAccountForResend(row->message()));
    } catch (const ZException &e) {
        if (!wasRemoved(e)) throw;
    }
}

void ZMainWindowController::redirect(QObject *)
{
    ZMessageTreeNode *row = focusedRow();
    if (!hasDefaultAccount() || !row || !row->message() || !ZRedirectPanel::redirectPanel()) return refuseAction();
    QTimer::singleShot(0, this, [this] { _redirect(); });
}

void ZMainWindowController::_redirect()
{
    if (m_closed) return;
    ZMessageTreeNode *row = focusedRow();
    const auto panel = ZRedirectPanel::redirectPanel();
    const ZMessageList messages = selectedMessages();
    // Repeats the guard and adds the live messages. A failure here ends without a beep, as the
    // action was already accepted.
    if (!hasDefaultAccount() || !row || !row->message() || !panel || messages.isEmpty()) return;
    std::shared_ptr<ZMailAccount> from;
    try {
        from = ostrel::mailAccount(row->message());
    } catch (const ZException &e) {
        if (!wasRemoved(e)) throw;
        return;
    }
    // The panel runs the main loop, and this window may be destroyed before it returns. From there
    // on, members may be reached only through the guard, once it has been found not null.
    const QPointer<ZMainWindowController> guard(this);
    // Taken before the panel for the same reason: afterwards the window may no longer be there to
    // ask, and the list may show other folders.
    const ZFolderList folders = listFolders();
    if (panel->runModalForMessages(messages, from, this) != ZRedirectPanel::sendCode) return;
    // The sender is a replaceable function and may be unset; then nothing is sent and nothing is
    // marked.
    const auto send = ZMessageViewerController::messageSender();
    // Marked only once the send road took the messages.
    if (!send || !send(panel->redirectMessages(), panel->account())) return;
    // The marks go on the messages the panel was opened for, messages(), not on the
    // redirectMessages() handed to the sender. Those removed while the panel was open are left
    // out.
    ZMessageList marked;
    for (const auto &message : panel->messages())
        if (stillInFolder(message)) marked << message;
    if (!guard || marked.isEmpty()) return;
    // The flags are in the place for flags to add and null in the place for flags to take off, the
    // same order as in setFlags.
    guard->postCommand(std::make_shared<ZMessageFlagsChangeCommand>(
                           marked, folders, ZFlags::flagsWithSystemFlags(0, {redirectedUserFlag}), nullptr),
                       "Updating message status...");
}

void ZMainWindowController::showReply(QObject *)
{
    ZMessageTreeNode *row = focusedRow();
    // Looks only for replies to a message marked as answered; otherwise there is nothing to find
    // and the action is refused.
    if (!row || !row->isAnswered() || !row->message()) return refuseAction();
    // Holds the message's own folder and not all those in the list. It stays empty for a message
    // without a folder, and the command is posted all the same.
    ZFolderList folders;
    if (const auto folder = row->message()->folder())
        if (auto fresh = ZFolder::folderWithFolder(*folder)) folders << fresh;
    postCommand(std::make_shared<ZFindReplyCommand>(ZMessageList{row->message()}, folders), "Finding a reply...");
}

void ZMainWindowController::setCorrectedCharset(QObject *sender)
{
    // Works on the message shown in the viewer, not on the table's selection, so it changes one
    // message at most.
    const std::shared_ptr<ZMessage> message = m_messageViewer->message();
    if (m_twoPaneMode || !message) return refuseAction();
    const auto *item = qobject_cast<QAction *>(sender);
    ZFolderList folders;
    if (const auto folder = message->folder()) folders << folder;
    // Here and now: the new charset comes back as the folder's notice,
    // which shows the message again.
    auto command = std::make_shared<ZMessageCharsetChangeCommand>(ZMessageList{message}, folders,
                                                                  item ? item->data().toString() : QString());
    // The command is invoked directly and not as a job, so its errors arrive here and must be
    // shown here. Every ZException becomes an alert with its reason, a removed message included.
    try {
        command->invoke();
    } catch (const ZException &e) {
        ZSystemAlert::displayAlert(ZLocalizedString("Command", "Error occurred while updating text encodings."),
                                   e.reason(), ZLocalizedString("Common", "OK"), QString(), QString());
    }
}

// --- Message state

void ZMainWindowController::setFlags(quint32 systemFlags, const QStringList &userFlags, bool add)
{
    const ZMessageList messages = selectedMessages();
    if (messages.isEmpty()) return;
    // The command takes the flags to add third and the flags to remove fourth, and exactly one of
    // the two is set. Adding Seen gives (flags, null), taking it off gives (null, flags).
    const auto flags = ZFlags::flagsWithSystemFlags(systemFlags, userFlags);
    postCommand(std::make_shared<ZMessageFlagsChangeCommand>(messages, listFolders(), add ? flags : nullptr,
                                                             add ? nullptr : flags),
                "Updating message status...");
}

void ZMainWindowController::toggleFocusedFlag(quint32 systemFlag, const QString &userFlag)
{
    ZMessageTreeNode *row = focusedRow();
    if (!row) return refuseAction();
    // Every selected message follows the focused one.
    const bool has = userFlag.isEmpty() ? row->containsSystemFlags(systemFlag) : row->containsUserFlag(userFlag);
    // The focused row's state is inverted and given to the whole selection, not flipped message by
    // message. With three messages selected and the focused one read, Seen is removed from all
    // three; the next call adds it to all three. An empty userFlag means that systemFlag is the
    // one meant.
    setFlags(systemFlag, userFlag.isEmpty() ? QStringList() : QStringList{userFlag}, !has);
}

void ZMainWindowController::toggleMessageSeen(QObject *)
{
    toggleFocusedFlag(ZFlags::Seen, {});
}

void ZMainWindowController::toggleMessageAnswered(QObject *)
{
    toggleFocusedFlag(ZFlags::Answered, {});
}

void ZMainWindowController::toggleMessageFlagged(QObject *)
{
    toggleFocusedFlag(ZFlags::Flagged, {});
}

void ZMainWindowController::toggleMessageForwarded(QObject *)
{
    toggleFocusedFlag(0, forwardedUserFlag);
}

void ZMainWindowController::toggleMessageRedirected(QObject *)
{
    toggleFocusedFlag(0, redirectedUserFlag);
}

void ZMainWindowController::toggleMessageJunk(QObject *sender)
{
    ZMessageTreeNode *row = focusedRow();
    if (!row) return refuseAction();
    // The focused row decides for the whole selection, as in toggleFocusedFlag: messages in the
    // other state are not treated separately.
    if (row->isJunk())
        markAsNotJunk(sender);
    else
        markAsJunk(sender);
}

// The action number goes to ZJunkCommand unchanged. markAsJunk passes 3, markAsNotJunk 1 and
// recheckJunkStatus 4, so a new action here needs a number that the command knows.
void ZMainWindowController::markAsJunkWithAction(quint64 action)
{
    const ZMessageList messages = selectedMessages();
    if (messages.isEmpty()) return refuseAction();
    postCommand(std::make_shared<ZJunkCommand>(messages, listFolders(), action), "Updating junk status...");
}

void ZMainWindowController::markAsJunk(QObject *)
{
    markAsJunkWithAction(3);
}

void ZMainWindowController::markAsNotJunk(QObject *)
{
    markAsJunkWithAction(1);
}

void ZMainWindowController::recheckJunkStatus(QObject *)
{
    markAsJunkWithAction(4);
}

void ZMainWindowController::setLabel(QObject *sender)
{
    const ZMessageList messages = selectedMessages();
    // Needs both a focused row and a live message; if all the selected messages were removed, the
    // rows alone are not enough.
    if (!focusedRow() || messages.isEmpty()) return refuseAction();
    const auto *item = qobject_cast<QAction *>(sender);
    // The label is the menu item's tag: an item with tag 2 posts 2. A sender that is not a menu
    // item posts 0.
    postCommand(std::make_shared<ZMessageLabelChangeCommand>(messages, listFolders(),
                                                             item ? ostrel::menuItemTag(item) : 0),
                "Updating labels...");
}

// Sets or clears one or both reservations on every selected row. The two arguments say which marks
// are concerned, not what they become; the focused row decides that. The change is made on the
// rows directly, with no command posted.
void ZMainWindowController::setReservations(bool reception, bool deletion)
{
    ZMessageTreeNode *row = focusedRow();
    if (!row || !m_messageTableController->areAllSelectedItemsRemote()) return refuseAction();
    // Clears only if the focused row has all the marks asked for, otherwise sets them. With both
    // asked for and only reception set, the inner test is true and false, so value is true and
    // both get set; the next call finds both and clears them. With reception alone, the deletion
    // half counts as met and value is just the opposite of the current mark.
    const bool value = !((!reception || row->isReceptionReservation()) && (!deletion || row->isDeletionReservation()));
    for (const auto &node : m_messageTableController->selectedItems().value_or(QList<ZMessageTreeNode::Ptr>())) {
        if (reception) node->setReceptionReservation(value);
        if (deletion) node->setDeletionReservation(value);
    }
}

void ZMainWindowController::toggleReceptionAndDeletionReservation(QObject *)
{
    setReservations(true, true);
}

void ZMainWindowController::toggleReceptionReservation(QObject *)
{
    setReservations(true, false);
}

void ZMainWindowController::toggleDeletionReservation(QObject *)
{
    setReservations(false, true);
}

// --- Deleting

void ZMainWindowController::deleteMessage(QObject *)
{
    // A cheap test on rows alone; whether their messages still exist is looked at in
    // _deleteMessage. deleteMessageImmediately differs only in the argument it passes on.
    if (selectedRowCount() == 0) return refuseAction();
    QTimer::singleShot(0, this, [this] { _deleteMessage(false); });
}

void ZMainWindowController::deleteMessageImmediately(QObject *)
{
    if (selectedRowCount() == 0) return refuseAction();
    QTimer::singleShot(0, this, [this] { _deleteMessage(true); });
}

void ZMainWindowController::_deleteMessage(bool immediately)
{
    // The guard again: messages removed since then are not asked about.
    if (m_closed || selectedMessages().isEmpty()) return;
    const auto misc = ZMiscProperty::sharedProperty();
    const ZMessageTableController &list = *m_messageTableController;
    QString text;
    bool ask = false;
    // The order of these cases matters. Remote rows come first and are not asked about, even for
    // an immediate delete. An immediate delete then counts as permanent wherever the messages are,
    // and only after that is a selection partly in the Trash told from one outside it.
    if (list.areAllSelectedItemsRemote()) {
        ask = false;
    } else if (immediately || list.areAllSelectedItemsInTrash()) {
        text = ZLocalizedString("MainWindow", "The messages are permanently deleted. This action cannot be undone.");
        ask = misc->showsWarningBeforeDeletingMessages();
    } else if (list.areItemsInTrashSelected()) {
        text = ZLocalizedString("MainWindow", "The messages in the Trash are permanently deleted, and others are "
                                              "moved to the Trash. This action cannot be undone.");
        // The mixed case does both things, so either preference is enough to ask. With two
        // messages in the Trash and three in other folders, switching off only the warning for
        // moving still brings the question.
        ask = misc->showsWarningBeforeDeletingMessages() || misc->showsWarningBeforeMovingMessagesToTrash();
    } else {
        text = ZLocalizedString("MainWindow", "The messages are moved to the Trash.");
        ask = misc->showsWarningBeforeMovingMessagesToTrash();
    }
    // When the preferences ask for no warning, the alert is skipped and the deletion goes ahead.
    // Otherwise only OK continues.
    if (ask
        && ZSystemAlert::displayAlert(ZLocalizedString("MainWindow", "Are you sure you want to delete the messages?"),
                                      text, ZLocalizedString("Common", "OK"), ZLocalizedString("Common", "Cancel"),
                                      QString())
               != ZSystemAlert::Response::Default)
        return;
    // The selection as it is after the question.
    const ZMessageList messages = selectedMessages();
    if (messages.isEmpty()) return;
    // A job that was not accepted deletes nothing, so the keyboard focus stays where it is.
    if (!postCommand(std::make_shared<ZMessageDeleteCommand>(messages, listFolders(), immediately),
                     "Deleting messages..."))
        return;
    ZTableView *table = m_messageTableController->messageTable();
    // Puts the keyboard back on the list after a deletion started elsewhere, so that the next key
    // press goes to the messages. Nothing is done if the table has the focus already.
    if (table && QApplication::focusWidget() != table) table->setFocus(Qt::OtherFocusReason);
}

// --- Rules and message surgery

void ZMainWindowController::applyRuleObject(const QVariant &rule)
{
    const ZMessageList messages = selectedMessages();
    if (messages.isEmpty()) return refuseAction();
    // The rule travels in a variant: applyRule passes the menu item's data, applyRules an empty
    // variant that names no particular rule.
    postCommand(std::make_shared<ZManualRuleCommand>(messages, listFolders(), zObject<ZRule>(rule)),
                "Applying rules to messages...");
}

void ZMainWindowController::applyRules(QObject *)
{
    applyRuleObject(QVariant());
}

void ZMainWindowController::applyRule(QObject *sender)
{
    const auto *item = qobject_cast<QAction *>(sender);
    // A sender that is not a menu item gives an empty variant, the same as calling applyRules.
    applyRuleObject(item ? item->data() : QVariant());
}

void ZMainWindowController::extractOrCombine(bool combine)
{
    ZMessageTreeNode *row = focusedRow();
    if (!row || selectedMessages().isEmpty()) return;
    const std::shared_ptr<ZFolderSelector> selector = ZFolderSelector::folderSelector();
    // The row is read before the selector runs and not used afterwards, as the list may have
    // changed by then. Accepting without a folder counts as cancelling.
    if (selector->runModalForFolder(row->folder(), {}) != ZFolderSelector::OK || !selector->folder()) return;
    // The messages are taken after the selector closes, so both commands work on the selection as
    // it is then.
    const ZMessageList messages = selectedMessages();
    if (messages.isEmpty()) return;
    if (combine)
        postCommand(std::make_shared<ZMessageCombineCommand>(messages, listFolders(), selector->folder()),
                    "Combining partial messages...");
    else
        postCommand(std::make_shared<ZMessageExtractCommand>(messages, listFolders(), selector->folder()),
                    "Extracting messages...");
}

void ZMainWindowController::extractMessages(QObject *)
{
    extractOrCombine(false);
}

void ZMainWindowController::combinePartialMessages(QObject *)
{
    extractOrCombine(true);
}

void ZMainWindowController::addSenderToAddressBook(QObject *)
{
    if (selectedRowCount() == 0) return refuseAction();
    QTimer::singleShot(0, this, [this] { _addSenderToAddressBook(); });
}

void ZMainWindowController::_addSenderToAddressBook()
{
    if (m_closed) return;
    // Collects the senders across all the selected messages, each address once, in the order they
    // are met: messages from Ann, Bob and Ann again give two entries.
    ZInetAddressList addresses;
    for (const auto &message : selectedMessages()) {
        try {
            for (const auto &address : message->fromAddresses()) {
                // Compared by isEqual and not by pointer, since two messages from one sender carry
                // separate address objects.
                bool seen = false;
                for (const auto &kept : std::as_const(addresses))
                    seen = seen || (kept && address && kept->isEqual(*address));
                if (!seen) addresses << address;
            }
        } catch (const ZException &e) {
            // A removed message is passed over, and the addresses gathered so far are kept; the
            // loop goes on with the next message.
            if (!wasRemoved(e)) throw;
        }
    }
    if (addresses.isEmpty()) return;
    // Without the address-book plug-in there is nothing to add to.
    ZClass *panelClass = ZOABEntryPanelClass();
    if (!panelClass) return;
    // The panel's class is known only at run time, so it is reached by selector names and not
    // through a C++ type. A misspelt name would not be caught by the compiler.
    const std::shared_ptr<ZObject> panel = zObject(panelClass->performSelector(zsel("ABEntryPanel")));
    // performSelector carries its argument as a variant, so each address is wrapped for the trip.
    QVariantList list;
    for (const auto &address : std::as_const(addresses))
        list << zVariant(address);
    // Tested before the call because the plug-in may offer a panel without this method; that case
    // is logged and nothing is added.
    if (panel && panel->respondsToSelector(zsel("runModalForAddresses:")))
        panel->performSelector(zsel("runModalForAddresses:"), list);
    else
        ZLog("%@: the address book's entry panel does not answer", QStringLiteral("addSenderToAddressBook:"));
}
