// Creating, deleting and renaming mirror folders on disk.
#include "Ostrel/mirror/store/ZOLocalFolder.h"

#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

namespace {

// Both keys describe the directory itself, so moveMessagesTo leaves them out when it hands a
// folder's other keys over.
const QString nameKeyInMirror = QStringLiteral("Name");
const QString childrenOrderKeyInMirror = QStringLiteral("ChildrenOrder");

void storeMirrorName(ZFolderProperty &property, const QString &name)
{
    // Reload comes first so that the name is set on top of the keys the file holds now, and the
    // write at the end takes them all along.
    property.reload();
    property.setProperty(name, nameKeyInMirror);
    property.synchronize();
}

// Removes a directory with everything in it (a symbolic link inside is
// removed, never followed); one already gone counts as removed.
bool removeMirrorDirectory(ZFile &directory, const char *operation)
{
    // A failed deletion counts as an error just when the directory is still there afterwards.
    if (directory.deleteAll() || !directory.exists())
        return true;
    ZLog("%@: %@", QString::fromLatin1(operation), directory.error().description());
    return false;
}

} // namespace

// The callers here ignore the return value and read made, which tells whether this call made the
// folder's own directory; new ancestors alone leave it false.
bool ZOLocalFolder::createFolderDirectory(const std::shared_ptr<ZOLocalFolder> &folder, bool *made)
{
    *made = false;
    if (!folder->_directoryFile)
        return false;
    // Every missing ancestor first, from the top; each gets its name.
    QList<std::shared_ptr<ZOLocalFolder>> missing;
    // Climbs until it meets the root, whose full name is empty, or a directory that exists.
    // Prepending puts the topmost first: for A/B/C/D with just A on disk, missing becomes A/B,
    // A/B/C, and D itself is made after the loop.
    for (auto parent = std::dynamic_pointer_cast<ZOLocalFolder>(folder->parentFolder());
         parent && !parent->_fullName.isEmpty() && parent->_directoryFile && !parent->_directoryFile->isDirectory();
         parent = std::dynamic_pointer_cast<ZOLocalFolder>(parent->parentFolder()))
        missing.prepend(parent);
    for (const auto &ancestor : missing) {
        // A failure here leaves the ancestors made so far in place.
        if (!ancestor->_directoryFile->createDirectory()) {
            ZLog("%@: %@", QStringLiteral("-[ZOLocalFolder _createFolder]"),
                 ancestor->_directoryFile->error().description());
            return false;
        }
        if (ancestor->_property)
            storeMirrorName(*ancestor->_property, ancestor->name());
    }
    *made = folder->_directoryFile->createDirectory();
    if (!*made)
        ZLog("%@: %@", QStringLiteral("-[ZOLocalFolder _createFolder]"), folder->_directoryFile->error().description());
    return *made;
}

bool ZOLocalFolder::createWithType(quint64 type)
{
    if (_fullName.isEmpty())
        return false; // the root exists with the store
    bool made = false;
    // The result is not tested at once, because a directory that exists already may still be given
    // messages below.
    createFolderDirectory(std::static_pointer_cast<ZOLocalFolder>(shared_from_this()), &made);
    if (made && _property)
        storeMirrorName(*_property, name());
    // Adds messages to a directory whoever made it. Without HoldsMessages in the type, a directory
    // that was not made by this call means failure.
    if ((type & HoldsMessages) && _directoryFile && _directoryFile->isDirectory() && _cache) {
        if (!_cache->create()) {
            // Just a directory made by this call is taken back; one that was there before may hold
            // child folders.
            if (made)
                removeMirrorDirectory(*_directoryFile, "-[ZOLocalFolder createWithType:]");
            return false;
        }
    } else if (!made) {
        return false;
    }
    _type = type;
    _exists = true;
    notifyFolderObserversOfName(ZFolderDidCreateNotification);
    return true;
}

bool ZOLocalFolder::deleteFolder(bool recursive)
{
    // Comes before the first change on disk, so a folder that fails the check is left whole.
    checkClosed();
    // Listed before anything goes, as the list also decides about the directory: with one child
    // and recursive false, the messages go but the directory stays for the child.
    const ZFolderList children = foldersWithPattern(QStringLiteral("%"));
    if (recursive) {
        // The first child that fails ends the deletion. Children before it are gone, while this
        // folder's own messages are untouched, since they go later.
        for (const auto &child : children)
            if (!child->deleteFolder(true))
                return false;
    }
    if ((_type & HoldsMessages) && _cache && !_cache->deleteCache())
        return false;
    if ((recursive || children.isEmpty()) && !removeMirrorDirectory(*_directoryFile, "-[ZOLocalFolder delete:]"))
        return false;
    _type = 0;
    _exists = false;
    notifyFolderObserversOfName(ZFolderDidDeleteNotification);
    return true;
}

bool ZOLocalFolder::renameTo(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder)
        throw ZException(NSInvalidArgumentException, QStringLiteral("Cannot rename to nil folder"));
    const auto target = std::dynamic_pointer_cast<ZOLocalFolder>(folder);
    if (!target)
        throw ZException(NSInvalidArgumentException,
                         zFormat("Folder '%@' is not an instance of ZOLocalFolder", folder->fullName()));
    checkClosed();
    checkExists();
    // Taken before the target is made. When A is renamed to A/B, the new directory A/B is then not
    // in the list, and renameChildren does not try to move it into itself.
    const ZFolderList toRename = foldersWithPattern(QStringLiteral("*"));
    QList<std::shared_ptr<ZOLocalFolder>> received;
    // A partial rename posts no notification; what has moved stays at the target.
    if (!renameStep(*target, toRename, received)) {
        ZLog("Folder '%@' was renamed to '%@' in part only", _fullName, target->_fullName);
        return false;
    }
    notifyFolderObserversOfName(ZFolderDidRenameNotification, target);
    return true;
}

// This folder (and the folders of toRename below it) onto the target:
// messages and property keys once per folder, then the children, then
// plain files; an emptied old directory goes.
bool ZOLocalFolder::renameStep(ZOLocalFolder &target, const ZFolderList &toRename,
                               QList<std::shared_ptr<ZOLocalFolder>> &received)
{
    const auto targetPointer = std::static_pointer_cast<ZOLocalFolder>(target.shared_from_this());
    makeRenameTarget(targetPointer);
    // A folder that has just received messages must not pass them on. If A is renamed to an
    // existing A/B, A's messages land in A/B; when the walk reaches A/B as a child of A, this test
    // keeps them there.
    const bool receivedAlready = std::any_of(received.begin(), received.end(),
                                             [&](const auto &f) { return f->isEqual(*this); });
    if (!receivedAlready && (type() & HoldsMessages)) {
        if (!moveMessagesTo(target))
            return false;
        received.append(targetPointer);
    }
    // Children go before the directory is looked at, because removeEmptiedDirectory keeps it while
    // child folders remain.
    if (!renameChildren(target, toRename, received))
        return false;
    movePlainFilesTo(target);
    return removeEmptiedDirectory();
}

// The target's directory, made with this folder's name and children order
// when it is new.
void ZOLocalFolder::makeRenameTarget(const std::shared_ptr<ZOLocalFolder> &target)
{
    bool made = false;
    createFolderDirectory(target, &made);
    // A target directory that was there already keeps its own name and children order.
    if (!made)
        return;
    target->_type |= HoldsFolders;
    target->_exists = true;
    if (target->_property) {
        target->_property->reload();
        target->_property->setProperty(target->name(), nameKeyInMirror);
        // The children order is copied at this point because moveMessagesTo drops the key.
        target->_property->setProperty(
            _property ? _property->propertyForKey(childrenOrderKeyInMirror) : QVariant(), childrenOrderKeyInMirror);
        target->_property->synchronize();
    }
}

// The message cache's directory and the property keys but the name and the
// children order.
bool ZOLocalFolder::moveMessagesTo(ZOLocalFolder &target)
{
    // On failure neither the type bits nor the properties of the two folders have been changed.
    if (!_cache || !target._cache || !_cache->renameToCache(*target._cache))
        return false;
    target._type |= HoldsMessages;
    // With this bit cleared, HoldsFolders can be the sole type left, which removeEmptiedDirectory
    // asks for.
    _type &= ~HoldsMessages;
    if (_property && target._property) {
        QVariantMap keys = _property->properties();
        keys.remove(nameKeyInMirror);
        keys.remove(childrenOrderKeyInMirror);
        // The target's file is written before the keys are removed here, so a stop in between
        // leaves them in both files and not in neither.
        target._property->addProperties(keys);
        target._property->synchronize();
        _property->removePropertiesForKeys(keys.keys());
        _property->synchronize();
    }
    return true;
}

bool ZOLocalFolder::renameChildren(ZOLocalFolder &target, const ZFolderList &toRename,
                                   QList<std::shared_ptr<ZOLocalFolder>> &received)
{
    for (const auto &child : childFolders()) {
        const bool listed = std::any_of(toRename.begin(), toRename.end(),
                                        [&](const auto &f) { return f->isEqual(*child); });
        if (!listed)
            continue; // the target itself, when it lies inside this folder
        // The child keeps its name relative to this folder: with A renamed to Z, A/B goes to Z/B,
        // and the recursion takes A/B/C to Z/B/C.
        const auto childTarget =
            std::dynamic_pointer_cast<ZOLocalFolder>(target.folderForName(relativeNameToFolder(*child)));
        if (!childTarget || !child->renameStep(*childTarget, toRename, received))
            return false;
    }
    return true;
}

// Plain files (a symbolic link moves as the link itself); a name the target
// holds already stays.
void ZOLocalFolder::movePlainFilesTo(ZOLocalFolder &target)
{
    // A directory that cannot be listed is treated as empty here.
    const auto entries = _directoryFile->directoryFiles().value_or(QList<std::shared_ptr<ZFile>>());
    for (const auto &entry : entries) {
        // Directories are left to the child and message steps, and the property file stays because
        // its keys were handed over one by one.
        if (entry->isDirectory() || entry->name() == ZFolderProperty::filename())
            continue;
        // The separate link test makes a link whose own target is gone count as a taken name too.
        const auto there = ZFile::fileWithParentFile(target._directoryFile.get(), entry->name());
        if (!there->exists() && !there->isSymbolicLink() && !entry->moveToFile(*there))
            ZLog("%@: %@", QStringLiteral("-[ZOLocalFolder _renameTo:foldersToRename:renamedFolders:]"),
                 entry->error().description());
    }
}

// Whatever could not move keeps the directory: a rename never deletes what
// it did not move.
bool ZOLocalFolder::removeEmptiedDirectory()
{
    // Not removing is a success in these cases: the directory is gone, it still holds messages, or
    // child folders remain, as when the target lies inside it.
    if (!exists() || _type != HoldsFolders || !childFolders().isEmpty())
        return true;
    QStringList left = _directoryFile->directoryContents().value_or(QStringList());
    // The property file alone does not keep the directory. With FolderInfo.plist and notes.txt
    // inside, notes.txt is left over and the directory stays.
    left.removeAll(ZFolderProperty::filename());
    if (!left.isEmpty()) {
        ZLog("Folder '%@' keeps its directory '%@': %@ could not move", _fullName, _directoryFile->path(),
             left.join(QStringLiteral(", ")));
        return true;
    }
    if (!removeMirrorDirectory(*_directoryFile, "-[ZOLocalFolder _renameTo:foldersToRename:renamedFolders:]"))
        return false;
    // Reset after the removal has succeeded, so a failure leaves the object describing a folder
    // that still exists.
    _type = 0;
    _exists = false;
    return true;
}
