/*
 * Runs flag changes, copies, moves and deletions by calling methods of a folder the caller has
 * already opened. Each doInvoke returns quietly when the command was aborted or has no folder or
 * messages, and otherwise works inside revisingFailures, which rewords protocol failures. Copy and
 * move share one doInvoke and differ in removesSource(). Move and delete end alike, flagging
 * \Deleted before the expunge. Equality is layered: the shared base checks class, folder and
 * messages, and subclasses with more arguments add theirs.
 */
#include "Ostrel/accountcommands/imap/ZIMAPMessageCommands.h"

#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"
#include "Ostrel/accountcommands/imap/ZIMAPMessageCommandArguments.h"
#include "Ostrel/accountcommands/imap/ZIMAPUIDMessageCommands.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZMessage/service/ZProtocolException.h"

Z_DEFINE_CLASS(ZIMAPFolderMessagesCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPStoreCommand, ZIMAPFolderMessagesCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPTransferMessagesCommand, ZIMAPFolderMessagesCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPCopyMessagesCommand, ZIMAPTransferMessagesCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPMoveMessagesCommand, ZIMAPTransferMessagesCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPDeleteMessagesCommand, ZIMAPFolderMessagesCommand, 0) {}

using namespace ZIMAPMessageCommandArguments;

namespace {

// Changes the message objects' flags only: the server is not told.
void changeCachedFlags(const ZMessageList &messages, const std::shared_ptr<ZFlags> &flags, bool add)
{
    // Null entries and messages of another class fail the cast and are passed over.
    for (const auto &message : messages) {
        if (auto *onServer = dynamic_cast<ZIMAPMessage *>(message.get())) {
            if (add)
                onServer->addCachedFlags(flags);
            else
                onServer->removeCachedFlags(flags);
        }
    }
}

} // namespace

// --- The shared part

ZIMAPFolderMessagesCommand::ZIMAPFolderMessagesCommand(std::shared_ptr<ZObject> account,
                                                       std::shared_ptr<ZIMAPFolder> folder,
                                                       const ZMessageList &messages)
    : ZIMAPAccountCommand(std::move(account)), _folder(std::move(folder)), _messages(messages)
{
}

// The exact class check matters to the subclasses: their overrides call this first and then
// static_cast the other object without checking again. It also keeps a copy and a move with
// identical arguments unequal.
bool ZIMAPFolderMessagesCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *command = dynamic_cast<const ZIMAPFolderMessagesCommand *>(&other);
    if (!command || typeid(*command) != typeid(*this))
        return false;
    // Two null folders match through the pointer comparison; one null and one real folder do not.
    const bool sameFolder = command->_folder == _folder || (command->_folder && _folder && command->_folder->isEqual(*_folder));
    return sameFolder && sameMessages(command->_messages, _messages);
}

// The template's body lives in this source file, so a subclass defined in another one could not
// instantiate it from the header alone.
template <typename Work> void ZIMAPFolderMessagesCommand::revisingFailures(Work &&work)
{
    try {
        work();
    } catch (const ZException &e) {
        // Other failures leave by a bare rethrow, which keeps the exception's own class; throwing
        // e instead would slice it down to ZException.
        if (zm::isProtocolException(e))
            throw ZIMAPReviseProtocolException(e);
        throw;
    }
}

// --- Store

ZIMAPStoreCommand::ZIMAPStoreCommand(std::shared_ptr<ZObject> account, std::shared_ptr<ZIMAPFolder> folder,
                                     const ZMessageList &messages, const std::shared_ptr<ZFlags> &flagsToAdd,
                                     const std::shared_ptr<ZFlags> &flagsToRemove)
    : ZIMAPFolderMessagesCommand(std::move(account), std::move(folder), messages),
      _flagsToAdd(copyOfFlags(flagsToAdd)),
      _flagsToRemove(copyOfFlags(flagsToRemove))
{
}

QString ZIMAPStoreCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while updating message status in the folder \"%@\"."),
                   _folder ? ostrel::displayName(*_folder) : QString());
}

// The base comparison must come first, as it proves the class that the cast relies on.
bool ZIMAPStoreCommand::isEqual(const ZObject &other) const
{
    if (!ZIMAPFolderMessagesCommand::isEqual(other))
        return false;
    const auto &store = static_cast<const ZIMAPStoreCommand &>(other);
    return sameFlags(store._flagsToAdd, _flagsToAdd) && sameFlags(store._flagsToRemove, _flagsToRemove);
}

void ZIMAPStoreCommand::doInvoke()
{
    if (hasAborted() || !_folder || _messages.isEmpty())
        return;
    // With nothing to add or remove, the command ends before announcing any status or touching the
    // folder.
    if ((!_flagsToAdd || _flagsToAdd->isEmpty()) && (!_flagsToRemove || _flagsToRemove->isEmpty()))
        return;
    revisingFailures([this] {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Updating message status in \"%@\"..."),
                                        ostrel::fullDisplayName(*_folder));
        const std::shared_ptr<ZFlags> permanent = keptFlagsOf(_folder->permanentFlags());
        // False comes first, so removals run before additions and a flag named in both sets ends
        // up set. If a removal throws, the additions are not tried.
        for (const bool add : {false, true}) {
            const std::shared_ptr<ZFlags> &flags = add ? _flagsToAdd : _flagsToRemove;
            if (!flags)
                continue;
            // Declared inside the loop so that one pass cannot leak its halves into the next. For
            // example, when the folder keeps only \Seen and the command adds \Seen and \Flagged,
            // \Seen goes to addFlags and \Flagged only to the message objects.
            std::shared_ptr<ZFlags> kept, unkept;
            ZIMAPSplitFlagsByPermanentFlags(flags, permanent, &kept, &unkept);
            if (kept) {
                if (add)
                    _folder->addFlags(kept, _messages);
                else
                    _folder->removeFlags(kept, _messages);
            }
            // Runs after the folder call, so a failure there leaves these cached flags unchanged
            // for this pass.
            if (unkept)
                changeCachedFlags(_messages, unkept, add);
        }
    });
}

// --- Copy and move

ZIMAPTransferMessagesCommand::ZIMAPTransferMessagesCommand(std::shared_ptr<ZObject> account,
                                                           std::shared_ptr<ZIMAPFolder> folder,
                                                           const ZMessageList &messages, const QString &toFolderName)
    : ZIMAPFolderMessagesCommand(std::move(account), std::move(folder), messages), _toFullName(toFolderName)
{
}

// Without an account to translate it, the destination's raw name is shown.
QString ZIMAPTransferMessagesCommand::errorTitle() const
{
    const auto account = IMAPAccount();
    return zFormat(ZLocalizedString("Command", removesSource()
                                                   ? "Error occurred while moving messages to the folder \"%@\"."
                                                   : "Error occurred while copying messages to the folder \"%@\"."),
                   account ? account->displayNameForFolderNamed(_toFullName) : _toFullName);
}

// The COPYUID result is left out, so running a command does not change what it equals.
bool ZIMAPTransferMessagesCommand::isEqual(const ZObject &other) const
{
    return ZIMAPFolderMessagesCommand::isEqual(other)
           && static_cast<const ZIMAPTransferMessagesCommand &>(other)._toFullName == _toFullName;
}

// Passed on without the keptFlagsOf substitution, so callers must expect null, and not only when
// the folder is missing.
std::shared_ptr<ZFlags> ZIMAPTransferMessagesCommand::permanentFlags() const
{
    return _folder ? _folder->permanentFlags() : nullptr;
}

void ZIMAPTransferMessagesCommand::doInvoke()
{
    const auto account = IMAPAccount();
    // Unlike store and delete, this also needs the account, which supplies the destination's
    // display name for the status.
    if (hasAborted() || !account || !_folder || _messages.isEmpty())
        return;
    revisingFailures([&] {
        notifyStatusDidChangeWithFormat(removesSource() ? ZLocalizedString("Command", "Moving messages to \"%@\"...")
                                                        : ZLocalizedString("Command", "Copying messages to \"%@\"..."),
                                        account->fullDisplayNameForFolderNamed(_toFullName));
        // Stored before the source is touched, so the answer remains readable if a later step of a
        // move throws. If the copy itself throws, the source messages are neither flagged nor
        // expunged.
        _copyUID = ZIMAPCopyToFolderCreatingIt(*this, *_folder, _messages, _toFullName,
                                               QStringLiteral("-[%1 doInvoke]").arg(className()));
        if (removesSource()) {
            // An IMAP expunge removes only messages marked \Deleted, so the flag must be set
            // first. Should the expunge fail, the messages stay in the source, flagged, beside
            // their copies.
            _folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), _messages);
            _folder->expungeMessages(_messages);
        }
    });
}

// --- Delete

QString ZIMAPDeleteMessagesCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while deleting messages in the folder \"%@\"."),
                   _folder ? ostrel::displayName(*_folder) : QString());
}

void ZIMAPDeleteMessagesCommand::doInvoke()
{
    if (hasAborted() || !_folder || _messages.isEmpty())
        return;
    revisingFailures([this] {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting messages in \"%@\"..."),
                                        ostrel::fullDisplayName(*_folder));
        // The flag goes straight to the folder, without the permanent flags split that store
        // makes. If this throws, nothing is expunged.
        _folder->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), _messages);
        _folder->expungeMessages(_messages);
    });
}
