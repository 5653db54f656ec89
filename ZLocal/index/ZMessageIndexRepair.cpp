// Loading of ZMessageIndex: the index file read (an old hidden name taken
// over, a damaged file set aside), and repair from the directory when the
// file is missing, damaged or older than the directory.
#include "ZLocal/index/ZMessageIndex.h"

#include <QHash>
#include <QSet>
#include <cstring>

#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFile.h"
#include "ZLocal/index/ZIndexArchiveReader.h"
#include "ZLocal/index/ZIndexDirectoryLock.h"
#include "ZLocal/index/ZIndexFileBytes.h"

namespace {

const char *const oldIndexName = ".MessageIndexArchive";
const char *const corruptSuffix = ".corrupt";
// Hidden files of an append and of an index write under way.
const QLatin1String newMessagePrefix(".new.");
const QLatin1String newIndexPrefix(".MessageIndexArchive.");

bool isSkippedRepairName(const QString &name)
{
    return name.isEmpty() || name.startsWith(u'.') || name.endsWith(u'~')
           || name.endsWith(QLatin1String(corruptSuffix))
           || name == QLatin1String("MessageIndexArchive") || name == QLatin1String("MessageCache")
           || name == QLatin1String("MessageStatus");
}

} // namespace

// --- Loading and repair

void ZMessageIndex::load(Repair repair)
{
    {
        std::lock_guard<std::mutex> guard(_directoryLock);
        ensureProcessLock();
    }
    const auto index = indexFile();
    const auto old = ZFile::fileWithParentFile(_directoryFile.get(), QString::fromLatin1(oldIndexName));
    if (old->exists()) {
        const double stamp = zlocal::modificationTimeIntervalSince1970(_directoryFile->path());
        if (index->exists())
            old->deleteFile();
        else
            old->renameToFile(*index);
        zlocal::setModificationTimeIntervalSince1970(_directoryFile->path(), stamp);
    }

    ZIndexElements loaded;
    bool corrupt = false, skipped = false;
    ZIndexFileBytes bytes;
    if (!bytes.read(index->path())) {
        // An index that is there but cannot be read may still hold flags
        // that the files do not: kept aside, never deleted.
        if (index->exists())
            corrupt = moveAsideCorrupt(QStringLiteral("the file could not be read"));
    } else if (bytes.bytes().isEmpty()) {
        if (index->exists()) {
            ZLog("Size of message index file '%@' is zero", index->path());
            index->deleteFile();
        }
    } else {
        try {
            loaded = elementsWithArchiveData(bytes.bytes(), index->path(), &skipped);
        } catch (const ZException &e) {
            corrupt = moveAsideCorrupt(e.reason());
        }
    }
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        _elements = loaded;
        _unreadMessageCount = -1;
        _modified = skipped;
        for (const auto &element : std::as_const(_elements))
            _usedNames.insert(element->fileName());
    }
    if (corrupt || (repair == Repair::Allowed && isModifiedOnDisk()))
        recoverFromDirectory();
}

ZIndexElements ZMessageIndex::elementsWithArchiveData(QByteArrayView data, const QString &path,
                                                      bool *skipped)
{
    // The form this system writes is read by the index's own reader; any
    // other (older elements, damage) by the generic one.
    ZIndexElements entries;
    if (auto known = ZIndexArchiveReader::elementsWithData(data)) {
        entries = std::move(*known);
    } else {
        const QVariant root = ZUnarchiver::unarchiveObjectWithData(data.toByteArray());
        if (root.isValid() && root.metaType() != QMetaType::fromType<QVariantList>()) {
            ZLog("Message index elements must be a subclass of NSArray (%@)",
                 QString::fromLatin1(root.metaType().name()));
            return entries;
        }
        const QVariantList list = root.toList();
        entries.reserve(list.size());
        for (qsizetype i = 1; i < list.size(); ++i)
            entries.append(zObject<ZIndexElement>(list.at(i)));
    }
    ZIndexElements loaded;
    loaded.reserve(entries.size());
    for (qsizetype i = 1; i <= entries.size(); ++i) {
        const auto &element = entries.at(i - 1);
        if (!element || !element->hasPlainFileName()) {
            // Never follow a name that is not one plain component; the file
            // it names (if any) stays where it is.
            ZLog("Message index '%@': entry %ld has no plain file name; skipped", path, qint64(i));
            if (skipped)
                *skipped = true;
            continue;
        }
        loaded.append(element);
    }
    return loaded;
}

bool ZMessageIndex::moveAsideCorrupt(const QString &reason)
{
    const auto index = indexFile();
    const auto aside = ZFile::fileWithParentFile(_directoryFile.get(),
                                                 indexFileName() + QLatin1String(corruptSuffix));
    ZLog("Could not read message index from '%@': %@", index->path(), reason);
    if (!index->renameToFile(*aside)) {
        // Repair must not overwrite what it could not move away.
        throw ZException(NSInvalidUnarchiveOperationException,
                         zFormat("Could not read message index from '%@': %@", index->path(), reason));
    }
    ZLog("Message index '%@' moved aside to '%@'; rebuilding it", index->path(), aside->path());
    return true;
}

bool ZMessageIndex::isModifiedOnDisk() const
{
    const auto index = indexFile();
    if (!index->exists())
        return true;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (_elements.isEmpty())
            return true;
    }
    const double directoryTime = zlocal::modificationTimeIntervalSince1970(_directoryFile->path());
    const double indexTime = zlocal::modificationTimeIntervalSince1970(index->path());
    if (directoryTime < indexTime)
        return false;
    ZLog("'%@' is modified", _directoryFile->path());
    return true;
}

void ZMessageIndex::recoverFromDirectory()
{
    std::lock_guard<std::mutex> directoryGuard(_directoryLock);
    bool changed = false;
    const QStringList names = _directoryFile->isDirectory()
                                  ? _directoryFile->directoryContents().value_or(QStringList())
                                  : QStringList();

    // What a crash left: tombstones of expunged messages (their elements go,
    // for good) and temporaries of appends and index writes.
    QStringList leftovers;
    QSet<QByteArray> buried;
    for (const QString &name : names) {
        if (name.startsWith(QLatin1String(tombstonePrefix))) {
            buried.insert(name.mid(qsizetype(std::strlen(tombstonePrefix))).toUtf8());
            leftovers << name;
        } else if (name.startsWith(newMessagePrefix) || name.startsWith(newIndexPrefix)) {
            leftovers << name;
        }
    }
    ZIndexElements elements;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (!buried.isEmpty()) {
            const qsizetype before = _elements.size();
            _elements.removeIf([&](const ZIndexElement::Ref &e) { return buried.contains(e->fileName()); });
            if (_elements.size() != before) {
                ZLog("Update message index: %ld expunged message(s) left out", qint64(before - _elements.size()));
                _unreadMessageCount = -1;
                changed = true;
            }
            for (const QByteArray &name : std::as_const(buried))
                _usedNames.insert(name);
        }
        elements = _elements;
    }

    // Files changed since their elements were made: the same message edited
    // keeps its flags; another message under the name (its size or headers
    // differ) is a new message, and the element it replaced goes.
    ZIndexElements found, replaced;
    for (const auto &element : std::as_const(elements)) {
        if (!element->isFileModifiedWithParentFile(*_directoryFile))
            continue;
        ZLog("Update message index: '%s' might be modified", element->fileName());
        const auto file = element->fileWithParentFile(*_directoryFile);
        const auto fresh = file ? ZIndexElement::elementWithFile(*file) : nullptr;
        if (!fresh)
            continue; // vanished: stays listed
        if (element->isSameMessageAs(*fresh)) {
            std::lock_guard<std::mutex> guard(_elementsLock);
            element->takeFileFieldsFrom(*fresh);
            changed = true;
        } else {
            ZLog("Add message index: '%s' holds another message; listed anew", element->fileName());
            replaced.append(element);
            found.append(fresh);
        }
    }

    // Files no element names.
    if (_directoryFile->isDirectory()) {
        QHash<QByteArray, int> named;
        for (const auto &element : std::as_const(elements))
            ++named[element->fileName()];
        ZIndexElements added;
        for (qsizetype i = names.size() - 1; i >= 0; --i) {
            const QString &name = names.at(i);
            if (isSkippedRepairName(name))
                continue;
            const auto it = named.find(name.toUtf8());
            if (it != named.end() && it.value() > 0) {
                --it.value();
                continue;
            }
            const auto file = ZFile::fileWithParentFile(_directoryFile.get(), name);
            if (file->isDirectory())
                continue;
            if (auto element = ZIndexElement::elementWithFile(*file)) {
                ZLog("Add message index: '%@' found", name);
                added.prepend(element);
            }
        }
        found.append(added);
    }
    ZIndexElements snapshot;
    {
        std::lock_guard<std::mutex> guard(_elementsLock);
        if (!replaced.isEmpty()) {
            _elements.removeIf([&](const ZIndexElement::Ref &e) { return replaced.contains(e); });
            changed = true;
        }
        if (!found.isEmpty()) {
            _elements.append(found);
            for (const auto &element : std::as_const(found))
                _usedNames.insert(element->fileName());
            changed = true;
        }
        if (changed)
            _unreadMessageCount = -1;
        changed = changed || _modified;
        for (const auto &element : std::as_const(_elements))
            snapshot.append(element->copy());
        _modified = false;
    }
    if (!changed) {
        removeFiles(leftovers);
        stampDirectory();
        return;
    }
    // A tombstone goes only once an index without its message is written.
    if (!writeElementsAndStamp(snapshot, leftovers)) {
        std::lock_guard<std::mutex> guard(_elementsLock);
        noteModified();
    }
}
