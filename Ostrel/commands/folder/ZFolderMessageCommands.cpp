/*
 * Removes repeated messages from one folder, or changes flags on all messages of several. The
 * duplicate scan makes a key for each message, gathers those whose key was seen before and hands
 * them to removeDuplicates, which chooses between marking, deleting and moving to the Trash by
 * where the folder lies. Both commands open a folder only if it is closed, close just what they
 * opened, also after a failure, and pass quietly over a folder that no longer exists.
 */
#include "Ostrel/commands/folder/ZFolderMessageCommands.h"

#include <QSet>

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

Z_DEFINE_CLASS(ZDeleteDuplicatesCommand, ZFolderCommand, 0) {}
Z_DEFINE_CLASS(ZFolderChangeFlagsCommand, ZCommand, 0) {}

namespace {

// After a failure: the failure is what counts, not the close.
void folderCommandCloseQuietly(const std::shared_ptr<ZFolder> &folder)
{
    try {
        folder->close(false);
    } catch (const ZException &e) {
        ZLog("%@: %@", folder->fullName(), e.reason());
    }
}

std::shared_ptr<ZIMAPAccount> folderCommandIMAPAccount(const ZFolder &folder)
{
    // Null for any other kind of account or none; the callers choose between the server road and
    // the local store by it.
    return std::dynamic_pointer_cast<ZIMAPAccount>(ostrel::account(folder));
}

// The duplicate key: the Message-ID with the sent date, the Message-ID
// alone without a date; null without a Message-ID.
QString duplicateKeyOf(ZMessage &message)
{
    const QString messageID = message.messageID();
    if (messageID.isEmpty())
        return QString();
    double seconds = 0;
    qint64 offset = 0;
    if (!message.getSentTimeIntervalSince1970(&seconds, &offset))
        return messageID;
    // An ID "id1" sent at 1000.5 seconds gives "id1", a line break and "1000.500". The zone offset
    // is left out, so the same ID and moment match whatever the zone.
    return messageID + u'\n' + QString::number(seconds, 'f', 3);
}

} // namespace

// --- Duplicates

QString ZDeleteDuplicatesCommand::errorTitle() const
{
    return zFormat(ZLocalizedString("Command", "Error occurred while deleting duplicate messages in the folder \"%@\"."),
                   folder() ? ostrel::displayName(*folder()) : QString());
}

void ZDeleteDuplicatesCommand::doInvoke()
{
    const std::shared_ptr<ZFolder> &source = folder();
    if (!source)
        return;
    bool opened = false;
    try {
        if (!(source->type() & ZFolder::HoldsMessages) || source->messageCount() < 1)
            return;
        if (!source->isOpened()) {
            source->openWithMode(ZFolder::ReadWrite);
            opened = true;
        }
        const ZMessageList all = source->messages();
        const quint64 count = quint64(all.size());
        const QString name = ostrel::displayName(*source);
        QSet<QString> seen;
        ZMessageList duplicates;
        for (qsizetype i = 0; i < all.size(); ++i) {
            if (hasAborted())
                break;
            // Message 51 of 200 shows 50 * 100 / 200 = 25. The loop runs only when count is above
            // 0, so the division holds.
            _progressValue = double(i) * 100 / double(count);
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Deleting duplicate messages in \"%@\" (%lu/%lu)..."),
                                            name, quint64(i + 1), count);
            const auto &message = all.at(i);
            try {
                const QString key = duplicateKeyOf(*message);
                if (key.isNull())
                    ZLog("Message-ID not found (folder: '%@', message number: %ld)", source->name(),
                         message->messageNumber());
                // Comes before the skip below, so messages without an ID drop their cache too;
                // otherwise a scan of a large folder would hold on to the headers it read.
                flushMessageCache(message);
                if (key.isNull())
                    continue;
                // The first message in folder order claims the key; later ones with the same key
                // are the duplicates.
                if (seen.contains(key))
                    duplicates << message;
                else
                    seen.insert(key);
            } catch (const ZException &e) {
                // A message removed during the scan is passed over; other errors end the command.
                if (!zb::isName(e, ZMessageRemovedException))
                    throw;
            }
        }
        // Back to the starting value, which stands for no scan in progress. After an abort the
        // list is partial and nothing is removed.
        _progressValue = -1;
        notifyStatusDidChange();
        if (!hasAborted() && !duplicates.isEmpty())
            removeDuplicates(duplicates);
    } catch (const ZException &e) {
        if (opened)
            folderCommandCloseQuietly(source);
        if (isFolderNotFound(e, source))
            return;
        throw;
    } catch (...) {
        if (opened)
            folderCommandCloseQuietly(source);
        throw;
    }
    // Outside the try, so an error from this close reaches the caller and does not lead to a
    // second close.
    if (opened)
        source->close(false);
}

void ZDeleteDuplicatesCommand::removeDuplicates(const ZMessageList &duplicates)
{
    const std::shared_ptr<ZFolder> &source = folder();
    const auto imap = folderCommandIMAPAccount(*source);
    const auto deleted = ZFlags::flagsWithSystemFlags(ZFlags::Deleted);
    // Messages in the Remote folder are only marked; nothing is expunged here.
    if (ostrel::isRemote(*source)) {
        source->addFlags(ZFlags::flagsWithUserFlag(QStringLiteral("DeletionReservation")), duplicates);
        return;
    }
    // Already in the Trash, so the repeats are deleted instead of moved there again.
    if (ostrel::isDescendantOfTrash(*source)) {
        if (imap) {
            ZIMAPRoad::deleteUIDMessages(*this, duplicates, source, imap);
            return;
        }
        source->addFlags(deleted, duplicates);
        source->expungeMessages(duplicates);
        return;
    }
    const std::shared_ptr<ZAccount> account = ostrel::account(*source);
    const std::shared_ptr<ZFolder> trash = account ? account->localTrashFolder() : nullptr;
    // Without a Trash the duplicates stay where they are.
    if (!trash)
        return;
    if (imap) {
        ZIMAPRoad::moveUIDMessages(*this, duplicates, source, trash, imap);
        if (!hasAborted())
            ZIMAPRoad::flushQueuedUpdateMessagesCommands();
        return;
    }
    // The copy comes first: if the append throws, the originals are still in the folder. The
    // expunge names the duplicates, so it is not asked to remove other messages already flagged
    // deleted.
    trash->appendMessages(duplicates);
    source->addFlags(deleted, duplicates);
    source->expungeMessages(duplicates);
}

// --- Flags of whole folders

ZFolderChangeFlagsCommand::ZFolderChangeFlagsCommand(const ZFolderList &folders, const std::shared_ptr<ZFlags> &flags,
                                                     bool add)
    : _folders(folders), _flags(flags ? ZFlags::flagsWithFlags(flags.get()) : nullptr), _add(add)
{
}

QString ZFolderChangeFlagsCommand::errorTitle() const
{
    std::lock_guard guard(_errorTitleLock);
    return _errorTitle.isNull() ? ZCommand::errorTitle() : _errorTitle;
}

void ZFolderChangeFlagsCommand::setErrorTitleWithFolder(const std::shared_ptr<ZFolder> &folder)
{
    const QString title =
        zFormat(ZLocalizedString("Command", "Error occurred while updating message status in the folder \"%@\"."),
                ostrel::displayName(*folder));
    // The title is formatted before the lock is taken, so a thread that asks for it waits only for
    // the assignment.
    std::lock_guard guard(_errorTitleLock);
    _errorTitle = title;
}

void ZFolderChangeFlagsCommand::doInvoke()
{
    for (const auto &folder : _folders) {
        if (hasAborted())
            return;
        bool opened = false;
        try {
            // Inside the try, so a folder that is gone is skipped like any other not-found case;
            // an empty one is skipped before it is opened.
            if (folder->messageCount() <= 0)
                continue;
            notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Updating message status in \"%@\"..."),
                                            ostrel::displayName(*folder));
            if (!folder->isOpened()) {
                folder->openWithMode(ZFolder::ReadWrite);
                opened = true;
            }
            const ZMessageList messages = folder->messages();
            // The road takes the flags to add, then those to remove; the one not wanted is null.
            if (const auto imap = folderCommandIMAPAccount(*folder))
                ZIMAPRoad::addFlags(*this, _add ? _flags : nullptr, _add ? nullptr : _flags, messages, folder, imap);
            else if (_add)
                folder->addFlags(_flags, messages);
            else
                folder->removeFlags(_flags, messages);
        } catch (const ZException &e) {
            if (opened)
                folderCommandCloseQuietly(folder);
            if (isFolderNotFound(e, folder))
                continue;
            // Set before the rethrow, so that whoever catches the exception can ask for a title
            // with this folder's name.
            setErrorTitleWithFolder(folder);
            throw;
        } catch (...) {
            if (opened)
                folderCommandCloseQuietly(folder);
            setErrorTitleWithFolder(folder);
            throw;
        }
        if (opened)
            folder->close(false);
    }
}
