/*
 * Carries out the folder and delete actions of rules on one message at a time. performFolderAction
 * guards the message, finds the target and hands over to extract or transfer; deleteMessage
 * chooses between moving to Trash, flagging and deleting, and uses transfer for a server message
 * that goes to Trash. transfer picks its route by the message's kind, while appendToTarget picks
 * its own by the target's account. The steps are tied to applyingCommand(), so these functions
 * belong inside a command that is applying rules.
 */
#include "Ostrel/actions/ZFolderActions.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/actions/ZRuleActionSupport.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/message/ZMessageTransferCommands.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMessageHandler.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZPOP/store/ZPOP3Message.h"

namespace ostrel::actions {

namespace {

// Two folder objects can stand for the same folder, so isEqual is asked when the pointers differ.
// Two nulls count as the same; a null and a folder do not.
bool sameFolder(const std::shared_ptr<ZFolder> &a, const std::shared_ptr<ZFolder> &b)
{
    return a == b || (a && b && a->isEqual(*b));
}

// Appends to the target: an IMAP target through the road (creating the
// folder on the server when it is missing), any other directly.
void appendToTarget(ZCommand &command, const ZMessageList &messages, const std::shared_ptr<ZFolder> &to)
{
    if (const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(accountOfFolder(to)))
        ZIMAPRoad::appendMessages(command, messages, to, true, imap);
    else
        to->appendMessages(messages);
}

void markDeleted(const std::shared_ptr<ZMessage> &message)
{
    // A message that has been removed already has nothing left to mark, so that one exception is
    // dropped. Others go on to the caller.
    try {
        message->addSystemFlags(ZFlags::Deleted);
    } catch (const ZException &e) {
        if (!zb::isName(e, ZMessageRemovedException))
            throw;
    }
}

// A server message of a mail check: same account, the server copies (and
// deletes); else the body goes to the target and the server deletes.
void transferServerMessage(ZCommand &command, const std::shared_ptr<ZMessage> &message,
                           const std::shared_ptr<ZFolder> &from, const std::shared_ptr<ZFolder> &to, bool move)
{
    const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(accountOfFolder(from));
    if (sameAccount(imap, accountOfFolder(to))) {
        if (move)
            ZIMAPRoad::moveServerMessages(command, {message}, from, to, imap);
        else
            ZIMAPRoad::copyServerMessages(command, {message}, from, to, imap);
        return;
    }
    // The append comes before the delete: if it raises, the server copy is still there.
    appendToTarget(command, {message}, to);
    if (move)
        ZIMAPRoad::deleteServerMessages(command, {message}, from, imap);
}

void transfer(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZFolder> &to, bool move)
{
    const std::shared_ptr<ZCommand> command = applyingCommand();
    const std::shared_ptr<ZFolder> from = message->folder();
    // Tested first, because each route below needs a source folder.
    if (!from) {
        appendToTarget(*command, {message}, to);
        if (move)
            markDeleted(message);
        return;
    }
    if (std::dynamic_pointer_cast<ZIMAPMessage>(message)) {
        transferServerMessage(*command, message, from, to, move);
        return;
    }
    if (std::dynamic_pointer_cast<ZPOP3Message>(message)) {
        // Still on the server: the download deletes it there once it is
        // marked; an expunge here would lose it before it is stored.
        appendToTarget(*command, {message}, to);
        if (move)
            from->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), {message});
        return;
    }
    // What is left is a message in a folder that is neither an IMAP nor a POP3 server message. The
    // command made here does the whole move or copy, so nothing is appended or marked by hand.
    std::shared_ptr<ZCommand> step;
    if (move)
        step = std::make_shared<ZMessageMoveCommand>(ZMessageList{message}, ZFolderList{from}, to);
    else
        step = std::make_shared<ZMessageCopyCommand>(ZMessageList{message}, ZFolderList{from}, to);
    runInline(*command, step);
}

// The message is loaded first, since the enclosed messages come from its parts. The outer message
// is neither moved nor marked, and one that encloses no messages leaves the target as it was.
void extract(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZFolder> &to)
{
    loadMessage(message);
    const auto handler = ZMessageHandler::handlerWithPart(message);
    const ZMessageList enclosed = handler ? handler->messages() : ZMessageList();
    if (!enclosed.isEmpty())
        appendToTarget(*applyingCommand(), enclosed, to);
}

} // namespace

void performFolderAction(const ZMessageAction &action, const std::shared_ptr<ZMessage> &message)
{
    if (!passesMessageGuard(message))
        return;
    const std::shared_ptr<ZFolder> target = targetFolder(action);
    if (!target)
        return;
    // Extracting into the message's own folder is allowed, since it adds the enclosed messages
    // there; a move or copy to the same folder ends at once.
    const bool extracts = dynamic_cast<const ZExtractAction *>(&action);
    if (!extracts && sameFolder(target, message->folder()))
        return;
    try {
        // An action that does not extract moves the message when it is a ZTransferAction and
        // copies it otherwise.
        if (extracts)
            extract(message, target);
        else
            transfer(message, target, dynamic_cast<const ZTransferAction *>(&action) != nullptr);
    } catch (const ZException &e) {
        // The target went between the look-up and the step.
        if (!zb::isName(e, ZFolderNotFoundException))
            throw;
        if (action.noteTargetMissing())
            ZLog("*** %@: %@", logName(action, "performAction"), e.reason());
    }
}

void deleteMessage(const ZDeleteAction &action, const std::shared_ptr<ZMessage> &message, bool deletesImmediately)
{
    if (!message || message->isExpunged())
        return;
    try {
        const std::shared_ptr<ZFolder> folder = message->folder();
        const std::shared_ptr<ZAccount> account = accountOfMessage(message);
        if (!account) {
            ZLog("*** %@: account not found", logName(action, "deleteMessage"));
            return;
        }
        // With no folder there is nothing to move the message out of, so it is only marked,
        // whatever deletesImmediately says.
        if (!folder) {
            markDeleted(message);
            return;
        }
        const bool toTrash = !deletesImmediately && !ostrel::isDescendantOfTrash(*folder);
        const bool server = std::dynamic_pointer_cast<ZIMAPMessage>(message) != nullptr;
        const bool download = std::dynamic_pointer_cast<ZPOP3Message>(message) != nullptr;
        if (server || download) {
            // toTrash is false for an immediate delete and also for a message already in Trash or
            // below it, which would otherwise be moved there again. The branches below then delete
            // or flag, as they also do when the account gives no local Trash.
            const std::shared_ptr<ZFolder> trash = toTrash ? account->localTrashFolder() : nullptr;
            if (trash) {
                transfer(message, trash, true);
            } else if (server) {
                ZIMAPRoad::deleteServerMessages(*applyingCommand(), {message}, folder,
                                                std::dynamic_pointer_cast<ZIMAPAccount>(account));
            } else {
                folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), {message});
            }
            return;
        }
        runInline(*applyingCommand(),
                  std::make_shared<ZMessageDeleteCommand>(ZMessageList{message}, ZFolderList{folder},
                                                          deletesImmediately));
    } catch (const ZException &e) {
        // A message or folder that vanished meanwhile leaves nothing to delete, so both cases end
        // quietly.
        if (!zb::isName(e, ZMessageRemovedException) && !zb::isName(e, ZFolderNotFoundException))
            throw;
    }
}

} // namespace ostrel::actions
