#include "Ostrel/commands/transfer/ZMboxTransferCommands.h"

#include <QFile>
#include <QFileInfo>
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

} // namespace

// --- Import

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
    const std::shared_ptr<ZFolder> destination = destinationFolderWithName(name);
    if (!destination) {
        ZLog("destination folder for '%@' not found", name);
        return;
    }
    try {
        source->openWithMode(ZFolder::ReadOnly);
        const ZMessageList messages = source->messages();
        const qsizetype count = messages.size();
        // A local destination takes the messages a group at a time: their
        // files reach the disk together instead of one sync each. The
        // source messages drop their header and body once written.
        ZMessageList group;
        const auto appendGroup = [&] {
            if (group.isEmpty())
                return;
            destination->appendMessages(group);
            for (const auto &written : std::as_const(group))
                if (const auto mbox = std::dynamic_pointer_cast<ZMboxMessage>(written))
                    mbox->flushCache(); // flags changed here stay: they live apart
            group.clear();
        };
        for (qsizetype j = 0; j < count && !hasAborted(); ++j) {
            _progressValue = double(j) * 100.0 / double(count);
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Importing messages from \"%@\" (%lu/%lu)..."),
                                            name, quint64(j + 1), quint64(count));
            const std::shared_ptr<ZMessage> &message = messages.at(j);
            try {
                if (_flags)
                    _add ? message->addFlags(_flags) : message->removeFlags(_flags);
                if (imap)
                    ZIMAPRoad::appendMessages(*this, ZMessageList{message}, destination, j == 0, imap);
                else
                    group.append(message);
            } catch (const ZException &e) {
                if (e.name() != ZMessageRemovedException)
                    throw;
            }
            if (group.size() >= importGroupSize)
                appendGroup();
        }
        // Also after an abort: these messages were taken already.
        appendGroup();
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
