/*
 * Finds the messages of one folder that carry given Message-IDs and runs the ordinary move or
 * delete for them as a subcommand. The base class holds the whole course: it shows the status,
 * opens the folder if needed, searches, and passes the find to commandForMessages, where a
 * subclass builds the command to run. That command runs before the folder is closed again, on the
 * same folder object the messages were read from. The delete also wraps this course to end quietly
 * when the searched folder is gone.
 */
#include "Ostrel/commands/byid/ZMessageWithIDCommands.h"

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/message/ZMessageTransferCommands.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZMessageWithIDCommand, ZCommand, 0) {}
Z_DEFINE_CLASS(ZMessageMoveWithIDCommand, ZMessageWithIDCommand, 0) {}
Z_DEFINE_CLASS(ZMessageDeleteWithIDCommand, ZMessageWithIDCommand, 0) {}

namespace {

// The command's own folder object: the caller's may be open, closed or
// changed on another thread meanwhile.
std::shared_ptr<ZFolder> byIDOwnFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder)
        return nullptr;
    std::shared_ptr<ZFolder> own = ZFolder::folderWithFolder(*folder);
    // When no folder of its own can be had, the command works on the caller's object, which may be
    // open already; doInvoke then leaves it open.
    return own ? own : folder;
}

// A null or removed message reads as an empty Message-ID, which the search skips, so one vanished
// message doesn't end the search. Any other exception does end it.
QString byIDReadMessageID(const std::shared_ptr<ZMessage> &message)
{
    try {
        return message ? message->messageID() : QString();
    } catch (const ZException &e) {
        if (!zb::isName(e, ZMessageRemovedException))
            throw;
        return QString();
    }
}

} // namespace

ZMessageWithIDCommand::ZMessageWithIDCommand(const QStringList &messageIDs, const std::shared_ptr<ZFolder> &folder)
    : _messageIDs(messageIDs), _folder(byIDOwnFolder(folder))
{
}

ZMessageList ZMessageWithIDCommand::messagesWithIDs(const QStringList &messageIDs, ZMessageList candidates)
{
    ZMessageList found;
    // A match is taken out of candidates, the function's own copy, so a repeated Message-ID needs
    // a second message. With IDs {a, a} and messages [A, b, a], the first pass takes A and leaves
    // [b, a]; the second takes the last one.
    for (const QString &wanted : messageIDs) {
        if (candidates.isEmpty())
            break;
        for (qsizetype i = 0; i < candidates.size(); ++i) {
            const QString messageID = byIDReadMessageID(candidates.at(i));
            // The empty test comes first: an empty wanted ID would otherwise match messages that
            // have none.
            if (messageID.isEmpty() || messageID.compare(wanted, Qt::CaseInsensitive) != 0)
                continue;
            found << candidates.takeAt(i);
            break;
        }
    }
    return found;
}

void ZMessageWithIDCommand::doInvoke()
{
    showStatus();
    if (_messageIDs.isEmpty() || !_folder)
        return;
    // Remembered before opening, so that only a folder this run opened is closed again, on either
    // way out.
    const bool opens = !_folder->isOpened();
    if (opens)
        _folder->openWithMode(ZFolder::ReadWrite);
    try {
        findAndHandle();
    } catch (...) {
        if (opens) {
            try {
                _folder->close(false);
            } catch (const ZException &e) {
                // Only logged, so that the rethrow below passes on the first failure and not that
                // of the close.
                ZLog("%@: %@", className(), e.reason());
            }
        }
        throw;
    }
    if (opens)
        _folder->close(false);
}

void ZMessageWithIDCommand::findAndHandle()
{
    ZMessageList found = messagesWithIDs(_messageIDs, _folder->messages());
    // One match is enough to skip the update: of two Message-IDs with one found, the other is left
    // without a second search.
    if (found.isEmpty()) {
        // The composer may have stored the draft on the server after the
        // mirror last looked.
        const auto account = std::dynamic_pointer_cast<ZIMAPAccount>(ostrel::account(*_folder));
        if (!account)
            return;
        ZIMAPRoad::updateMessagesInFolder(*this, _folder, account);
        // The folder is asked for its messages again, because the list searched before was read
        // ahead of the update.
        found = messagesWithIDs(_messageIDs, _folder->messages());
        if (found.isEmpty())
            return;
    }
    invokeSubcommand(commandForMessages(found));
}

// --- Move

ZMessageMoveWithIDCommand::ZMessageMoveWithIDCommand(const QStringList &messageIDs,
                                                     const std::shared_ptr<ZFolder> &folder,
                                                     const std::shared_ptr<ZFolder> &toFolder)
    : ZMessageWithIDCommand(messageIDs, folder), _toFolder(byIDOwnFolder(toFolder))
{
}

QString ZMessageMoveWithIDCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while moving messages to the folder \"%@\"."),
                   _toFolder ? ostrel::displayName(*_toFolder) : QString());
}

void ZMessageMoveWithIDCommand::showStatus()
{
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Moving messages to \"%@\"..."),
                                    _toFolder ? ostrel::displayName(*_toFolder) : QString());
}

std::shared_ptr<ZCommand> ZMessageMoveWithIDCommand::commandForMessages(const ZMessageList &found)
{
    return std::make_shared<ZMessageMoveCommand>(found, ZFolderList{folder()}, _toFolder);
}

// --- Delete

ZMessageDeleteWithIDCommand::ZMessageDeleteWithIDCommand(const QStringList &messageIDs,
                                                         const std::shared_ptr<ZFolder> &folder,
                                                         bool deletesImmediately)
    : ZMessageWithIDCommand(messageIDs, folder), _deletesImmediately(deletesImmediately)
{
}

QString ZMessageDeleteWithIDCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while deleting messages.");
}

void ZMessageDeleteWithIDCommand::doInvoke()
{
    try {
        ZMessageWithIDCommand::doInvoke();
    } catch (const ZException &e) {
        // Covers the opening, the search and the subcommand alike, whichever raises it; by now the
        // base class has tried to close a folder it opened. Other errors, and a missing folder
        // other than the searched one, go on to the caller.
        if (!isFolderNotFound(e, folder()))
            throw;
    }
}

void ZMessageDeleteWithIDCommand::showStatus()
{
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting messages in \"%@\"..."),
                                    folder() ? ostrel::displayName(*folder()) : QString());
}

std::shared_ptr<ZCommand> ZMessageDeleteWithIDCommand::commandForMessages(const ZMessageList &found)
{
    return std::make_shared<ZMessageDeleteCommand>(found, ZFolderList{folder()}, _deletesImmediately);
}
