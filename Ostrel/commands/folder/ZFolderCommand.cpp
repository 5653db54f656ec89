/*
 * Ties a command to the life of one folder through notification observers registered under the
 * command's address. The constructor and later changes both go through setFolder, which swaps the
 * registrations; the destructor drops them. Equality and hash rest on the same folder, so the two
 * must change together.
 */
#include "Ostrel/commands/folder/ZFolderCommand.h"

#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZLocal/store/ZLocalMessage.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZFolderCommand, ZCommand, 0) {}

ZFolderCommand::ZFolderCommand(const std::shared_ptr<ZFolder> &folder)
{
    setFolder(folder);
}

ZFolderCommand::~ZFolderCommand()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

void ZFolderCommand::setFolder(const std::shared_ptr<ZFolder> &folder)
{
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // Clears whatever is registered under this address, a subclass's entries included.
    if (_folder)
        center.removeObserver(this);
    // The handlers below use _folder without a null test: they are registered only after it is
    // set, and the old ones are removed before it changes.
    _folder = folder;
    if (!_folder)
        return;
    const std::shared_ptr<ZStore> store = _folder->store();
    if (!store)
        return;
    // The notices only set the abort flag: they may come on any thread.
    center.addObserver(this, ZServiceConnectionDidCloseNotification, store.get(),
                       [this](const ZNotification &) { abort(); });
    center.addObserver(this, ZStoreFolderDidDeleteNotification, store.get(), [this](const ZNotification &n) {
        const auto deleted = zObject<ZFolder>(n.userInfo().value(ZFolderKey));
        if (deleted && _folder->isEqual(*deleted))
            abort();
    });
    // Renaming a folder changes the path of everything below it: for a command on A/B, a rename of
    // A aborts too.
    center.addObserver(this, ZStoreFolderDidRenameNotification, store.get(), [this](const ZNotification &n) {
        const auto renamed = zObject<ZFolder>(n.userInfo().value(ZFolderKey));
        if (renamed && (_folder->isEqual(*renamed) || _folder->isDescendantOfFolder(*renamed)))
            abort();
    });
}

bool ZFolderCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    if (!other.isKindOfClass(zclass()))
        return false;
    const auto *command = dynamic_cast<const ZFolderCommand *>(&other);
    if (!command)
        return false;
    // Two commands without a folder are equal, which is why hash gives both 0.
    return command->_folder == _folder || (command->_folder && _folder && command->_folder->isEqual(*_folder));
}

size_t ZFolderCommand::hash() const
{
    return _folder ? _folder->hash() : 0;
}

void ZFolderCommand::flushMessageCache(const std::shared_ptr<ZMessage> &message)
{
    // The first matching class wins; a null or other message passes through untouched.
    if (const auto mirrored = std::dynamic_pointer_cast<ZOLocalMessage>(message))
        mirrored->flushCache();
    else if (const auto local = std::dynamic_pointer_cast<ZLocalMessage>(message))
        local->flushCache();
    else if (const auto imap = std::dynamic_pointer_cast<ZIMAPMessage>(message))
        imap->flushCache();
}
