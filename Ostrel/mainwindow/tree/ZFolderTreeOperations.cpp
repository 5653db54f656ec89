// ZFolderTreeController: the folder commands of a main window. New Folder,
// Rename and Delete ask first (a name, a confirmation), Empty Trash asks
// when the settings want a warning; each then posts its command as a job.
// Nothing in the outline changes here: the tree follows the stores when the
// command has done its work.
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/folder/ZFolderManagementCommands.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeJobObserver.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/panels/ZSimpleInputPanel.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/store/ZFolder.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

namespace {

// Looks the text up under "FolderTree"; the status lines of the jobs come from "Command" and the
// buttons of the alerts from "Common".
QString folderTreeText(const char *text)
{
    return ZLocalizedString("FolderTree", text);
}

// A node outside an account gives an empty string, so the callers can build their texts and job
// titles without testing for an account.
QString accountNameOf(const ZFolderTreeNode &node)
{
    const std::shared_ptr<ZAccount> account = node.account();
    return account ? account->name() : QStringLiteral("");
}

// Any account that is not an IMAP account gives false here, so its Trash can still be emptied
// while there is no connection.
bool isOfflineIMAP(const ZAccount &account)
{
    const auto *imap = dynamic_cast<const ZIMAPAccount *>(&account);
    return imap && !imap->isOnline();
}

// The names of the account's reserved folders, full names.
QStringList reservedNamesOf(const ZAccount &account)
{
    // Every account names a Trash; the other four folders are known only to mail accounts. An
    // entry may be empty, which folderNameProblem skips.
    QStringList names{account.trashFolderName()};
    if (const auto *mail = dynamic_cast<const ZMailAccount *>(&account))
        names << mail->inboxFolderName() << mail->outboxFolderName() << mail->draftFolderName()
              << mail->queueFolderName();
    return names;
}

// Looks at the local Trash folder only. A failure is logged and counts as nothing to empty, so
// that one account in trouble does not keep the others from being emptied.
bool trashNeedsEmptying(const std::shared_ptr<ZAccount> &account)
{
    try {
        const std::shared_ptr<ZFolder> trash = account->localTrashFolder();
        // The counts below are asked only of a folder that exists; a Trash not made yet counts as
        // empty.
        if (!trash || !trash->exists())
            return false;
        // A Trash without messages still needs emptying when it holds folders.
        return trash->messageCount() > 0 || !trash->folders().isEmpty();
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("ZFolderTreeController"), e.reason());
        return false;
    }
}

} // namespace

// Returns the text to show the user, or a null string when the name can be used. The cheap tests
// on the name alone come first, then the account's reserved names, then the siblings. A rename
// passes its own node as renamed, so that the folder is not taken for its own duplicate.
QString ZFolderTreeController::folderNameProblem(ZFolderTreeNode &parent, const QString &name,
                                                 const ZFolderTreeNode *renamed)
{
    if (name.trimmed().isEmpty())
        return folderTreeText("A folder needs a name.");
    // "/" separates the levels of every store here: the name would make a
    // folder one level down, and its parent with it.
    if (name.contains(u'/'))
        return zFormat(folderTreeText("The name \"%@\" cannot be used for a folder: it holds the separator \"%@\"."),
                       name, QStringLiteral("/"));
    const std::shared_ptr<ZAccount> account = parent.account();
    const std::shared_ptr<ZFolder> parentFolder = parent.folder();
    // Reserved names are full names, so the new name is compared with its path in front: below
    // "Work" the name "Bills" is tested as "Work/Bills", below a folder with an empty full name as
    // "Bills". The comparison ignores case, so "trash" collides with a reserved "Trash", while the
    // siblings further down are compared exactly.
    const QString prefix = parentFolder ? parentFolder->fullName() : QString();
    const QString fullName = prefix.isEmpty() ? name : prefix + u'/' + name;
    if (account)
        for (const QString &reserved : reservedNamesOf(*account))
            if (!reserved.isEmpty() && fullName.compare(reserved, Qt::CaseInsensitive) == 0)
                return zFormat(folderTreeText("The name \"%@\" is reserved for a folder of the account \"%@\"."),
                               name, account->name());
    // Asking for the children loads them when the row was never opened, so siblings the user has
    // not seen count too. If they cannot be had, the test passes.
    for (const ZTreeNode::Ptr &child : parent.children().value_or(QList<ZTreeNode::Ptr>()))
        if (const auto sibling = std::dynamic_pointer_cast<ZFolderTreeNode>(child);
            sibling && sibling.get() != renamed && sibling->name() == name)
            return zFormat(folderTreeText("A folder named \"%@\" already exists there."), name);
    // Null and not merely empty: the callers test the result with isNull.
    return QString();
}

// Wraps the command in a job and posts it; the result tells whether the job was accepted. A null
// command is refused here, so doEmptyTrash can hand on what the factory returns without testing
// it.
bool ZFolderTreeController::postCommand(const std::shared_ptr<ZCommand> &command, const QString &accountName,
                                        const QString &status, bool observed)
{
    if (!command)
        return false;
    const std::shared_ptr<ZJob> job = ZCommand::jobWithCommand(command);
    // One observer, made on first use, serves every observed job of this controller. It is
    // attached before posting because the job may start as soon as it is posted.
    if (observed) {
        if (!m_jobObserver)
            m_jobObserver = std::make_shared<ZFolderTreeJobObserver>(m_events);
        job->addObserver(m_jobObserver);
    }
    // Gives for example "[Home] Creating a new folder...". Only the application controller takes
    // the title; the plain job center below gets the job alone.
    const QString title = zFormat("[%@] %@", accountName, status);
    bool posted = false;
    if (ZAppController *application = ostrel::appController())
        posted = application->postJob(job, title);
    else
        posted = ZJobCenter::defaultCenter()->postJobIfAbsent(job);
    // Refused: an equal job waits or runs already; nothing to show.
    if (!posted && observed)
        job->removeObserver(m_jobObserver);
    return posted;
}

// The work waits for the next turn of the event loop, so the action that triggered it has returned
// before a modal panel opens. The selection is read when the work starts, not here. With this
// object as context, Qt drops the call if the controller is gone by then.
void ZFolderTreeController::createNewFolder(QObject *)
{
    QTimer::singleShot(0, this, &ZFolderTreeController::doCreateNewFolder);
}

void ZFolderTreeController::renameFolder(QObject *)
{
    QTimer::singleShot(0, this, &ZFolderTreeController::doRenameFolder);
}

void ZFolderTreeController::deleteFolder(QObject *)
{
    QTimer::singleShot(0, this, &ZFolderTreeController::doDeleteFolder);
}

// Tests at once, so that the beep answers the user's action directly; doEmptyTrash gathers the
// accounts again because the selection may have changed in between.
void ZFolderTreeController::emptyTrash(QObject *)
{
    if (accountsWithTrashToEmpty().isEmpty()) {
        QApplication::beep();
        return;
    }
    QTimer::singleShot(0, this, &ZFolderTreeController::doEmptyTrash);
}

void ZFolderTreeController::doCreateNewFolder()
{
    const std::shared_ptr<ZFolderTreeNode> node = selectedItem();
    if (!node || !m_folderTree || node->isRemote() || !node->holdsFolders()) {
        QApplication::beep();
        return;
    }
    // Taken before the panel opens, since the question itself names the account; the job title
    // uses the same name later.
    const QString accountName = accountNameOf(*node);
    const QString information =
        node->isDefaultFolderTreeNode()
            ? zFormat(folderTreeText("The new folder will be created in account \"%@\"."), accountName)
            : zFormat(folderTreeText("The new folder will be created as a child of \"%@\" in account \"%@\"."),
                      node->displayName(), accountName);
    // Declared outside the block, which ends the panel's life before a notice about the name can
    // come up.
    QString name;
    {
        ZSimpleInputPanel panel(m_folderTree->window());
        if (panel.runModalForMessage(folderTreeText("Please enter the new folder name."), information, QString())
            != ZSimpleInputPanel::OK)
            return;
        name = panel.inputText();
    }
    if (const QString problem = folderNameProblem(*node, name); !problem.isNull()) {
        ZSystemAlert::displayNotice(folderTreeText("The folder could not be created."), problem);
        return;
    }
    // Asked for after the panel, whose event loop lets the tree change while the user types;
    // without a folder there is nothing to create in.
    const std::shared_ptr<ZFolder> parent = node->folder();
    if (!parent)
        return;
    // The command gets a folder made by folderWithFolder, because the node owns the one it shows.
    postCommand(std::make_shared<ZFolderCreateCommand>(ZFolder::folderWithFolder(*parent), name), accountName,
                ZLocalizedString("Command", "Creating a new folder..."), true);
}

void ZFolderTreeController::doRenameFolder()
{
    const std::shared_ptr<ZFolderTreeNode> node = selectedItem();
    // An account row has a parent too, the invisible root, so a parent alone does not make a row
    // renamable; the test below asks for the account row by itself.
    const auto parent = node ? std::dynamic_pointer_cast<ZFolderTreeNode>(node->parent()) : nullptr;
    // Account rows and reserved folders keep their names.
    if (!node || !parent || !m_folderTree || node->isDefaultFolderTreeNode() || node->isReserved()) {
        QApplication::beep();
        return;
    }
    const QString displayName = node->displayName();
    QString name;
    {
        ZSimpleInputPanel panel(m_folderTree->window());
        if (panel.runModalForMessage(
                zFormat(folderTreeText("Please enter the new name for the folder \"%@\":"), displayName), QString(),
                displayName)
            != ZSimpleInputPanel::OK)
            return;
        name = panel.inputText();
    }
    // The unchanged name ends here quietly; otherwise a job would be posted that renames the
    // folder to itself.
    if (name == node->name())
        return;
    if (const QString problem = folderNameProblem(*parent, name, node.get()); !problem.isNull()) {
        ZSystemAlert::displayNotice(folderTreeText("The folder could not be renamed."), problem);
        return;
    }
    const std::shared_ptr<ZFolder> folder = node->folder();
    if (!folder)
        return;
    // The place of the row among its siblings, which the renamed folder is to keep; -1 when the
    // parent does not hold the node.
    const qint64 index = parent->indexOfChildIdenticalTo(node.get());
    // The command places the folder at this index of the stored order: the
    // order must list the rows up to it.
    if (parent->property()) {
        // With the row at index 3 and only two names stored, 2 < 3 and the present order of all
        // children is written first. Three stored names are enough, as they cover the places 0 to
        // 2. No notification is sent, because the rows themselves do not move.
        const std::optional<QStringList> order = ostrel::childrenOrder(*parent->property());
        if (index >= 0 && order.value_or(QStringList()).size() < index)
            parent->updateChildrenOrderWithNotification(false);
    }
    // An index of -1 becomes 0 before the conversion; as an unsigned number it would turn into a
    // huge place.
    postCommand(std::make_shared<ZFolderRenameCommand>(ZFolder::folderWithFolder(*folder), name,
                                                       quint64(std::max<qint64>(index, 0))),
                accountNameOf(*node), ZLocalizedString("Command", "Renaming folders..."), true);
}

void ZFolderTreeController::doDeleteFolder()
{
    // Holds the nodes themselves, which keeps them alive while the alert is open, even if the tree
    // drops them meanwhile.
    QList<std::shared_ptr<ZFolderTreeNode>> cover;
    for (const ZTreeNode::Ptr &covered : ZTreeNode::minimumNodeCoverFromNodes(selectedNodes()))
        if (const auto node = std::dynamic_pointer_cast<ZFolderTreeNode>(covered))
            // An account row or a reserved folder is never deleted here,
            // whatever the menu let through.
            if (!node->isDefaultFolderTreeNode() && !node->isReserved() && node->folder())
                cover.append(node);
    // Reached also when something is selected but the filter above let none of it through.
    if (cover.isEmpty()) {
        QApplication::beep();
        return;
    }
    const bool one = cover.size() == 1;
    const QString title =
        one ? zFormat(folderTreeText("Are you sure you want to delete the folder \"%@\"?"), cover.first()->displayName())
            : folderTreeText("Are you sure you want to delete the selected folders?");
    const QString message =
        one ? folderTreeText("All messages and folders in it are permanently deleted. This action cannot be undone.")
            : folderTreeText("All messages and folders in them are permanently deleted. This action cannot be undone.");
    if (ZSystemAlert::displayAlert(title, message, ZLocalizedString("Common", "OK"), QString(),
                                   ZLocalizedString("Common", "Cancel"))
        != ZSystemAlert::Response::Default)
        return;
    // Collected before the selection is cleared and handed over as one list: a single job deletes
    // all folders, and its title names the account of the first.
    ZFolderList folders;
    for (const std::shared_ptr<ZFolderTreeNode> &node : std::as_const(cover))
        folders << ZFolder::folderWithFolder(*node->folder());
    // As with the Trash, the message list should not go on showing a folder whose messages are
    // being deleted.
    deselectAll();
    postCommand(std::make_shared<ZFolderDeleteCommand>(folders), accountNameOf(*cover.first()),
                ZLocalizedString("Command", "Deleting folders..."), true);
}

// The accounts of the selected nodes whose Trash holds something, each once and in the order first
// met. Offline IMAP accounts are left out.
QList<std::shared_ptr<ZAccount>> ZFolderTreeController::accountsWithTrashToEmpty() const
{
    QList<std::shared_ptr<ZAccount>> accounts;
    // Also remembers the accounts that failed the test: with three folders of one account
    // selected, its Trash is examined once, not three times. The bare pointers serve for
    // comparison only and do not outlive the call.
    QList<const ZAccount *> tested;
    for (const ZTreeNode::Ptr &covered : ZTreeNode::minimumNodeCoverFromNodes(selectedNodes())) {
        const auto node = std::dynamic_pointer_cast<ZFolderTreeNode>(covered);
        const std::shared_ptr<ZAccount> account = node ? node->account() : nullptr;
        if (!account || tested.contains(account.get()))
            continue;
        tested.append(account.get());
        if (!isOfflineIMAP(*account) && trashNeedsEmptying(account))
            accounts.append(account);
    }
    return accounts;
}

void ZFolderTreeController::doEmptyTrash()
{
    // The selection may have changed since emptyTrash looked. If nothing is left to empty by now,
    // the command ends without a sound.
    const QList<std::shared_ptr<ZAccount>> accounts = accountsWithTrashToEmpty();
    if (accounts.isEmpty())
        return;
    // The setting suppresses only the question; everything after it runs either way.
    if (ZMiscProperty::sharedProperty()->showsWarningBeforeDeletingMessages()) {
        const QString title =
            accounts.size() == 1
                ? zFormat(folderTreeText(
                              "Are you sure you want to delete all messages and folders in the Trash in account \"%@\"?"),
                          accounts.first()->name())
                : folderTreeText("Are you sure you want to delete all messages and folders in the Trash in selected accounts?");
        if (ZSystemAlert::displayAlert(
                title,
                folderTreeText("All messages and folders in the Trash are permanently deleted. This action cannot be undone."),
                ZLocalizedString("Common", "OK"), QString(), ZLocalizedString("Common", "Cancel"))
            != ZSystemAlert::Response::Default)
            return;
    }
    // Closed and deselected first in every window: the list must not show
    // the Trash while its messages go.
    if (collapseTrashesInAllTrees(accounts)) {
        // Handles the pending events for at most 100 ms, so that the closed Trash rows and the
        // cleared list reach the screen before the first job is posted. When no tree had to
        // change, this pause is skipped.
        QEventLoop loop;
        QTimer::singleShot(100, &loop, &QEventLoop::quit);
        loop.processEvents(QEventLoop::AllEvents, 100);
    }
    const std::shared_ptr<ZAccountCommandFactory> factory = ZAccountCommandFactory::sharedFactory();
    if (!factory)
        return;
    // One job for each account, so a job refused for one account does not hold up the next. These
    // jobs go without the folder tree's observer.
    for (const std::shared_ptr<ZAccount> &account : accounts)
        postCommand(factory->emptyTrashCommand(account), account->name(),
                    ZLocalizedString("Command", "Emptying the Trash..."), false);
}
