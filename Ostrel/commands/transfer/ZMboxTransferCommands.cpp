#include "Ostrel/commands/transfer/ZMboxTransferCommands.h"

#include <QFile>
#include <QDateTime>
#include <QFileInfo>
#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZMbox/folder/ZMboxFolder.h"
#include "ZMbox/folder/ZMboxMessage.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZMessagingExceptions.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

Z_DEFINE_CLASS(ZMessageImportCommand, ZCommand, 0) {}
Z_DEFINE_CLASS(ZMessageExportCommand, ZCommand, 0) {}

namespace {

bool mboxSameFolder(const std::shared_ptr<ZFolder> &a, const std::shared_ptr<ZFolder> &b)
{
    return a == b || (a && b && a->isEqual(*b));
}

// Messages appended to a local destination at a time: several of the
// folder's sync groups, so that one group's sync overlaps the next one's
// writing; the bytes of these messages are held until the call returns.
constexpr qsizetype importGroupSize = 1024;
// A group is appended in pieces of at most this many bytes of messages.
constexpr quint64 importPieceBytes = 8 * 1024 * 1024;
// Messages larger than this are passed over (logged).
std::atomic<quint64> importMessageLimit{32 * 1024 * 1024};

QString mboxNumberedName(const QString &name, qint64 number)
{
    return number < 2 ? name : zFormat(QStringLiteral("%@ %ld"), name, number);
}

// Closes without letting a second failure hide the first one.
void mboxCloseQuietly(const std::shared_ptr<ZFolder> &folder)
{
    try {
        if (folder && folder->isOpened())
            folder->close(false);
    } catch (const ZException &e) {
        ZLog("closing '%@' failed: %@", folder->fullName(), e.reason());
    }
}

// Where an unfinished import of a file into a local folder stands, kept in
// the folder's settings ("ImportResume") and synced after every group: the
// file it reads (path, size, time), where the messages imported so far end
// in it, how many the folder got from it, and how many are being appended
// (a kill amid the append leaves up to that many past the offset).
const QString importResumeKey = QStringLiteral("ImportResume");

struct ZImportResumePoint {
    quint64 offset = 0;
    qint64 count = 0;
    qint64 pending = 0;
};

QVariantMap importSourceKey(const QString &path)
{
    const QFileInfo info(path);
    return {{QStringLiteral("Path"), info.absoluteFilePath()},
            {QStringLiteral("Size"), info.size()},
            {QStringLiteral("Modified"), info.lastModified().toSecsSinceEpoch()}};
}

std::optional<QVariantMap> importResumeRecord(const std::shared_ptr<ZFolder> &folder, const QVariantMap &source)
{
    const std::shared_ptr<ZFolderProperty> property = folder->property();
    const std::optional<QVariantMap> record = property ? property->dictionaryForKey(importResumeKey) : std::nullopt;
    if (!record)
        return std::nullopt;
    // Compared field by field: numbers read back from the file may come
    // as another integer type.
    const QVariantMap kept = record->value(QStringLiteral("Source")).toMap();
    for (const QString &key : {QStringLiteral("Size"), QStringLiteral("Modified")})
        if (!kept.contains(key) || kept.value(key).toLongLong() != source.value(key).toLongLong())
            return std::nullopt;
    if (kept.value(QStringLiteral("Path")).toString() != source.value(QStringLiteral("Path")).toString())
        return std::nullopt;
    return record;
}

// The folder "name" or "name N" holding an unfinished import of the source;
// null when none. Names are taken in order, so the first free one ends the
// search.
std::shared_ptr<ZFolder> unfinishedImportFolder(const std::shared_ptr<ZFolder> &parent, const QString &name,
                                                const QVariantMap &source)
{
    if (!parent || name.isNull())
        return nullptr;
    for (qint64 number = 1; number <= zb::maxNumberedAttempts; ++number) {
        const std::shared_ptr<ZFolder> candidate = parent->folderForName(mboxNumberedName(name, number));
        if (!candidate || !candidate->exists())
            return nullptr;
        if (importResumeRecord(candidate, source))
            return candidate;
    }
    return nullptr;
}

// The resume point of the folder; messages a killed append left past it
// are counted in as already imported (pending: how many to skip).
ZImportResumePoint importResumePointOf(const std::shared_ptr<ZFolder> &folder, const QVariantMap &source)
{
    ZImportResumePoint point;
    const std::optional<QVariantMap> record = importResumeRecord(folder, source);
    if (!record)
        return point;
    point.offset = record->value(QStringLiteral("Offset")).toULongLong();
    point.count = record->value(QStringLiteral("Count")).toLongLong();
    const qint64 pending = record->value(QStringLiteral("Pending")).toLongLong();
    if (pending > 0) {
        folder->openWithMode(ZFolder::ReadOnly);
        const qint64 held = folder->messageCount();
        folder->close(false);
        point.pending = std::clamp<qint64>(held - point.count, 0, pending);
    }
    return point;
}

void saveImportResumePoint(const std::shared_ptr<ZFolder> &folder, const QVariantMap &source,
                           const ZImportResumePoint &point)
{
    const std::shared_ptr<ZFolderProperty> property = folder->property();
    if (!property)
        return;
    property->setProperty(QVariantMap{{QStringLiteral("Source"), source},
                                      {QStringLiteral("Offset"), qint64(point.offset)},
                                      {QStringLiteral("Count"), point.count},
                                      {QStringLiteral("Pending"), point.pending}},
                          importResumeKey);
    if (!property->synchronize())
        ZLog("the resume point of the import into '%@' could not be saved", folder->fullName());
}

void clearImportResumePoint(const std::shared_ptr<ZFolder> &folder)
{
    const std::shared_ptr<ZFolderProperty> property = folder->property();
    if (!property)
        return;
    property->removePropertyForKey(importResumeKey);
    property->synchronize();
}

} // namespace

// --- Import

quint64 ZMessageImportCommand::largestImportedMessage()
{
    return importMessageLimit.load();
}

void ZMessageImportCommand::setLargestImportedMessage(quint64 bytes)
{
    importMessageLimit.store(bytes);
}

ZMessageImportCommand::ZMessageImportCommand(const QStringList &filenames,
                                             const std::shared_ptr<ZFolder> &parentFolder,
                                             const std::shared_ptr<ZFlags> &flags, bool add)
    : _filenames(filenames), _parentFolder(parentFolder), _flags(flags ? flags->copy() : nullptr), _add(add)
{
}

QString ZMessageImportCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while importing messages.");
}

bool ZMessageImportCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const auto *peer = other.isKindOfClass(zclass()) ? dynamic_cast<const ZMessageImportCommand *>(&other) : nullptr;
    return peer && peer->_filenames == _filenames && mboxSameFolder(peer->_parentFolder, _parentFolder);
}

std::shared_ptr<ZMboxFolder> ZMessageImportCommand::sourceFolderWithFilename(const QString &path) const
{
    const auto file = ZFile::fileWithPath(path);
    if (!file || !file->isRegular())
        return nullptr;
    return std::make_shared<ZMboxFolder>(nullptr, file->path());
}

std::shared_ptr<ZFolder> ZMessageImportCommand::destinationFolderWithName(const QString &name) const
{
    if (name.isNull() || !_parentFolder)
        return nullptr;
    for (qint64 number = 1; number <= zb::maxNumberedAttempts; ++number) {
        const QString candidateName = mboxNumberedName(name, number);
        const std::shared_ptr<ZFolder> candidate = _parentFolder->folderForName(candidateName);
        if (!candidate)
            return nullptr;
        if (candidate->createWithType(ZFolder::HoldsMessages))
            return candidate;
        // The import of this file then fails on the missing parent.
        if (!_parentFolder->exists())
            return candidate;
        // A free name that cannot be made is no reason to try the next one.
        if (!candidate->exists())
            throw ZException(ZMessagingException,
                             zFormat(ZLocalizedString("Command", "Cannot create the folder with the name \"%@\"."),
                                     candidateName));
    }
    return nullptr;
}

void ZMessageImportCommand::doInvoke()
{
    const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(_parentFolder ? ostrel::account(*_parentFolder)
                                                                            : nullptr);
    for (const QString &path : _filenames) {
        if (hasAborted())
            break;
        importFile(path, imap);
    }
    if (!hasAborted())
        ZIMAPRoad::flushQueuedUpdateMessagesCommands();
}

void ZMessageImportCommand::importFile(const QString &path, const std::shared_ptr<ZIMAPAccount> &imap)
{
    _progressValue = -1.0;
    const QString name = QFileInfo(path).fileName();
    const std::shared_ptr<ZMboxFolder> source = sourceFolderWithFilename(path);
    if (!source)
        return;
    // A local folder an earlier import of this file left unfinished goes on
    // from where it stopped; otherwise a new folder.
    const QVariantMap sourceKey = imap ? QVariantMap() : importSourceKey(path);
    std::shared_ptr<ZFolder> destination = imap ? nullptr : unfinishedImportFolder(_parentFolder, name, sourceKey);
    const bool resuming = bool(destination);
    if (!destination)
        destination = destinationFolderWithName(name);
    if (!destination) {
        ZLog("destination folder for '%@' not found", name);
        return;
    }
    try {
        ZImportResumePoint resume;
        if (resuming)
            resume = importResumePointOf(destination, sourceKey);
        source->openForStreaming(resume.offset);
        if (resume.pending > 0) {
            resume.count += source->nextMessages(resume.pending).size();
            resume.offset = source->streamedOffset();
            resume.pending = 0;
        }
        const qint64 count = source->messageCount();
        const double size = double(std::max<quint64>(source->streamedFileSize(), 1));
        bool firstAppend = true;
        if (!imap)
            saveImportResumePoint(destination, sourceKey, resume);
        // The file goes a group at a time: read, appended (a local folder
        // writes a group's files to the disk together), and let go once the
        // folder holds them, so memory does not grow with the file. A group
        // is appended in pieces of at most importPieceBytes, and a message
        // larger than largestImportedMessage() is passed over with a log
        // line: the append holds the bytes it writes. Abort stops between
        // groups; what was appended stays, and the resume point beside the
        // folder (the start of the first message not yet appended) lets the
        // same import finish it.
        const quint64 largest = largestImportedMessage();
        // Pieces run across groups: a group's last messages go with the next
        // group's first, so every append but the last is a whole piece (one
        // resume point written per append, the folder's sync groups full).
        ZMessageList taken;
        quint64 takenBytes = 0;
        // Appends what was taken; then the import goes on at next.
        const auto appendTaken = [&](quint64 next) {
            if (!taken.isEmpty()) {
                // Marked before the append: a kill amid it or after it leaves
                // at most these messages in the folder past the resume point,
                // and the folder's count tells how many.
                resume.pending = taken.size();
                saveImportResumePoint(destination, sourceKey, resume);
                destination->appendMessages(taken);
                resume.count += taken.size();
                resume.pending = 0;
                taken.clear();
                takenBytes = 0;
            }
            if (next > 0)
                resume.offset = next;
        };
        while (!hasAborted()) {
            // The first message's start: where the last group ended.
            quint64 start = source->streamedOffset();
            const ZMessageList group = source->nextMessages(importGroupSize);
            if (group.isEmpty())
                break;
            qint64 number = source->nextStreamedMessageNumber() - group.size();
            for (const auto &message : group) {
                _progressValue = double(start) * 100.0 / size;
                const auto mbox = std::dynamic_pointer_cast<ZMboxMessage>(message);
                const quint64 begin = start;
                const quint64 end = mbox ? mbox->endOffset() : 0;
                if (end > 0)
                    start = end;
                const qint64 shown = number++;
                notifyStatusDidChangeWithFormat(
                    ZLocalizedString("Command", "Importing messages from \"%@\" (%lu/%lu)..."), name,
                    quint64(shown), quint64(count));
                const quint64 bytes = mbox && end > mbox->headerOffset() ? end - mbox->headerOffset() : 0;
                if (bytes > largest) {
                    ZLog("message %ld of '%@' (%ld bytes, at byte %ld) is larger than %ld bytes and was not "
                         "imported",
                         shown, path, qint64(bytes), qint64(begin), qint64(largest));
                    if (!imap)
                        appendTaken(end);
                    continue;
                }
                try {
                    if (_flags)
                        _add ? message->addFlags(_flags) : message->removeFlags(_flags);
                    if (imap) {
                        if (hasAborted())
                            break;
                        ZIMAPRoad::appendMessages(*this, ZMessageList{message}, destination, firstAppend, imap);
                        firstAppend = false;
                    } else {
                        if (!taken.isEmpty() && takenBytes + bytes > importPieceBytes)
                            appendTaken(begin);
                        taken.append(message);
                        takenBytes += bytes;
                    }
                } catch (const ZException &e) {
                    if (e.name() != ZMessageRemovedException)
                        throw;
                }
            }
        }
        // What was taken is appended, cancelled or not: a cancel stops
        // between groups, and the messages read are in the folder then.
        appendTaken(0);
        resume.offset = source->streamedOffset();
        if (!imap && hasAborted())
            saveImportResumePoint(destination, sourceKey, resume);
        if (!imap && !hasAborted())
            clearImportResumePoint(destination);
        _progressValue = -1.0;
        notifyStatusDidChange();
        source->close(false);
    } catch (const ZException &e) {
        mboxCloseQuietly(source);
        _progressValue = -1.0;
        if (e.name() != ZFolderNotFoundException)
            throw;
        if (isFolderNotFound(e, _parentFolder)) {
            abort();
            return;
        }
        if (!isFolderNotFound(e, source) && !isFolderNotFound(e, destination))
            throw;
    }
}

// --- Export

ZMessageExportCommand::ZMessageExportCommand(const ZFolderList &folders, const QString &parentPath)
    : _folders(folders), _parentPath(parentPath)
{
}

QString ZMessageExportCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while exporting messages.");
}

bool ZMessageExportCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const auto *peer = other.isKindOfClass(zclass()) ? dynamic_cast<const ZMessageExportCommand *>(&other) : nullptr;
    if (!peer || peer->_parentPath != _parentPath || peer->_folders.size() != _folders.size())
        return false;
    for (qsizetype i = 0; i < _folders.size(); ++i)
        if (!mboxSameFolder(peer->_folders.at(i), _folders.at(i)))
            return false;
    return true;
}

void ZMessageExportCommand::abort()
{
    ZCommand::abort();
    _download.cancel();
}

std::shared_ptr<ZMboxFolder> ZMessageExportCommand::destinationFolderWithName(const QString &name) const
{
    if (name.isNull())
        return nullptr;
    const ZFile directory(_parentPath);
    const QString safeName = zb::ZSanitizeFileName(name);
    for (qint64 number = 1; number <= zb::maxNumberedAttempts; ++number) {
        const auto file = ZFile::fileWithParentFile(&directory, mboxNumberedName(safeName, number));
        auto candidate = std::make_shared<ZMboxFolder>(nullptr, file->path());
        // Raises "Failed to create the folder ..." when nothing can be made.
        if (candidate->createWithType(ZFolder::HoldsMessages)) {
            // Mail is private: only the user reads the exported file.
            QFile::setPermissions(file->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            return candidate;
        }
        if (!directory.isDirectory())
            return candidate;
    }
    return nullptr;
}

void ZMessageExportCommand::doInvoke()
{
    for (const auto &folder : _folders) {
        if (hasAborted())
            break;
        _progressValue = -1.0;
        const QString name = ostrel::displayName(*folder);
        const std::shared_ptr<ZMboxFolder> destination = destinationFolderWithName(name);
        if (!destination) {
            ZLog("destination folder for '%@' not found", name);
            continue;
        }
        try {
            if (folder->type() & ZFolder::HoldsMessages)
                exportFolder(folder, destination, name);
        } catch (const ZException &e) {
            _progressValue = -1.0;
            if (!isFolderNotFound(e, folder) && !isFolderNotFound(e, destination))
                throw;
        }
    }
}

void ZMessageExportCommand::exportFolder(const std::shared_ptr<ZFolder> &folder,
                                         const std::shared_ptr<ZMboxFolder> &destination, const QString &name)
{
    // A folder the user has open stays open; only one opened here is closed.
    const bool opensFolder = !folder->isOpened();
    try {
        destination->openWithMode(ZFolder::ReadWrite);
        if (opensFolder)
            folder->openWithMode(ZFolder::ReadOnly);
        const ZMessageList messages = folder->messages();
        const qsizetype count = messages.size();
        for (qsizetype j = 0; j < count && !hasAborted(); ++j) {
            _progressValue = double(j) * 100.0 / double(count);
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Exporting messages from \"%@\" (%lu/%lu)..."),
                                            name, quint64(j + 1), quint64(count));
            const ZMessageList one{messages.at(j)};
            _download.load(one);
            destination->appendMessages(one);
        }
        _progressValue = -1.0;
        notifyStatusDidChange();
    } catch (...) {
        if (opensFolder)
            mboxCloseQuietly(folder);
        mboxCloseQuietly(destination);
        throw;
    }
    if (opensFolder)
        folder->close(false);
    destination->close(false);
}
