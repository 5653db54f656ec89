/*
 * Copies, moves and deletes messages in runs that share one source folder. Control enters through
 * a doInvoke(), which takes the runs from messageChunks() and looks up each run's folder with
 * folderForFolder(); a null folder sends the run down a separate path that treats its messages one
 * at a time. The per-run method then chooses a route from the accounts on both sides: ZIMAPRoad
 * where an IMAP account is involved, the folder's own methods otherwise. Where this code removes
 * sources itself, it does so after the copy, so an exception from the copy leaves them in place.
 * Updates queued on ZIMAPRoad are flushed once after the last run.
 */
#include "Ostrel/commands/message/ZMessageTransferCommands.h"

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZLocal/store/ZLocalFolder.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"

Z_DEFINE_CLASS(ZMessageTransferCommand, ZMessageCommand, 0) {}
Z_DEFINE_CLASS(ZMessageCopyCommand, ZMessageTransferCommand, 0) {}
Z_DEFINE_CLASS(ZMessageMoveCommand, ZMessageTransferCommand, 0) {}
Z_DEFINE_CLASS(ZMessageDeleteCommand, ZMessageCommand, 0) {}

namespace {

std::shared_ptr<ZFlags> transferDeletedFlag()
{
    return ZFlags::flagsWithSystemFlags(ZFlags::Deleted);
}

// Two missing accounts count as the same through the pointer test, and a missing one never equals
// a present one. isEqual() is reached with both pointers set.
bool transferSameAccount(const std::shared_ptr<ZAccount> &a, const std::shared_ptr<ZAccount> &b)
{
    return a == b || (a && b && a->isEqual(*b));
}

// Flags deleted and expunged in the folder itself.
void transferRemoveSources(const std::shared_ptr<ZFolder> &folder, const ZMessageList &run)
{
    // The flag goes on before the expunge. Callers must have finished their copy by now, since the
    // expunge takes the run out of the folder.
    folder->addFlags(transferDeletedFlag(), run);
    folder->expungeMessages(run);
}

// Messages outside the command's folders: each flagged deleted on its own,
// one that left its folder meanwhile skipped; no expunge.
void transferMarkEach(const ZCommand &command, const ZMessageList &run, const std::shared_ptr<ZFlags> &flags)
{
    for (const auto &message : run) {
        // An abort halfway keeps the flags already set and leaves the rest of the run unflagged.
        if (command.hasAborted())
            return;
        try {
            message->addFlags(flags);
        } catch (const ZException &e) {
            if (!zb::isName(e, ZMessageRemovedException))
                throw;
        }
    }
}

} // namespace

// --- Copy and move

ZMessageTransferCommand::ZMessageTransferCommand(const ZMessageList &messages, const ZFolderList &folders,
                                                 std::shared_ptr<ZFolder> toFolder)
    : ZMessageCommand(messages, folders), _toFolder(std::move(toFolder))
{
}

// The base test decides first, then the destinations. Two null destinations are equal through the
// pointer test, while null against a folder is unequal.
bool ZMessageTransferCommand::isEqual(const ZObject &other) const
{
    if (!ZMessageCommand::isEqual(other))
        return false;
    const auto *command = dynamic_cast<const ZMessageTransferCommand *>(&other);
    if (!command)
        return false;
    const auto &theirs = command->_toFolder;
    return theirs == _toFolder || (theirs && _toFolder && theirs->isEqual(*_toFolder));
}

// The template's body stands in this source file, so the copy and move commands here can use it,
// but a call from another source file would not link. The folder handed to work may be null, and
// both callbacks must cope with that.
template <typename Work> void ZMessageTransferCommand::forEachRun(const Work &work)
{
    for (const ZMessageList &run : messageChunks()) {
        if (hasAborted())
            break;
        // An empty run has no first message to take the folder from, so it is passed over before
        // first() is called.
        if (!run.isEmpty())
            work(run, folderForFolder(run.first()->folder()));
    }
    // An exception from work leaves the method before this point, so the flush is skipped then as
    // well.
    if (!hasAborted())
        ZIMAPRoad::flushQueuedUpdateMessagesCommands();
}

// Picks the route for one run and leaves the sources untouched. moveMessages() repeats the same
// decisions with the removal added, so a change to the routing here has to be matched there.
void ZMessageTransferCommand::copyMessages(const ZMessageList &run, const std::shared_ptr<ZFolder> &from,
                                           const std::shared_ptr<ZFolder> &to)
{
    const auto fromAccount = accountOfFolder(from);
    const auto toAccount = accountOfFolder(to);
    const auto fromIMAP = std::dynamic_pointer_cast<ZIMAPAccount>(fromAccount);
    const auto toIMAP = std::dynamic_pointer_cast<ZIMAPAccount>(toAccount);
    if (from) {
        // Two different accounts still copy directly when neither is IMAP: POP3 to local passes
        // through the second half. One IMAP account to another fails both halves and goes one by
        // one.
        if (transferSameAccount(fromAccount, toAccount) || (!fromIMAP && !toIMAP)) {
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Copying messages to \"%@\"..."),
                                            displayNameOf(to));
            // A set fromIMAP means here that both folders share the account, because with
            // differing accounts the second half of the test would have failed. One account is
            // therefore enough for the call.
            if (fromIMAP)
                ZIMAPRoad::copyUIDMessages(*this, run, from, to, fromIMAP);
            else
                from->copyMessages(run, to);
            return;
        }
        // Just an IMAP source asks for its bodies to be loaded first; POP3 to IMAP passes false.
        copyOneByOne(run, to, fromIMAP != nullptr);
        return;
    }
    // Without a source folder there is nothing to call copyMessages() on, so the messages
    // themselves are appended to the destination.
    if (!toIMAP) {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Copying messages to \"%@\"..."),
                                        displayNameOf(to));
        to->appendMessages(run);
        return;
    }
    copyOneByOne(run, to, false);
}

// Returns in the same way whether it finished or was aborted. A caller that goes on to remove the
// sources must test hasAborted() first, or messages not yet copied would be lost.
void ZMessageTransferCommand::copyOneByOne(const ZMessageList &run, const std::shared_ptr<ZFolder> &to,
                                           bool loadBodies)
{
    const auto toIMAP = IMAPAccountOfFolder(to);
    for (qsizetype i = 0; i < run.size(); ++i) {
        if (hasAborted())
            return;
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Copying messages to \"%@\" (%lu/%lu)..."),
                                        displayNameOf(to), quint64(i + 1), quint64(run.size()));
        // The list of one keeps each load and append to a single message, so an abort takes effect
        // between two messages. With 3 messages and an abort during the second, the third is not
        // touched.
        const ZMessageList one{run.at(i)};
        if (loadBodies)
            loadMessages(one);
        // The index test allows creation once per call, and this method is called once per run, so
        // the first message of a later run passes true again.
        if (toIMAP)
            ZIMAPRoad::appendMessages(*this, one, to, i == 0, toIMAP);
        else
            to->appendMessages(one);
    }
}

QString ZMessageCopyCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while copying messages to the folder \"%@\"."),
                   displayNameOf(_toFolder));
}

void ZMessageCopyCommand::doInvoke()
{
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Copying messages to \"%@\"..."),
                                    displayNameOf(_toFolder));
    forEachRun([this](const ZMessageList &run, const std::shared_ptr<ZFolder> &from) {
        copyMessages(run, from, _toFolder);
    });
}

QString ZMessageMoveCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while moving messages to the folder \"%@\"."),
                   displayNameOf(_toFolder));
}

void ZMessageMoveCommand::doInvoke()
{
    // Without messages the move ends here, before the flush in forEachRun().
    if (messages().isEmpty())
        return;
    forEachRun([this](const ZMessageList &run, const std::shared_ptr<ZFolder> &from) {
        moveMessages(run, from, _toFolder);
    });
}

void ZMessageMoveCommand::moveMessages(const ZMessageList &run, const std::shared_ptr<ZFolder> &from,
                                       const std::shared_ptr<ZFolder> &to)
{
    const auto fromAccount = accountOfFolder(from);
    const auto toAccount = accountOfFolder(to);
    const auto fromIMAP = std::dynamic_pointer_cast<ZIMAPAccount>(fromAccount);
    const auto toIMAP = std::dynamic_pointer_cast<ZIMAPAccount>(toAccount);
    if (from) {
        // The exact opposite of the direct-copy test in copyMessages(): the accounts differ and at
        // least one is IMAP. What falls through is either a move inside one account or one between
        // accounts that are not IMAP.
        if (!transferSameAccount(fromAccount, toAccount) && (fromIMAP || toIMAP)) {
            copyOneByOne(run, to, fromIMAP != nullptr);
            // The copy may have stopped after some messages, and the run is deleted as a whole
            // below, so an abort has to end the move here.
            if (hasAborted())
                return;
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting messages in \"%@\"..."),
                                            displayNameOf(from));
            if (fromIMAP)
                ZIMAPRoad::deleteUIDMessages(*this, run, from, fromIMAP);
            else
                transferRemoveSources(from, run);
            return;
        }
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Moving messages to \"%@\"..."),
                                        displayNameOf(to));
        if (fromIMAP) {
            // The road is given both folders and the run, so no separate removal of the sources
            // follows.
            ZIMAPRoad::moveUIDMessages(*this, run, from, to, fromIMAP);
            return;
        }
        // Between local folders the files go along by hard links.
        if (const auto local = std::dynamic_pointer_cast<ZLocalFolder>(from))
            local->copyMessagesForMove(run, to);
        else
            from->copyMessages(run, to);
        // Reached after either copy above has returned. An exception from the copy skips this and
        // keeps the sources.
        transferRemoveSources(from, run);
        return;
    }
    if (toIMAP) {
        copyOneByOne(run, to, false);
        // As above, a copy cut short must not be followed by marking the whole run deleted.
        if (hasAborted())
            return;
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting messages..."));
    } else {
        notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Moving messages to \"%@\"..."),
                                        displayNameOf(to));
        to->appendMessages(run);
    }
    // There is no source folder to expunge, so the originals end up flagged deleted and nothing
    // more.
    transferMarkEach(*this, run, transferDeletedFlag());
}

// --- Delete

ZMessageDeleteCommand::ZMessageDeleteCommand(const ZMessageList &messages, const ZFolderList &folders,
                                             bool deletesImmediately)
    : ZMessageCommand(messages, folders), _deletesImmediately(deletesImmediately)
{
}

QString ZMessageDeleteCommand::errorTitle() const
{
    return ZLocalizedString("Command", "Error occurred while deleting messages.");
}

bool ZMessageDeleteCommand::isEqual(const ZObject &other) const
{
    if (!ZMessageCommand::isEqual(other))
        return false;
    const auto *command = dynamic_cast<const ZMessageDeleteCommand *>(&other);
    return command && command->_deletesImmediately == _deletesImmediately;
}

// Aborts are tested between runs, and deleteRun() does the work for each. A folder that is not
// found costs its own run, while any other exception ends the command before the flush.
void ZMessageDeleteCommand::doInvoke()
{
    const QList<ZMessageList> runs = messageChunks();
    if (runs.isEmpty())
        return;
    notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting messages..."));
    for (const ZMessageList &run : runs) {
        if (hasAborted())
            break;
        const std::shared_ptr<ZFolder> folder = folderForFolder(run.first()->folder());
        try {
            deleteRun(run, folder);
        } catch (const ZException &e) {
            // A run whose folder went meanwhile is skipped.
            if (!isFolderNotFound(e, folder))
                throw;
        }
    }
    if (!hasAborted())
        ZIMAPRoad::flushQueuedUpdateMessagesCommands();
}

// Settles two things first: the flag to set and the Trash folder to copy to. A null target means
// that the messages are deleted where they are, or just reserved if the folder is Remote.
void ZMessageDeleteCommand::deleteRun(const ZMessageList &run, const std::shared_ptr<ZFolder> &folder)
{
    if (!folder) {
        transferMarkEach(*this, run, transferDeletedFlag());
        return;
    }
    const std::shared_ptr<ZAccount> account = accountOfFolder(folder);
    std::shared_ptr<ZFlags> flags = transferDeletedFlag();
    std::shared_ptr<ZFolder> target;
    // The Remote test comes first, so a message there gets the reservation even with
    // _deletesImmediately set, and no target is chosen. Messages already in the Trash, or without
    // an account, also keep a null target.
    if (ostrel::isRemote(*folder))
        flags = ZFlags::flagsWithUserFlag(QStringLiteral("DeletionReservation"));
    else if (!_deletesImmediately && !ostrel::isDescendantOfTrash(*folder) && account)
        target = account->localTrashFolder();

    // The road handles the whole run for IMAP, so the flag chosen above is not used on this path.
    if (const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(account)) {
        if (target)
            ZIMAPRoad::moveUIDMessages(*this, run, folder, target, imap);
        else
            ZIMAPRoad::deleteUIDMessages(*this, run, folder, imap);
        return;
    }
    // The copy into the Trash must precede the flag and the expunge below, or there would be
    // nothing left to copy.
    if (target)
        folder->copyMessages(run, target);
    folder->addFlags(flags, run);
    // A deletion reservation is never expunged: the Remote update deletes
    // those messages from the server.
    if (!flags->isEqualToFlags(transferDeletedFlag().get()))
        return;
    // The UIDs are read before the expunge, which makes the messages answer
    // no more.
    const auto pop3 = std::dynamic_pointer_cast<ZPOP3Account>(account);
    QStringList uids;
    // With a target the message lives on in the Trash, so its UID is not collected. A POP3 message
    // deleted from the Trash, or at once, has none and is recorded.
    if (pop3 && !target)
        for (const auto &message : run) {
            const QString uid = ZPOP3Account::POP3UIDOfMessage(message);
            if (!uid.isEmpty())
                uids << uid;
        }
    folder->expungeMessages(run);
    if (uids.isEmpty())
        return;
    // A non-empty uids proves that pop3 is set, since the list is filled under that test alone.
    const auto list = pop3->UIDList();
    list->setDeletedFromTrash(true, uids);
    list->archive();
}
