/*
 * Imports mail bundles one after another on a job thread, each into a new folder of its own. For
 * each bundle the run obtains a destination folder, then feeds one shared append loop either from
 * separate message files or from a single mbox file, through a callback that gives the message at
 * an index. That loop updates progress and status, applies the flags and picks the IMAP or the
 * direct way of appending. Errors travel up to the mailbox step, which decides whether they end
 * one mailbox, the command quietly, or the command with an error.
 */
#include "Ostrel/commands/transfer/ZOMailImportCommand.h"

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/transfer/ZEmlxFile.h"
#include "Ostrel/commands/transfer/ZMailAppMailboxes.h"
#include "Ostrel/commands/transfer/ZMboxTransferCommands.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZMbox/folder/ZMboxFolder.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZMessagingExceptions.h"

Z_DEFINE_CLASS(ZOMailImportCommand, ZCommand, 0) {}

// The flags are copied, so later changes to the caller's object do not reach the running import;
// null stays null and means no flag step in appendMessages.
ZOMailImportCommand::ZOMailImportCommand(const QStringList &filenames, const QString &directory,
                                         const std::shared_ptr<ZFolder> &parentFolder,
                                         const std::shared_ptr<ZFlags> &flags, bool add)
    : _filenames(filenames), _directory(directory), _parentFolder(parentFolder),
      _flags(flags ? flags->copy() : nullptr), _add(add)
{
}

QString ZOMailImportCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while importing messages.");
}

// Directory, flags and add are not compared: two imports of the same paths into the same folder
// count as equal even when their flags differ. Two null parents are equal by the pointer test, and
// the null checks guard the call that follows it.
bool ZOMailImportCommand::isEqual(const ZObject &other) const
{
    if (&other == this)
        return true;
    const auto *peer = other.isKindOfClass(zclass()) ? dynamic_cast<const ZOMailImportCommand *>(&other) : nullptr;
    if (!peer || peer->_filenames != _filenames)
        return false;
    return peer->_parentFolder == _parentFolder
           || (peer->_parentFolder && _parentFolder && peer->_parentFolder->isEqual(*_parentFolder));
}

std::shared_ptr<ZFolder> ZOMailImportCommand::destinationFolderWithFilename(const QString &path) const
{
    // The name comes from the bundle's place below the search base, not just from its last path
    // component.
    const QString base = ZMailAppMailboxes::searchBase(_directory);
    // The mbox import finds free folder names the same way, with the same
    // bound and the same report of a name that cannot be made.
    return ZMessageImportCommand({}, _parentFolder, nullptr, true)
        .destinationFolderWithName(ZMailAppMailboxes::displayNameOfBundle(base, path));
}

// The account is looked up once for the whole run; imap stays null for a missing parent or an
// account of another kind, and messages are then appended to the folder directly.
void ZOMailImportCommand::doInvoke()
{
    const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(_parentFolder ? ostrel::account(*_parentFolder)
                                                                            : nullptr);
    for (const QString &path : _filenames) {
        if (hasAborted())
            break;
        importMailbox(path, imap);
    }
    // Runs once after the last mailbox. An abort, including the one importMailbox makes when the
    // parent folder is gone, skips it, and so does an exception that leaves the loop.
    if (!hasAborted())
        ZIMAPRoad::flushQueuedUpdateMessagesCommands();
}

void ZOMailImportCommand::importMailbox(const QString &path, const std::shared_ptr<ZIMAPAccount> &imap)
{
    _progressValue = -1.0;
    // Used for the status text and the log only: "Mailboxes/Work.mbox" shows as "Work", while the
    // folder's name is worked out separately from the path.
    const QString name = zb::stringByDeletingPathExtension(zb::lastPathComponent(path));
    const std::shared_ptr<ZFolder> destination = destinationFolderWithFilename(path);
    if (!destination) {
        ZLog("destination folder for '%@' not found", name);
        return;
    }
    try {
        const QStringList files = ZMailAppMailboxes::emlxFilesAtMboxBundlePath(path);
        if (files.isEmpty()) {
            // An older mailbox keeps its mail in one mbox file.
            const QString mboxPath = ZMailAppMailboxes::mboxFileAtMboxBundlePath(path);
            if (!mboxPath.isNull())
                importMboxFile(mboxPath, destination, name, imap);
        } else {
            // Each file is parsed only when the loop reaches its index, so the messages of a large
            // mailbox are not all held at once. Capturing files by reference is fine because
            // appendMessages finishes with the callback before it returns.
            appendMessages(
                files.size(), [&files](qsizetype i) { return ZEmlxFile::messageWithEmlxFile(files.at(i)); },
                destination, name, imap);
        }
    } catch (const ZException &e) {
        _progressValue = -1.0;
        if (e.name() != ZFolderNotFoundException)
            throw;
        // The parent is tested first: without it no further mailbox can get a folder, so the
        // command aborts. If only the destination is gone, control falls through to the progress
        // reset and doInvoke goes on with the next mailbox.
        if (isFolderNotFound(e, _parentFolder)) {
            abort();
            return;
        }
        if (!isFolderNotFound(e, destination))
            throw;
    }
    _progressValue = -1.0;
}

void ZOMailImportCommand::appendMessages(qsizetype count,
                                         const std::function<std::shared_ptr<ZMessage>(qsizetype)> &messageAt,
                                         const std::shared_ptr<ZFolder> &destination, const QString &name,
                                         const std::shared_ptr<ZIMAPAccount> &imap)
{
    // Stays true until an append has succeeded, so skipped or removed messages at the start do not
    // use it up.
    bool firstAppend = true;
    for (qsizetype i = 0; i < count && !hasAborted(); ++i) {
        const std::shared_ptr<ZMessage> message = messageAt(i);
        // The progress counts messages already handled, while the status shows the current one: at
        // i = 2 of 4 that is 50.0 and "(3/4)". A count of 0 does not enter the loop, so there is
        // no division by zero.
        _progressValue = double(i) * 100.0 / double(count);
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Importing messages from \"%@\" (%lu/%lu)..."),
                                        name, quint64(i + 1), quint64(count));
        if (!message)
            continue;
        try {
            if (_flags)
                _add ? message->addFlags(_flags) : message->removeFlags(_flags);
            if (imap)
                ZIMAPRoad::appendMessages(*this, ZMessageList{message}, destination, firstAppend, imap);
            else
                destination->appendMessages(ZMessageList{message});
            firstAppend = false;
        } catch (const ZException &e) {
            // A message removed meanwhile costs only itself; other errors leave the loop and end
            // up in importMailbox.
            if (e.name() != ZMessageRemovedException)
                throw;
        }
    }
}

void ZOMailImportCommand::importMboxFile(const QString &mboxPath, const std::shared_ptr<ZFolder> &destination,
                                         const QString &name, const std::shared_ptr<ZIMAPAccount> &imap)
{
    const auto source = std::make_shared<ZMboxFolder>(nullptr, mboxPath);
    try {
        source->openWithMode(ZFolder::ReadOnly);
        const ZMessageList messages = source->messages();
        appendMessages(
            messages.size(), [&messages](qsizetype i) { return messages.at(i); }, destination, name, imap);
    } catch (const ZException &e) {
        try {
            // The error may come from the opening itself, and then there is nothing to close. A
            // failure while closing is logged here so that it does not replace the first error.
            if (source->isOpened())
                source->close(false);
        } catch (const ZException &closing) {
            ZLog("closing '%@' failed: %@", mboxPath, closing.reason());
        }
        // A file that went meanwhile ends only its mailbox.
        if (isFolderNotFound(e, source))
            return;
        // The inner handler is finished by now, so this rethrows the first error, and
        // importMailbox can still tell a lost destination or parent from other failures.
        throw;
    }
    source->close(false);
}
