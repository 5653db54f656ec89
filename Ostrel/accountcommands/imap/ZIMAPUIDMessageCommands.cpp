/*
 * Carries out flag changes, copies, moves and deletions on the server. Each doInvoke gets its
 * folder through the command frame, posts a status line and prefers operations that take UIDs
 * directly; it works with message objects when there is no set, or when a UID removal answers
 * false. Copy and move share one path, in which a helper resolves the destination, runs a copy
 * step given to it as a function, and creates the destination when that step finds it missing.
 * Where a move is made of a copy and a removal, the copy must succeed first.
 */
#include "Ostrel/accountcommands/imap/ZIMAPUIDMessageCommands.h"

#include "Ostrel/accountcommands/base/ZIMAPCommandErrors.h"
#include "Ostrel/accountcommands/base/ZIMAPCommandFrame.h"
#include "Ostrel/accountcommands/base/ZIMAPServerFolderName.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderSync.h"
#include "Ostrel/accountcommands/imap/ZIMAPMessageCommandArguments.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPCopyUID.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZIMAPUIDStoreCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPUIDTransferCommand, ZIMAPAccountCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPCopyUIDMessagesCommand, ZIMAPUIDTransferCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPMoveUIDMessagesCommand, ZIMAPUIDTransferCommand, 0) {}
Z_DEFINE_CLASS(ZIMAPDeleteUIDMessagesCommand, ZIMAPAccountCommand, 0) {}

using namespace ZIMAPMessageCommandArguments;

namespace {

QString shownNameOf(const ZIMAPAccountCommand &command, const QString &fullName)
{
    // Without an account the full name itself is shown, so a title can still be built.
    const auto account = command.IMAPAccount();
    return account ? account->displayNameForFolderNamed(fullName) : fullName;
}

QString fullShownNameOf(const ZIMAPAccountCommand &command, const QString &fullName)
{
    const auto account = command.IMAPAccount();
    return account ? account->fullDisplayNameForFolderNamed(fullName) : fullName;
}

QString errorTitleOf(const ZIMAPAccountCommand &command, const char *format, const QString &fullName)
{
    // The text is looked up with its %@ still in place and the name is put in afterwards, so the
    // format passed in has to be the very text that is to be localized.
    return zFormat(ZLocalizedString("Command", format), shownNameOf(command, fullName));
}

// The messages of the set in the open server folder; every message for a
// null set.
ZMessageList messagesOf(ZIMAPFolder &folder, const std::shared_ptr<ZSequenceSet> &UIDs)
{
    return UIDs ? folder.messagesWithUIDSet(UIDs) : folder.messages();
}

// Callers rely on this never returning: in the retry loop below, a return would lead on to
// creating the folder once more.
[[noreturn]] void raiseCannotCreate(const QString &shownName, const QString &serverError)
{
    if (!serverError.isEmpty())
        throw ZException(NSGenericException, zFormat(ZLocalizedString("Service", "%@ Protocol Error: %@"),
                                                     QStringLiteral("IMAP"), serverError));
    throw ZException(NSGenericException,
                     zFormat(ZLocalizedString("Command", "Cannot create the folder with the name \"%@\"."), shownName));
}

void deleteOnServer(ZIMAPFolder &folder, const ZMessageList &messages)
{
    // The flag has to come first, since an IMAP expunge removes only messages marked \Deleted. The
    // same list goes to both calls, so messages that were already marked by someone else are not
    // part of the request.
    folder.addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), messages);
    folder.expungeMessages(messages);
}

} // namespace

void ZIMAPCreateFolderForMessages(ZIMAPFolder &folder, const QString &shownName, const QString &operation)
{
    QString error;
    // A refusal is reported through the return value and the text in error; subscribing is tried
    // only after the creation succeeded.
    if (!folder.createWithType(ZFolder::HoldsMessages, &error))
        raiseCannotCreate(shownName, error);
    try {
        folder.setSubscribed(true);
    } catch (const ZException &e) {
        // The folder is there: a server that will not subscribe it still
        // takes the messages.
        if (!zb::isName(e, ZProtocolCommandFailedException) && !zb::isName(e, ZProtocolBadCommandException))
            throw;
        ZLog("%@: %@", operation, e);
    }
}

namespace {

using ZIMAPCopyStep = std::function<void(const std::shared_ptr<ZIMAPFolder> &destination,
                                         std::shared_ptr<ZIMAPCopyUID> *copyUID)>;

// Resolves the destination once and then runs the copy step at most twice. For a missing folder,
// the first round fails, the folder is created and retried becomes true; the second round either
// returns the copy's answer or, if the folder is still reported missing, raises the creation
// error. Exceptions with another name leave at once from either round.
std::shared_ptr<ZIMAPCopyUID> copyCreatingDestination(ZIMAPAccountCommand &command, ZIMAPFolder &source,
                                                      const QString &toFullName, const QString &operation,
                                                      const ZIMAPCopyStep &copy)
{
    const auto account = command.IMAPAccount();
    // The store is taken from the source folder so that the destination is opened on the same
    // connection, which an IMAP copy between two folders needs.
    const auto store = std::dynamic_pointer_cast<ZIMAPStore>(source.store());
    if (!account || !store)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("No IMAP store to copy with"));
    const QString shownName = account->displayNameForFolderNamed(toFullName);
    quint8 delimiter = ZIMAPFolder::unknownSeparator;
    const QString serverName = ZIMAPServerFolderName(*store, toFullName, &delimiter);
    // A null name means the mirror name has no server counterpart. This is raised outside the
    // loop, so it reaches the caller and is not answered by creating a folder, although the
    // exception has the same name.
    if (serverName.isNull())
        throw ZException(ZFolderNotFoundException,
                         zFormat(ZLocalizedString("Command", "The folder \"%@\" does not exist."), shownName));
    const std::shared_ptr<ZIMAPFolder> destination = store->folderForName(serverName, delimiter);
    const std::shared_ptr<ZStore> local = account->localStore();
    // Null without a local store or a mirror of the destination; the check before the copy is then
    // skipped, and the copy itself has to find out whether the folder is there.
    const auto mirrored = local ? std::dynamic_pointer_cast<ZOLocalFolder>(local->folderForName(toFullName)) : nullptr;
    bool retried = false;
    for (;;) {
        try {
            // Raises the same exception as a copy to a missing folder, so the handler below treats
            // both alike and goes on to create the destination. The check is made again in the
            // second round.
            if (mirrored && ZIMAPFolderSync::shouldCheckExists(command, mirrored)
                && !(destination->type() & ZFolder::HoldsMessages))
                throw ZException(ZFolderNotFoundException,
                                 zFormat(ZLocalizedString("Command", "The folder \"%@\" does not exist."), shownName));
            // Declared inside the loop, so nothing a failed first round may have written here is
            // returned by the second.
            std::shared_ptr<ZIMAPCopyUID> copyUID;
            copy(destination, &copyUID);
            return copyUID;
        } catch (const ZException &e) {
            if (!zb::isName(e, ZFolderNotFoundException))
                throw;
            // Made once: a server that still says it is missing would
            // otherwise be asked for ever.
            if (retried)
                raiseCannotCreate(shownName, QString());
        }
        // Stands outside the try: an exception raised while creating goes straight to the caller
        // and is not taken for another missing destination.
        ZIMAPCreateFolderForMessages(*destination, shownName, operation);
        retried = true;
    }
}

} // namespace

std::shared_ptr<ZIMAPCopyUID> ZIMAPCopyToFolderCreatingIt(ZIMAPAccountCommand &command, ZIMAPFolder &source,
                                                         const ZMessageList &messages, const QString &toFullName,
                                                         const QString &operation)
{
    // Capturing by reference is enough, because the step runs only before this call returns.
    return copyCreatingDestination(command, source, toFullName, operation,
                                   [&](const std::shared_ptr<ZIMAPFolder> &destination,
                                       std::shared_ptr<ZIMAPCopyUID> *copyUID) {
                                       source.copyMessages(messages, destination, copyUID);
                                   });
}

std::shared_ptr<ZIMAPCopyUID> ZIMAPCopyUIDsToFolderCreatingIt(ZIMAPAccountCommand &command, ZIMAPFolder &source,
                                                             const ZSequenceSet &UIDs, const QString &toFullName,
                                                             const QString &operation)
{
    return copyCreatingDestination(command, source, toFullName, operation,
                                   [&](const std::shared_ptr<ZIMAPFolder> &destination,
                                       std::shared_ptr<ZIMAPCopyUID> *copyUID) {
                                       source.copyUIDs(UIDs, destination, copyUID);
                                   });
}

// --- UID store

ZIMAPUIDStoreCommand::ZIMAPUIDStoreCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                           const std::shared_ptr<const ZSequenceSet> &UIDs,
                                           const std::shared_ptr<ZFlags> &flagsToAdd,
                                           const std::shared_ptr<ZFlags> &flagsToRemove)
    : ZIMAPAccountCommand(std::move(account)),
      _fullName(folderName),
      _UIDSet(copyOfSet(UIDs)),
      _flagsToAdd(copyOfFlags(flagsToAdd)),
      _flagsToRemove(copyOfFlags(flagsToRemove))
{
}

QString ZIMAPUIDStoreCommand::errorTitle() const
{
    return errorTitleOf(*this, "Error occurred while updating message status in the folder \"%@\".", _fullName);
}

bool ZIMAPUIDStoreCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    const auto *store = dynamic_cast<const ZIMAPUIDStoreCommand *>(&other);
    // Additions and removals are compared separately, so a command that adds a flag does not equal
    // one that removes it.
    return store && store->_fullName == _fullName && sameSet(store->_UIDSet, _UIDSet)
           && sameFlags(store->_flagsToAdd, _flagsToAdd) && sameFlags(store->_flagsToRemove, _flagsToRemove);
}

void ZIMAPUIDStoreCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        const std::shared_ptr<ZIMAPFolder> server = frame.serverFolderForUIDs(_fullName);
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Updating message status in \"%@\"..."),
                                        fullShownNameOf(*this, _fullName));
        const std::shared_ptr<ZFlags> permanent = keptFlagsOf(server->permanentFlags());
        // Both stay null when nothing of their kind was asked for. If the folder keeps \Seen but
        // not \Flagged, a request to add both leaves only \Seen in add; a request for \Flagged
        // alone sends nothing.
        std::shared_ptr<ZFlags> add, remove;
        if (_flagsToAdd)
            ZIMAPSplitFlagsByPermanentFlags(_flagsToAdd, permanent, &add, nullptr);
        if (_flagsToRemove)
            ZIMAPSplitFlagsByPermanentFlags(_flagsToRemove, permanent, &remove, nullptr);
        // Flags the folder cannot keep would be refused or dropped: they
        // are not sent at all.
        if (!add && !remove)
            return;
        // Removals go before additions here and in the branch below, so a flag named in both sets
        // ends up set. The .SILENT forms ask the server not to send the changed flags back.
        if (_UIDSet) {
            // By UID: no look-up of the messages' numbers first.
            if (remove)
                server->storeFlagsOnUIDs(remove, QStringLiteral("-FLAGS.SILENT"), *_UIDSet);
            if (add)
                server->storeFlagsOnUIDs(add, QStringLiteral("+FLAGS.SILENT"), *_UIDSet);
            return;
        }
        // The branch above returned for every set, so the set is null here and the targets are all
        // messages of the folder.
        const ZMessageList targets = messagesOf(*server, _UIDSet);
        if (targets.isEmpty())
            return;
        if (remove)
            server->removeFlags(remove, targets);
        if (add)
            server->addFlags(add, targets);
    });
}

// --- UID copy and move

ZIMAPUIDTransferCommand::ZIMAPUIDTransferCommand(std::shared_ptr<ZObject> account, const QString &folderName,
                                                 const std::shared_ptr<const ZSequenceSet> &UIDs,
                                                 const QString &toFolderName)
    : ZIMAPAccountCommand(std::move(account)),
      _fullName(folderName),
      _UIDSet(copyOfSet(UIDs)),
      _toFullName(toFolderName)
{
}

QString ZIMAPUIDTransferCommand::errorTitle() const
{
    // The title names the destination, unlike those of the flag and delete commands, which name
    // the folder worked in.
    return errorTitleOf(*this,
                        removesSource() ? "Error occurred while moving messages to the folder \"%@\"."
                                        : "Error occurred while copying messages to the folder \"%@\".",
                        _toFullName);
}

bool ZIMAPUIDTransferCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    // The cast accepts both copies and moves, so comparing removesSource is what keeps the two
    // apart.
    const auto *transfer = dynamic_cast<const ZIMAPUIDTransferCommand *>(&other);
    return transfer && transfer->removesSource() == removesSource() && transfer->_fullName == _fullName
           && transfer->_toFullName == _toFullName && sameSet(transfer->_UIDSet, _UIDSet);
}

// Picks the shortest way the server offers. For a move of UIDs 5 to 7, moveUIDs is tried first; if
// it answers false, the three are copied by UID and then removed by removeUIDs; if that answers
// false too, their messages are looked up, flagged and expunged. A null set goes by message list
// from the start.
void ZIMAPUIDTransferCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        const std::shared_ptr<ZIMAPFolder> server = frame.serverFolderForUIDs(_fullName);
        // Stored before the transfer starts, so the flags can be read even when the copy then
        // fails.
        _permanentFlags = server->permanentFlags();
        notifyStatusDidChangeWithFormat(removesSource() ? ZLocalizedString("Command", "Moving messages to \"%@\"...")
                                                        : ZLocalizedString("Command", "Copying messages to \"%@\"..."),
                                        fullShownNameOf(*this, _toFullName));
        if (_UIDSet && removesSource()) {
            // One command where the server moves.
            bool moved = false;
            // The move runs as the copy step of the helper, so a missing destination is created
            // for it as well. When moveUIDs answers false without raising, the helper returns
            // normally and the copy below replaces _copyUID.
            _copyUID = copyCreatingDestination(*this, *server, _toFullName,
                                               QStringLiteral("-[%1 doInvoke]").arg(className()),
                                               [&](const std::shared_ptr<ZIMAPFolder> &destination,
                                                   std::shared_ptr<ZIMAPCopyUID> *copyUID) {
                                                   moved = server->moveUIDs(*_UIDSet, destination, copyUID);
                                               });
            if (moved)
                return;
        }
        if (_UIDSet) {
            // By UID: no look-up of the messages' numbers first.
            _copyUID = ZIMAPCopyUIDsToFolderCreatingIt(*this, *server, *_UIDSet, _toFullName,
                                                       QStringLiteral("-[%1 doInvoke]").arg(className()));
            // Only after the copy stood: a failed copy leaves the source alone.
            if (removesSource() && !server->removeUIDs(*_UIDSet)) {
                // Reached when the server could not remove by UID. An empty list means none of the
                // messages is left in the source, so there is nothing to flag.
                const ZMessageList messages = messagesOf(*server, _UIDSet);
                if (!messages.isEmpty())
                    deleteOnServer(*server, messages);
            }
            return;
        }
        // Only a null set gets here, so this is the whole folder. The list is taken once, before
        // the copy, and used again for the deletion: a message that arrives in between is neither
        // copied nor deleted.
        const ZMessageList messages = messagesOf(*server, _UIDSet);
        // With an empty source the helper is not called, so a missing destination is not created
        // and _copyUID stays null.
        if (messages.isEmpty())
            return;
        _copyUID = ZIMAPCopyToFolderCreatingIt(*this, *server, messages, _toFullName,
                                               QStringLiteral("-[%1 doInvoke]").arg(className()));
        // Only after the copy stood: a failed copy leaves the source alone.
        if (removesSource())
            deleteOnServer(*server, messages);
    });
}

// --- UID delete

ZIMAPDeleteUIDMessagesCommand::ZIMAPDeleteUIDMessagesCommand(std::shared_ptr<ZObject> account,
                                                             const QString &folderName,
                                                             const std::shared_ptr<const ZSequenceSet> &UIDs)
    : ZIMAPAccountCommand(std::move(account)), _fullName(folderName), _UIDSet(copyOfSet(UIDs))
{
}

QString ZIMAPDeleteUIDMessagesCommand::errorTitle() const
{
    return errorTitleOf(*this, "Error occurred while deleting messages in the folder \"%@\".", _fullName);
}

bool ZIMAPDeleteUIDMessagesCommand::isEqual(const ZObject &other) const
{
    if (!ZAccountCommand::isEqual(other))
        return false;
    // A cast to this class comes first, so a flag change or a transfer on the same folder and set
    // never counts as equal.
    const auto *deletion = dynamic_cast<const ZIMAPDeleteUIDMessagesCommand *>(&other);
    return deletion && deletion->_fullName == _fullName && sameSet(deletion->_UIDSet, _UIDSet);
}

void ZIMAPDeleteUIDMessagesCommand::doInvoke()
{
    ZIMAPCommandFrame frame(*this, _fullName);
    frame.run([this](ZIMAPCommandFrame &frame) {
        const std::shared_ptr<ZIMAPFolder> server = frame.serverFolderForUIDs(_fullName);
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting messages in \"%@\"..."),
                                        fullShownNameOf(*this, _fullName));
        // Removal by UID is tried only with a set, and an answer of true ends the command. An
        // answer of false and a null set both go on to the message list, where the null set stands
        // for the whole folder.
        if (_UIDSet && server->removeUIDs(*_UIDSet))
            return;
        const ZMessageList targets = messagesOf(*server, _UIDSet);
        // An empty folder, or a set whose messages are all gone, ends the command without a flag
        // change or an expunge.
        if (!targets.isEmpty())
            deleteOnServer(*server, targets);
    });
}
