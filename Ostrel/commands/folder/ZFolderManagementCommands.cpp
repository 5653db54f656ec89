/*
 * Changes an account's folder tree, for IMAP accounts on the server first, then in the local
 * store, whose result decides success. A move is a run of renames with full target names, so it
 * adds no Remote checks or child-order work of its own. A delete walks down, removes children
 * before their parent and empties a POP3 account's folders before they go. The helpers at the top
 * share folder comparison, failure messages and the handling of refused subscriptions; errors
 * leave doInvoke as exceptions.
 */
#include "Ostrel/commands/folder/ZFolderManagementCommands.h"

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZMessagingExceptions.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZMessage/store/ZStore.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

#include <functional>

Z_DEFINE_CLASS(ZFolderCreateCommand, ZCommand, 0) {}
Z_DEFINE_CLASS(ZFolderRenameCommand, ZCommand, 0) {}
Z_DEFINE_CLASS(ZFolderMoveCommand, ZCommand, 0) {}
Z_DEFINE_CLASS(ZFolderDeleteCommand, ZCommand, 0) {}

namespace {

bool managementSame(const std::shared_ptr<ZFolder> &a, const std::shared_ptr<ZFolder> &b)
{
    return a == b || (a && b && a->isEqual(*b));
}

// Order counts: the lists A, B and B, A are different, so the commands that hold them are not
// equal.
bool managementSameLists(const ZFolderList &a, const ZFolderList &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!managementSame(a.at(i), b.at(i)))
            return false;
    return true;
}

template <typename Command> const Command *managementPeer(const ZCommand &self, const ZObject &other)
{
    // Null when the other object is not of self's class or a subclass; the isEqual methods test
    // the result before they read its fields.
    return other.isKindOfClass(self.zclass()) ? dynamic_cast<const Command *>(&other) : nullptr;
}

[[noreturn]] void managementFail(const char *format, const QString &name)
{
    throw ZException(NSGenericException, zFormat(ZLocalizedString("Command", format), name));
}

// The folder or one above it (up to the root, not included) is the
// account's Remote folder.
bool managementInRemote(std::shared_ptr<ZFolder> folder)
{
    // The root has an empty full name and ends the walk, as does a missing parent. For a folder
    // two levels below Remote the third turn answers true.
    while (folder && !folder->fullName().isEmpty()) {
        if (ostrel::isRemote(*folder))
            return true;
        folder = folder->parentFolder();
    }
    return false;
}

// A refused subscription does not end the command: the folder is there.
void managementTolerateSubscription(const char *where, const std::function<void()> &step)
{
    try {
        step();
    } catch (const ZException &e) {
        // Only these two exception names are let go; any other exception still ends the caller's
        // work.
        if (!zb::isName(e, ZProtocolCommandFailedException) && !zb::isName(e, ZProtocolBadCommandException))
            throw;
        ZLog("%@: %@", QString::fromLatin1(where), e.reason());
    }
}

void managementStoreOrder(const std::shared_ptr<ZFolder> &parent, const QStringList &order)
{
    const std::shared_ptr<ZFolderProperty> property = parent ? parent->property() : nullptr;
    if (!property)
        return;
    ostrel::setChildrenOrder(property, order, false);
    property->synchronize();
}

} // namespace

// --- Create

ZFolderCreateCommand::ZFolderCreateCommand(const std::shared_ptr<ZFolder> &parentFolder, const QString &name,
                                           quint64 type)
    : _parentFolder(parentFolder), _name(name), _type(type)
{
}

QString ZFolderCreateCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while creating the folder \"%@\"."), _name);
}

bool ZFolderCreateCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const auto *peer = managementPeer<ZFolderCreateCommand>(*this, other);
    return peer && managementSame(peer->_parentFolder, _parentFolder) && peer->_name == _name &&
           peer->_type == _type;
}

void ZFolderCreateCommand::doInvoke()
{
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Creating \"%@\"..."), _name);
    // This object stands for the new folder before it exists, so the Remote test and the
    // subscription can use it ahead of createWithType.
    const std::shared_ptr<ZFolder> created = _parentFolder->folderForName(_name);
    const std::shared_ptr<ZAccount> account = ostrel::account(*_parentFolder);
    // The test starts at the new folder itself, so a name that makes it the Remote folder is
    // refused like one below it.
    if (account && account->isPOP3Account() && managementInRemote(created))
        throw ZException(ZMessagingException, ZLocalizedString("Command", "Cannot create folders in the Remote."));
    const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(account);
    if (imap) {
        // An exception here skips the local step, so the mirror gains no folder that the server
        // refused.
        ZIMAPRoad::createFolder(*this, _parentFolder, _name, _type, imap);
        if (_type & ZFolder::HoldsMessages)
            managementTolerateSubscription("-[ZFolderCreateCommand doInvoke]",
                                           [&] { ZIMAPRoad::subscribeToFolder(*this, created, imap); });
    }
    if (created->createWithType(_type))
        return;
    if (imap)
        ZLog("The folder '%@' was made on the server but not in the mirror; the next update brings it",
             created->fullName());
    // Every requested type bit must be there to report a name clash: if the existing folder holds
    // only folders and one for messages was requested, the general failure below is thrown.
    if (created->exists() && (created->type() & _type) == _type)
        managementFail("The folder with the name \"%@\" already exists.", _name);
    managementFail("Cannot create the folder with the name \"%@\".", _name);
}

// --- Rename

ZFolderRenameCommand::ZFolderRenameCommand(const std::shared_ptr<ZFolder> &folder, const QString &name,
                                           quint64 index, const std::shared_ptr<ZFolder> &parentFolder)
    : _folder(folder), _name(name), _index(index), _parentFolder(parentFolder ? parentFolder : folder->parentFolder())
{
}

QString ZFolderRenameCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while renaming the folder \"%@\"."),
                   ostrel::displayName(*_folder));
}

bool ZFolderRenameCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const auto *peer = managementPeer<ZFolderRenameCommand>(*this, other);
    return peer && managementSame(peer->_folder, _folder) && peer->_name == _name &&
           managementSame(peer->_parentFolder, _parentFolder);
}

// Settles the target, checks it, renames on the server, records the new name in the parent's child
// order and then renames locally. A refused target leaves everything as it was.
void ZFolderRenameCommand::doInvoke()
{
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Renaming \"%@\"..."), ostrel::displayName(*_folder));
    std::shared_ptr<ZFolder> renamed;
    // "/Work/Old" is looked up from the store's root as "Work/Old"; "Old" is looked up below the
    // parent.
    if (_name.startsWith(u'/')) {
        if (const std::shared_ptr<ZStore> store = _folder->store())
            renamed = store->folderForName(_name.mid(1));
    } else if (_parentFolder) {
        renamed = _parentFolder->folderForName(_name);
    }
    if (!renamed)
        managementFail("Cannot create the folder with the name \"%@\".", _name);
    const std::shared_ptr<ZAccount> account = ostrel::account(*renamed);
    if (account && account->isPOP3Account()) {
        if (ostrel::isRemote(*renamed))
            managementFail("Cannot create the folder with the name \"%@\".", _name);
        if (managementInRemote(renamed->parentFolder()))
            throw ZException(NSGenericException, ZLocalizedString("Command", "Cannot move folders to the Remote."));
    }
    // Read once before the server changes, so that the unsubscribe and the subscribe go together.
    const bool holdsMessages = (_folder->type() & ZFolder::HoldsMessages) != 0;
    if (const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(account)) {
        const char *where = "-[ZFolderRenameCommand doInvoke]";
        // The old name is unsubscribed while it still exists; the new one can be subscribed only
        // after the rename.
        if (holdsMessages)
            managementTolerateSubscription(where, [&] { ZIMAPRoad::unsubscribeFromFolder(*this, _folder, imap); });
        ZIMAPRoad::renameFolder(*this, _folder, renamed, imap);
        if (holdsMessages)
            managementTolerateSubscription(where, [&] { ZIMAPRoad::subscribeToFolder(*this, renamed, imap); });
    }

    const QString newName = renamed->name();
    const std::shared_ptr<ZFolderProperty> property = _parentFolder ? _parentFolder->property() : nullptr;
    QStringList order = property ? ostrel::childrenOrder(*property).value_or(QStringList()) : QStringList();
    // A name already in the order keeps its place. The flag also tells the failure path below
    // whether there is an entry to take back.
    const bool inserted = property && !order.contains(newName);
    if (inserted) {
        // The index is limited to the end of the list: with 3 names, 7 becomes 3 and the name is
        // appended. The comparison is unsigned, so a huge index is cut down before it becomes a
        // signed position.
        order.insert(qsizetype(std::min<quint64>(_index, quint64(order.size()))), newName);
        managementStoreOrder(_parentFolder, order);
    }
    try {
        if (_folder->renameTo(renamed))
            return;
    } catch (const ZException &e) {
        if (!zb::isName(e, ZFolderNotFoundException))
            throw;
        throw ZException(ZFolderNotFoundException,
                         zFormat(ZLocalizedString("Command", "The folder \"%@\" does not exist."),
                                 ostrel::displayName(*_folder)),
                         e.userInfo());
    }
    // renameTo returned false: the entry made above is withdrawn unless a folder of that name
    // exists after all, in which case it stays listed.
    if (!renamed->exists() && inserted) {
        order.removeAll(newName);
        managementStoreOrder(_parentFolder, order);
    }
    // A clash is reported only when both folders exist and both hold messages; otherwise the
    // general message is used.
    if (_folder->exists() && renamed->exists() && (_folder->type() & ZFolder::HoldsMessages) &&
        (renamed->type() & ZFolder::HoldsMessages))
        managementFail("The folder with the name \"%@\" already exists.", ostrel::displayName(*renamed));
    managementFail("Could not rename the folder \"%@\".", ostrel::displayName(*_folder));
}

// --- Move

ZFolderMoveCommand::ZFolderMoveCommand(const ZFolderList &folders, const std::shared_ptr<ZFolder> &toFolder,
                                       quint64 index)
    : _folders(folders), _folder(toFolder), _index(index)
{
}

QString ZFolderMoveCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while moving folders.");
}

bool ZFolderMoveCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const auto *peer = managementPeer<ZFolderMoveCommand>(*this, other);
    return peer && managementSameLists(peer->_folders, _folders) && managementSame(peer->_folder, _folder);
}

void ZFolderMoveCommand::doInvoke()
{
    const QString separator = _folder->separator();
    const QString parentName = _folder->fullName();
    // With the separator "/", a destination Work gives "/Work/" and the folder Old becomes
    // "/Work/Old"; the root, whose full name is empty, gives "/Old". The leading separator makes
    // the rename read the name from the root.
    QString prefix = separator;
    if (!parentName.isEmpty()) {
        prefix = parentName;
        if (!prefix.startsWith(separator))
            prefix.prepend(separator);
        if (!prefix.endsWith(separator))
            prefix.append(separator);
    }
    quint64 index = _index;
    for (const auto &folder : _folders) {
        if (hasAborted())
            return;
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Moving \"%@\"..."), ostrel::displayName(*folder));
        // The destination is passed as the parent so that the name is entered in its child order;
        // the rename's default would be the old parent.
        invokeSubcommand(std::make_shared<ZFolderRenameCommand>(folder, prefix + folder->name(), index, _folder));
        // With a start index of 2, three folders ask for places 2, 3 and 4 and so keep their
        // order.
        ++index;
    }
}

// --- Delete

ZFolderDeleteCommand::ZFolderDeleteCommand(const ZFolderList &folders) : _folders(folders)
{
}

QString ZFolderDeleteCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while deleting folders.");
}

bool ZFolderDeleteCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const auto *peer = managementPeer<ZFolderDeleteCommand>(*this, other);
    return peer && managementSameLists(peer->_folders, _folders);
}

void ZFolderDeleteCommand::doInvoke()
{
    for (const auto &folder : _folders) {
        if (hasAborted())
            return;
        deleteFolderRecursively(folder);
    }
}

void ZFolderDeleteCommand::deleteFolderRecursively(const std::shared_ptr<ZFolder> &folder)
{
    // Each level has its own try, so a subfolder found missing ends only its own call and its
    // siblings are still deleted.
    try {
        if (folder->type() & ZFolder::HoldsFolders) {
            for (const auto &child : folder->folders()) {
                if (hasAborted())
                    break;
                deleteFolderRecursively(child);
            }
        }
        // After an abort in the loop some children may remain, so their parent must stay.
        if (hasAborted())
            return;
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting \"%@\"..."),
                                        ostrel::fullDisplayName(*folder));
        const std::shared_ptr<ZAccount> account = ostrel::account(*folder);
        const bool holdsMessages = (folder->type() & ZFolder::HoldsMessages) != 0;
        // Runs before the folder goes, because the UIDs are read from its messages.
        if (account && account->isPOP3Account() && holdsMessages && !ostrel::isRemote(*folder))
            deleteMessagesInFolder(folder);
        if (const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(account)) {
            if (holdsMessages)
                managementTolerateSubscription("-[ZFolderDeleteCommand _deleteFolderRecursively:]",
                                               [&] { ZIMAPRoad::unsubscribeFromFolder(*this, folder, imap); });
            ZIMAPRoad::deleteFolder(*this, folder, imap);
        }
        // An abort that came during the server work leaves the local folder in place.
        if (hasAborted())
            return;
        if (folder->isOpened())
            folder->close(false);
        // A false result is an error only if the folder is still there.
        if (!folder->deleteFolder(false) && folder->exists())
            managementFail("Could not delete the folder \"%@\".", ostrel::displayName(*folder));
    } catch (const ZException &e) {
        // Gone already.
        if (!zb::isName(e, ZFolderNotFoundException))
            throw;
    }
}

void ZFolderDeleteCommand::deleteMessagesInFolder(const std::shared_ptr<ZFolder> &folder)
{
    const bool wasOpen = folder->isOpened();
    if (!wasOpen)
        folder->openWithMode(ZFolder::ReadWrite);
    const ZMessageList messages = folder->messages();
    const auto pop3 = std::dynamic_pointer_cast<ZPOP3Account>(ostrel::account(*folder));
    QStringList uids;
    // The UIDs are gathered before the expunge removes the messages; messages without one are
    // passed over.
    if (pop3 && !ostrel::isRemote(*folder))
        for (const auto &message : messages) {
            const QString uid = ZPOP3Account::POP3UIDOfMessage(message);
            if (!uid.isEmpty())
                uids << uid;
        }
    // expunge takes no list and goes by the flag, so the messages must be flagged first.
    folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), messages);
    folder->expunge();
    // A UID can be in the list only if pop3 was set, so this test also covers the null case.
    if (!uids.isEmpty()) {
        const auto list = pop3->UIDList();
        list->setDeletedFromTrash(true, uids);
        list->archive();
    }
    if (!wasOpen)
        folder->close(false);
}
