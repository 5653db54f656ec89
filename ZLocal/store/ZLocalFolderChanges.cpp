// Creating, deleting and renaming local folders.
#include "ZLocal/store/ZLocalFolder.h"

#include <cerrno>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

namespace {

// moveOnto keeps this key and the next out of the merge of two folders' properties: the name
// belongs to the target, and the order is copied only into a directory just made.
const QString nameKeyInLocalFolderChanges = QStringLiteral("Name");
const QString childrenOrderKeyInLocalFolderChanges = QStringLiteral("ChildrenOrder");

// The name has to reach FolderInfo.plist, because a scan of the root takes a folder's name from
// there and not from its "Folder N" directory.
void storeName(ZFolderProperty &property, const QString &name)
{
    property.setProperty(name, nameKeyInLocalFolderChanges);
    property.synchronize();
}

// Removes a directory with everything in it; one that is already gone counts
// as removed.
bool removeDirectory(ZFile &directory)
{
    if (directory.deleteAll() || !directory.exists())
        return true;
    ZLog("%@", directory.error().description());
    return false;
}

} // namespace

bool ZLocalFolder::createFolderDirectory(const std::shared_ptr<ZLocalFolder> &folder, bool *made)
{
    *made = false;
    // A folder without a directory file, such as the root, cannot be created; the result and *made
    // are then both false, and they agree in every other case too.
    if (!folder->_directoryFile)
        return false;
    // Every missing ancestor first, from the top; each gets its name.
    QList<std::shared_ptr<ZLocalFolder>> missing;
    // Climbs until a directory exists or the root is reached. For "a/b/c" with nothing on disk it
    // meets a/b, then a; prepending turns that into a, a/b, the order in which they must be made.
    for (auto parent = std::dynamic_pointer_cast<ZLocalFolder>(folder->parentFolder());
         parent && !parent->_fullName.isEmpty() && parent->_directoryFile
         && !parent->_directoryFile->isDirectory();
         parent = std::dynamic_pointer_cast<ZLocalFolder>(parent->parentFolder()))
        missing.prepend(parent);
    for (const auto &ancestor : missing) {
        if (ancestor->_directoryFile->createDirectory() && ancestor->_property) {
            // The property object was taken before its directory existed, so it is reloaded before
            // the name goes in.
            ancestor->_property->reload();
            storeName(*ancestor->_property, ancestor->name());
        }
    }
    *made = folder->_directoryFile->createDirectory();
    return *made;
}

bool ZLocalFolder::createWithType(quint64 type)
{
    bool made = false;
    const bool createdDirectory =
        createFolderDirectory(std::static_pointer_cast<ZLocalFolder>(shared_from_this()), &made);
    // Only a directory made by this call gets a name; one that was there already keeps what its
    // property file says.
    if (made && _property)
        storeName(*_property, name());
    // Also serves a directory that exists without messages: made is then false, but an index can
    // still be added. Without HoldsMessages the call succeeds only if it created the directory.
    if ((type & HoldsMessages) && _directoryFile && _directoryFile->isDirectory() && _messageIndex) {
        if (!_messageIndex->create()) {
            // Undoes only this call's own work, so a directory that was there before survives a
            // failed index.
            if (made)
                removeDirectory(*_directoryFile);
            return false;
        }
        _messageIndex->reload();
    } else if (!createdDirectory) {
        return false;
    }
    // Taken from the argument and not from disk; the next exists() works it out afresh.
    _type = type;
    _exists = true;
    notifyFolderObserversOfName(ZFolderDidCreateNotification);
    return true;
}

bool ZLocalFolder::deleteFolder(bool recursive)
{
    checkClosed();
    // Asked before anything is removed, since the answer decides below whether the directory may
    // go. It also raises for a folder that does not exist.
    const ZFolderList children = foldersWithPattern(QStringLiteral("%"));
    if (recursive) {
        // Every folder below, children before their parents, without recursion.
        const ZFolderList below = foldersWithPattern(QStringLiteral("*"));
        // Backwards through A, A/x, B means B, A/x, A. Each folder has lost its subfolders by its
        // turn, so the plain delete takes its directory too. The first failure stops the walk, and
        // folders already deleted stay deleted.
        for (auto it = below.rbegin(); it != below.rend(); ++it)
            if (!(*it)->deleteFolder(false))
                return false;
    }
    if ((_type & HoldsMessages) && _messageIndex && !_messageIndex->deleteIndex())
        return false;
    // Without recursive, a folder that has children loses its messages but keeps its directory,
    // which still holds those children. The object counts as deleted either way.
    if ((recursive || children.isEmpty()) && !removeDirectory(*_directoryFile))
        return false;
    _type = 0;
    _exists = false;
    notifyFolderObserversOfName(ZFolderDidDeleteNotification);
    return true;
}

bool ZLocalFolder::renameTo(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder)
        throw ZException(NSInvalidArgumentException, QStringLiteral("Cannot rename to nil folder"));
    const auto destination = std::dynamic_pointer_cast<ZLocalFolder>(folder);
    if (!destination)
        throw ZException(NSInvalidArgumentException,
                         zFormat("Folder '%@' is not an instance of ZLocalFolder", folder->fullName()));
    checkClosed();
    checkExists();
    // Listed before anything moves. When "A" is renamed to a new "A/B", that directory appears
    // below A during the move, and its absence from this list keeps moveOnto from descending into
    // it.
    const ZFolderList toMove = foldersWithPattern(QStringLiteral("*"));
    QList<std::shared_ptr<ZLocalFolder>> moved;
    // On false, whatever has moved so far stays at the destination and no notification is posted.
    if (!moveOnto(*destination, toMove, moved))
        return false;
    notifyFolderObserversOfName(ZFolderDidRenameNotification, destination);
    return true;
}

// Moves this folder and the folders of toMove below it onto the destination
// and its subfolders of the same relative names: messages, property keys and
// plain files go over, emptied source directories go away.
bool ZLocalFolder::moveOnto(ZLocalFolder &destination, const ZFolderList &toMove,
                            QList<std::shared_ptr<ZLocalFolder>> &moved)
{
    using Pair = std::pair<std::shared_ptr<ZLocalFolder>, std::shared_ptr<ZLocalFolder>>;
    QList<Pair> pending{{std::static_pointer_cast<ZLocalFolder>(shared_from_this()),
                         std::static_pointer_cast<ZLocalFolder>(destination.shared_from_this())}};
    QList<Pair> visited; // parents before children
    while (!pending.isEmpty()) {
        // Named copies, not a structured binding: lambdas below capture them.
        const Pair next = pending.takeLast();
        const auto source = next.first;
        const auto target = next.second;
        if (!target)
            return false;
        bool made = false;
        // The result is not needed: a target that already exists is merged into, and only a new
        // one gets a name and the source's children order.
        createFolderDirectory(target, &made);
        if (made) {
            target->_type |= HoldsFolders;
            target->_exists = true;
            if (auto p = target->_property) {
                p->reload();
                p->setProperty(target->name(), nameKeyInLocalFolderChanges);
                p->setProperty(source->_property ? source->_property->propertyForKey(childrenOrderKeyInLocalFolderChanges)
                                                 : QVariant(),
                               childrenOrderKeyInLocalFolderChanges);
                p->synchronize();
            }
        }
        // moved holds the targets filled so far. Renaming "A" to an existing "A/B" puts A's
        // messages into B, and B then comes up as a source itself; this test keeps those messages
        // from being carried on to "A/B/B".
        const bool alreadyMoved = std::any_of(moved.begin(), moved.end(), [&](const auto &f) {
            return f->isEqual(*source);
        });
        if ((source->type() & HoldsMessages) && !alreadyMoved) {
            if (!source->_messageIndex || !target->_messageIndex
                || !source->_messageIndex->renameToIndex(*target->_messageIndex))
                return false;
            target->_type |= HoldsMessages;
            source->_type &= ~HoldsMessages;
            if (source->_property && target->_property) {
                QVariantMap keys = source->_property->properties();
                keys.remove(nameKeyInLocalFolderChanges);
                keys.remove(childrenOrderKeyInLocalFolderChanges);
                // The target's properties are stored before the keys leave the source, so a
                // failure between the two leaves them in both places instead of neither.
                target->_property->addProperties(keys);
                target->_property->synchronize();
                source->_property->removePropertiesForKeys(keys.keys());
                source->_property->synchronize();
            }
            moved.append(target);
        }
        visited.append({source, target});
        const auto children = source->childFolders(QStringLiteral("%"));
        // pending is a stack, so pushing in reverse makes the children come up in listing order.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            const bool listed = std::any_of(toMove.begin(), toMove.end(),
                                            [&](const auto &f) { return f->isEqual(**it); });
            if (!listed)
                continue;
            pending.append({*it, std::dynamic_pointer_cast<ZLocalFolder>(
                                     target->folderForName(source->relativeNameToFolder(**it)))});
        }
    }
    // Children before parents: plain files move over, then an emptied
    // source directory goes. Whatever could not move (a name the
    // destination holds already, a directory that is no folder here) keeps
    // its directory: a rename never deletes what it did not move.
    for (auto it = visited.rbegin(); it != visited.rend(); ++it) {
        const auto &[source, target] = *it;
        const auto entries = source->_directoryFile->directoryFiles().value_or(QList<std::shared_ptr<ZFile>>());
        for (const auto &entry : entries) {
            if (entry->isDirectory() || entry->name() == ZFolderProperty::filename())
                continue;
            // A file whose name the target already has is not overwritten; it stays and so keeps
            // the source directory alive.
            const auto there = ZFile::fileWithParentFile(target->_directoryFile.get(), entry->name());
            if (!there->exists())
                entry->moveToFile(*there);
        }
        // exists() refreshes _type, so the comparison means that no messages are left. Walking
        // visited backwards has dealt with the subfolders by now, and any that still exist also
        // keep this directory.
        if (source->exists() && source->_type == HoldsFolders
            && source->childFolders(QStringLiteral("%")).isEmpty()) {
            QStringList left = source->_directoryFile->directoryContents().value_or(QStringList());
            // The property file does not count as content: it was not moved and goes with the
            // directory.
            left.removeAll(ZFolderProperty::filename());
            if (!left.isEmpty()) {
                ZLog("Folder '%@' keeps its directory '%@': %@ could not move", source->_fullName,
                     source->_directoryFile->path(), left.join(QStringLiteral(", ")));
                continue;
            }
            if (!removeDirectory(*source->_directoryFile))
                return false;
            source->_type = 0;
            source->_exists = false;
        }
    }
    return true;
}
