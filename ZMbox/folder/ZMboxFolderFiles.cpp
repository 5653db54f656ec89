// ZMboxFolder: the folder operations over the file system: the hierarchy,
// creating, deleting, renaming and listing.
#include "ZMbox/folder/ZMboxFolder.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZFileFilter.h"
#include "ZMbox/file/ZMboxFileLock.h"
#include "ZMbox/file/ZMboxRewriter.h"
#include "ZMessage/service/ZService.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

namespace {

[[noreturn]] void raiseMessaging(const QString &reason)
{
    throw ZException(ZMessagingException, reason);
}

QString localized(const char *text)
{
    return ZLocalizedString("MboxFolder", text);
}

} // namespace

// Works on the name alone: "archive/2006" gives "archive", and a name without a slash gives the
// empty name, which the store is asked for like any other. Null when the store is gone.
std::shared_ptr<ZFolder> ZMboxFolder::parentFolder()
{
    const auto owner = store();
    if (!owner)
        return nullptr;
    const QString full = fullName();
    const qsizetype slash = full.lastIndexOf(QLatin1Char('/'));
    return owner->folderForName(slash < 0 ? QString("") : full.left(slash));
}

std::shared_ptr<ZFolder> ZMboxFolder::folderForName(const QString &name)
{
    const auto owner = store();
    if (!owner)
        return nullptr;
    const QString full = fullName();
    // The empty full name adds no slash, so a child of the root is "box" and not "/box".
    return owner->folderForName(full.isEmpty() ? name : full + QLatin1Char('/') + name);
}

ZFolderList ZMboxFolder::foldersWithPattern(const QString &pattern)
{
    // A null pattern means "%", one level deep; an empty pattern that is not null is passed on as
    // it is.
    const QString effective = pattern.isNull() ? QStringLiteral("%") : pattern;
    const ZFileFilter filter(ZFileFilter::Directory | ZFileFilter::RegularFile, effective, true,
                             QStringList(), true);
    const auto entries = _file->directoryFilesWithFileFilter(&filter);
    ZFolderList found;
    if (!entries)
        return found;
    for (const auto &entry : *entries) {
        // The new file of a rewrite (or one a crash left) is no folder.
        if (ZMboxRewriter::isTemporaryName(entry->name()))
            continue;
        const auto folder = folderForName(entry->name());
        if (!folder)
            continue;
        found.append(folder);
        // "*" alone descends into sub folders; with other patterns the list stays at this level.
        if (effective != QStringLiteral("*"))
            continue;
        // The entry may vanish between the listing and the look at its type. A nested list is
        // appended after its call has returned, so when that call throws, the last element is
        // still this folder and removeLast takes back the right one.
        try {
            if (folder->type() & HoldsFolders)
                found.append(folder->foldersWithPattern(effective));
        } catch (const ZException &e) {
            if (e.name() != ZFolderNotFoundException)
                throw;
            found.removeLast();
        }
    }
    return found;
}

bool ZMboxFolder::createWithType(quint64 type)
{
    // Missing parents are made first, one inside the other: creating "archive/2006" makes
    // "archive". The recursion ends at the first ancestor that exists, or where there is no store
    // to ask for a parent.
    if (const auto parent = parentFolder(); parent && !parent->exists())
        parent->createWithType(HoldsFolders);
    // A directory is made for exactly HoldsFolders; a type that combines it with other bits gives
    // a file.
    const bool created = type == HoldsFolders ? _file->createDirectory() : _file->createFile();
    // What is on disk afterwards decides: nothing there is an error, while something that was
    // there before gives false and no notification.
    if (!_file->exists())
        raiseMessaging(zFormat(localized("Failed to create the folder \"%@\"."), _file->path()));
    if (!created)
        return false;
    notifyFolderObserversOfName(ZFolderDidCreateNotification);
    return true;
}

bool ZMboxFolder::deleteFolder(bool recursive)
{
    try {
        // type() raises when the folder itself is missing, which the catch below turns into false.
        // It is asked for a recursive delete only.
        if (recursive && (type() & HoldsFolders)) {
            // "%" is enough here, as each child deletes its own children in turn.
            for (const auto &sub : foldersWithPattern(QStringLiteral("%"))) {
                if (sub->isOpened())
                    sub->close(false);
                if (sub->exists())
                    sub->deleteFolder(true);
            }
        }
    } catch (const ZException &e) {
        if (e.name() == ZFolderNotFoundException)
            return false;
        throw;
    }
    if (mode() == ReadWrite && _fileHandle)
        zmbox::unlockFile(_fileHandle->fileDescriptor());
    const bool deleted = _file->deleteFile();
    // A file still there is an error; one that was already gone gives false, and observers hear
    // nothing.
    if (_file->exists())
        raiseMessaging(zFormat(localized("Failed to delete the folder \"%@\"."), _file->path()));
    if (!deleted)
        return false;
    notifyFolderObserversOfName(ZFolderDidDeleteNotification);
    return true;
}

bool ZMboxFolder::renameTo(const std::shared_ptr<ZFolder> &folder)
{
    // The move needs the target's own file, which a folder of another kind does not have.
    const auto target = std::dynamic_pointer_cast<ZMboxFolder>(folder);
    if (!target)
        throw ZException(NSInvalidArgumentException, QStringLiteral("Cannot rename to a folder of another kind"));
    if (!_file->exists())
        zm::raiseFolderNotFoundException(*this);
    // Tested before the move, so that it is not tried onto a name in use.
    if (target->file()->exists())
        raiseMessaging(zFormat(localized("The folder \"%@\" already exists."), target->name()));
    if (!_file->moveToFile(*target->file()))
        raiseMessaging(zFormat(localized("Failed to rename the folder \"%@\" to \"%@\"."), _file->path(),
                               target->file()->path()));
    // This object keeps its old path and no longer exists on disk afterwards; observers get the
    // target to go on with.
    notifyFolderObserversOfName(ZFolderDidRenameNotification, target);
    return true;
}
