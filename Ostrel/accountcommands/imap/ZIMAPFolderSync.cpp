/*
 * Brings a mirror folder in line with its IMAP folder: messages gone from the server are expunged,
 * flags merged, and gaps and new messages appended. A full run first compares UIDVALIDITY, because
 * UIDs can only be matched within one numbering, then reconciles the messages already mirrored,
 * then appends those past the mirror's last UID, and records UIDNEXT at the end. What one run
 * leaves for the next is UIDVALIDITY, UIDNEXT and UIDLAST in the mirror's property, where -1
 * stands for not known. Mirror messages without a UID stay out of the comparison and are kept.
 */
#include "Ostrel/accountcommands/imap/ZIMAPFolderSync.h"
#include "Ostrel/accountcommands/imap/ZIMAPFolderSyncSupport.h"
#include "Ostrel/accountcommands/imap/ZIMAPByteProgress.h"
#include "Ostrel/accountcommands/imap/ZIMAPFetchUIDMessagesCommand.h"

#include <algorithm>
#include <exception>
#include <vector>


#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/commands/imap/ZIMAPFlagCaches.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mirror/cache/ZOCacheElement.h"
#include "Ostrel/mirror/store/ZOLocalFolder.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/message/ZIMAPMessage.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFetchProfile.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"

namespace ZIMAPFolderSync {

// Falls back to the mirror's own full name when the command has no account to ask for a display
// name.
QString shownName(ZIMAPAccountCommand &command, const Mirror &mirror)
{
    const auto account = command.IMAPAccount();
    return account ? account->fullDisplayNameForFolderNamed(mirror->fullName()) : mirror->fullName();
}

// The format is also the key of the localized text, so it has to be a string of the "Command"
// table with one place for the folder's shown name.
void postStatus(ZIMAPAccountCommand &command, const char *format, const Mirror &mirror)
{
    command.notifyStatusDidChangeWithFormat(ZLocalizedString("Command", format), shownName(command, mirror));
}

// Turns a missing property into an exception, so callers can use the result without a check. The
// reference does not keep the property alive: use it only while the mirror holds on to it.
ZFolderProperty &propertyOf(const Mirror &mirror)
{
    const auto property = mirror->property();
    if (!property)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("The mirror folder \"%1\" has no property file").arg(mirror->fullName()));
    return *property;
}

// Rethrows the stored failure only to learn its type, then logs it; whatever the type, the failure
// ends here and does not reach the caller. The pointer must not be null, since rethrowing a null
// one is undefined.
void logCloseFailure(const char *operation, const std::exception_ptr &failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ZException &e) {
        ZLog("%@: %@", QString::fromLatin1(operation), e.name() + QStringLiteral(": ") + e.reason());
    } catch (const std::exception &e) {
        ZLog("%@: %@", QString::fromLatin1(operation), QString::fromUtf8(e.what()));
    } catch (...) {
        ZLog("%@: %@", QString::fromLatin1(operation), QStringLiteral("unknown failure"));
    }
}

// Asks the server only for the UIDs after the mirror's last one. With 120 mirrored last and 125
// last on the server the range is 121 to 125; with 120 on both, first is 121, the range is empty
// and nothing is asked. A mirror with no last UID (below 0) starts at 1.
ZMessageList newMessages(const Mirror &mirror, const Server &server)
{
    const qint64 lastMirrored = mirror->lastUID();
    const qint64 first = lastMirrored < 0 ? 1 : lastMirrored + 1;
    const qint64 last = server->lastUID();
    if (last < first)
        return {};
    ZMessageList fresh;
    // The UID is tested again on what comes back, so a message whose UID is below the range, or
    // negative because it has none, is not taken for new.
    for (const auto &message :
         server->messagesWithUIDSet(ZSequenceSet::sequenceSetWithNumbersInRange(quint64(first), quint64(last))))
        if (server->UIDForMessage(std::dynamic_pointer_cast<ZIMAPMessage>(message)) >= first)
            fresh << message;
    return fresh;
}

void recordAppendedUpTo(const Mirror &mirror, qint64 lastUID)
{
    ZFolderProperty &property = propertyOf(mirror);
    // The index first: a kill between the two leaves UIDLAST behind what the
    // mirror holds, never ahead of it.
    if (const auto &cache = mirror->messageCache(); cache && !cache->synchronize())
        ZLog("the index of '%@' could not be written", mirror->fullName());
    ostrel::setUIDLast(property, lastUID);
    property.synchronize();
}

// Works through the new messages in slices of syncWindow and records UIDLAST after each. When
// append throws, the windows before it stay recorded and the failing one does not, so an
// interrupted run keeps what it finished.
void appendInWindows(const Mirror &mirror, const Server &server, const ZMessageList &fresh,
                     const std::function<void(const ZMessageList &window)> &append)
{
    for (qsizetype from = 0; from < fresh.size(); from += syncWindow) {
        const ZMessageList window = fresh.mid(from, syncWindow);
        append(window);
        // The last message stands for the highest UID of the window, so the list has to be in
        // ascending UID order. With another order UIDLAST would be recorded too low.
        recordAppendedUpTo(mirror, server->UIDForMessage(std::dynamic_pointer_cast<ZIMAPMessage>(window.last())));
        // What was fetched for these messages is let go once they are in the mirror, so a large
        // backlog is not held in memory until the end.
        for (const auto &message : window)
            if (const auto imapMessage = std::dynamic_pointer_cast<ZIMAPMessage>(message))
                imapMessage->flushFetchedItems();
    }
}

namespace {

// Every system flag a client sets and "\*".
constexpr quint32 keepsEverything = ZFlags::Answered | ZFlags::Deleted | ZFlags::Draft | ZFlags::Flagged |
                                    ZFlags::Seen | ZFlags::AnyKeyword;
// Header fetches of new messages outside the Inbox go in slices of this many.
constexpr qsizetype headerSlice = 100;

// Keeps the UID beside its message so that sorting and comparing need not ask the folder for it
// again.
struct ByUID {
    qint64 uid;
    std::shared_ptr<ZMessage> message;
};

// Ascending order is what the side-by-side walk in updateFetchedMessages rests on; entries with
// equal UIDs keep the order they came in.
std::vector<ByUID> sortedByUID(std::vector<ByUID> list)
{
    std::stable_sort(list.begin(), list.end(), [](const ByUID &a, const ByUID &b) { return a.uid < b.uid; });
    return list;
}

// Sets the Deleted flag first and then expunges exactly the given messages. An empty list returns
// before either call.
void expungeFromMirror(const Mirror &mirror, const ZMessageList &messages)
{
    if (messages.isEmpty())
        return;
    mirror->addFlags(ZFlags::flagsWithSystemFlags(ZFlags::Deleted), messages);
    mirror->expungeMessages(messages);
}

// The two sides of one message: the mirror message whose file is written and the server message
// its bytes come from.
struct Download {
    std::shared_ptr<ZOLocalMessage> mirrored;
    std::shared_ptr<ZMessage> onServer;
};

// Writes each server message's bytes as its mirror message's file, as the
// fetch command does (whole or not at all), with byte progress over the
// batch. A message the server expunged meanwhile is passed over.
void downloadBodies(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server,
                    const QList<Download> &batch)
{
    // The sizes are summed first because the progress needs the batch's total before the first
    // message starts. A negative size counts as 0, which also keeps it from turning into a huge
    // unsigned number; a message that was removed adds nothing.
    quint64 total = 0;
    for (const Download &one : batch) {
        try {
            total += quint64(std::max<qint64>(one.onServer->size(), 0));
        } catch (const ZException &e) {
            if (!zb::isName(e, ZMessageRemovedException))
                throw;
        }
    }
    const QString format = ZLocalizedString("Command", "Loading messages in \"%@\" (%lu/%lu,  %@ KB)...");
    const QString shown = shownName(command, mirror);
    ZIMAPByteProgress progress(command, std::dynamic_pointer_cast<ZIMAPStore>(server->store()), total);
    qsizetype index = 0;
    for (const Download &one : batch) {
        // Counted before anything can throw, so the shown number stays the position in the batch
        // even after a message was passed over.
        ++index;
        try {
            const quint64 size = quint64(std::max<qint64>(one.onServer->size(), 0));
            progress.beginMessage(size);
            // The size is shown in units of 1024 bytes with one decimal: 1536 bytes read as 1.5.
            command.notifyStatusDidChangeWithFormat(format, shown, quint64(index), quint64(batch.size()),
                                                    QString::asprintf("%01.1f", double(size) / 1024.0));
            ZIMAPFetchUIDMessagesCommand::fetch(one.mirrored, std::dynamic_pointer_cast<ZIMAPMessage>(one.onServer),
                                                false);
        } catch (const ZException &e) {
            // Only a removed message is passed over; another failure ends the whole batch and goes
            // on to the caller.
            if (!zb::isName(e, ZMessageRemovedException))
                throw;
        }
        progress.endMessage();
    }
}

} // namespace

// The server decides the flags it keeps permanently, the mirror decides the rest. With local Seen
// and Flagged, server Answered, and Seen and Answered permanent, the result is Flagged and
// Answered: Seen goes because the server keeps it and no longer has it, Flagged stays because the
// server could not store it. Without permanent flags the local ones stand. Null comes back only
// when both sides are null.
std::shared_ptr<ZFlags> mergedFlags(const std::shared_ptr<ZFlags> &local, const std::shared_ptr<ZFlags> &server,
                                    const std::shared_ptr<ZFlags> &permanentFlags)
{
    if (!local && !server)
        return nullptr;
    const quint32 kept = permanentFlags ? permanentFlags->systemFlags() : 0;
    if (kept == keepsEverything && server)
        return server->copy();
    const quint32 localSystem = local ? local->systemFlags() : 0;
    const quint32 serverSystem = server ? server->systemFlags() : 0;
    // AnyKeyword describes what a folder permits and is no flag of a message, so it is masked out
    // of the result.
    const quint32 system = ((localSystem & ~kept) | (serverSystem & kept)) & ~ZFlags::AnyKeyword;
    QStringList userFlags;
    // A server that takes arbitrary keywords has the full list, so its user flags replace the
    // local ones, including removals. Otherwise the local ones all stay and the server adds only
    // those it keeps permanently and the mirror lacks.
    if (kept & ZFlags::AnyKeyword) {
        if (server)
            userFlags = server->userFlags();
    } else {
        if (local)
            userFlags = local->userFlags();
        if (server && permanentFlags)
            for (const QString &flag : server->userFlags())
                if (permanentFlags->containsUserFlag(flag) && !(local && local->containsUserFlag(flag)))
                    userFlags << flag;
    }
    return ZFlags::flagsWithSystemFlags(system, userFlags);
}

// True only for a reserved folder name of the account whose mirror has no UIDVALIDITY yet. Once a
// value is recorded the answer is false without asking the account.
bool shouldCheckExists(ZIMAPAccountCommand &command, const Mirror &mirror)
{
    if (ostrel::UIDValidity(propertyOf(mirror)) >= 0)
        return false;
    const auto account = command.IMAPAccount();
    return account && account->isReservedFolderName(mirror->fullName());
}

// False means one thing: the mirror had a UIDVALIDITY and the server now gives another, so the
// mirrored UIDs no longer name the same messages. Recorded 12 against 77 gives false; nothing
// recorded against 77 gives true, as there is no older numbering to clear away. The caller has to
// remove the old messages itself; with update only the recorded values change.
bool checkUIDValidity(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, bool update)
{
    postStatus(command, "Checking UIDVALIDITY of \"%@\"...", mirror);
    const qint64 serverValue = server->UIDValidity();
    ZFolderProperty &property = propertyOf(mirror);
    const qint64 mirrorValue = ostrel::UIDValidity(property);
    if (serverValue == mirrorValue)
        return true;
    if (update) {
        // Cleared before the new value is taken: a crash between the two
        // leaves a folder that is fetched again, never one that mixes two
        // numberings.
        ostrel::setUIDNext(property, -1);
        ostrel::setUIDLast(property, -1);
        ostrel::setUIDValidity(property, serverValue);
    }
    // Judged by the value read before the update, as the property may already hold the server's
    // value here.
    return mirrorValue < 0;
}

// Compares the folder's figures without looking at single messages, and changes nothing in the
// mirror. A true answer can also mean that messages were deleted or read elsewhere, since a
// differing total or unread count is enough.
bool hasNewMail(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server)
{
    postStatus(command, "Checking status of \"%@\"...", mirror);
    if (!(mirror->type() & ZFolder::HoldsMessages))
        return false;
    // The server folder's type is asked for only when shouldCheckExists says so; other folders go
    // straight to the comparison.
    if (shouldCheckExists(command, mirror) && !(server->type() & ZFolder::HoldsMessages))
        return false;
    const qint64 serverValidity = server->UIDValidity();
    const qint64 serverNext = server->UIDNext();
    const qint64 serverCount = server->messageCount();
    const qint64 serverUnread = server->unreadMessageCount();
    const ZFolderProperty &property = propertyOf(mirror);
    const qint64 mirrorValidity = ostrel::UIDValidity(property);
    const qint64 mirrorNext = ostrel::UIDNext(property);
    const qint64 mirrorCount = mirror->messageCount();
    const qint64 mirrorUnread = mirror->unreadMessageCount();
    if (serverValidity != mirrorValidity)
        return true;
    // A negative UIDNEXT on either side is unknown and proves nothing, so the counts decide then.
    // Recorded 50 against 51 on the server is enough to answer true.
    if (serverNext != mirrorNext && serverNext >= 0 && mirrorNext >= 0)
        return true;
    if (serverCount >= 0 && serverCount != mirrorCount)
        return true;
    return serverUnread >= 0 && serverUnread != mirrorUnread;
}

// Expunges the messages that came from the server, told by a UID of 0 or more. Messages made
// offline have none yet and stay, since the server holds no copy of them.
void removeAllFetchedMessages(ZIMAPAccountCommand &command, const Mirror &mirror)
{
    if (mirror->messageCount() <= 0)
        return;
    postStatus(command, "Deleting old messages in \"%@\"...", mirror);
    inOpenMirror(mirror, "ZIMAPFolderSync::removeAllFetchedMessages", [&] {
        ZMessageList fetched;
        for (const auto &message : mirror->messages())
            if (!message->isExpunged() && mirror->UIDForMessage(message) >= 0)
                fetched << message;
        expungeFromMirror(mirror, fetched);
    });
}

// Puts the folder back to the never-fetched state. The three values go first, so a stop before the
// messages are removed leaves no old numbering recorded as valid.
void cleanupLocalFolder(ZIMAPAccountCommand &command, const Mirror &mirror)
{
    ZFolderProperty &property = propertyOf(mirror);
    ostrel::setUIDValidity(property, -1);
    ostrel::setUIDNext(property, -1);
    ostrel::setUIDLast(property, -1);
    removeAllFetchedMessages(command, mirror);
}

// Acts only when the exception names this very server folder, by identity or by full name. An
// exception without a folder, or about another one, must not empty this mirror.
void cleanUpGoneFolder(ZIMAPAccountCommand &command, const ZException &notFound, const Mirror &mirror,
                       const Server &server)
{
    const auto named = zObject<ZIMAPFolder>(notFound.userInfo().value(ZFolderKey));
    if (!named || !server || (named != server && named->fullName() != server->fullName()))
        return;
    try {
        cleanupLocalFolder(command, mirror);
    } catch (const ZException &again) {
        // The mirror folder may be gone as well; then there is nothing left to clean and the
        // failure is dropped.
        if (!zb::isName(again, ZFolderNotFoundException))
            throw;
    }
}

// Called last in a full run: if an earlier step throws, the old UIDNEXT stays and hasNewMail can
// still see the difference.
void updateUIDNext(ZIMAPAccountCommand &, const Mirror &mirror, const Server &server)
{
    ostrel::setUIDNext(propertyOf(mirror), server->UIDNext());
}

// Walks both sides in UID order and collects the changes before any is made, so the mirror's list
// is not altered while it is read. With 3, 5, 8, 12 on the server and 3, 4, 8 in the mirror, 4 is
// removed, 5 is appended, 3 and 8 have their flags merged, and 12 is left to the new-mail step.
void updateFetchedMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server,
                           bool fetchUncachedMessages)
{
    inOpenServer(command, mirror, server, "ZIMAPFolderSync::updateFetchedMessages", [&] {
        postStatus(command, "Updating message status in \"%@\"...", mirror);
        const ZMessageList serverMessages = server->messages();
        // An empty server folder skips the fetch but not the rest: every mirror message with a UID
        // then ends up among the removals.
        if (!serverMessages.isEmpty()) {
            ZFetchProfile profile;
            profile.setItems({ZFetchProfileItemFlags, ZFetchProfileItemUID});
            server->fetchItemsInProfile(profile, serverMessages);
        }
        const auto permanentFlags = server->permanentFlags();
        inOpenMirror(mirror, "ZIMAPFolderSync::updateFetchedMessages", [&] {
            std::vector<ByUID> onServer;
            onServer.reserve(size_t(serverMessages.size()));
            for (const auto &message : serverMessages) {
                const qint64 uid = server->UIDForMessage(std::dynamic_pointer_cast<ZIMAPMessage>(message));
                // Expunged messages and those without a usable UID are left out, as they could not
                // be matched to a mirror message.
                if (!message->isExpunged() && uid > 0)
                    onServer.push_back({uid, message});
            }
            onServer = sortedByUID(std::move(onServer));
            std::vector<ByUID> inMirror;
            for (const auto &message : mirror->messages()) {
                const qint64 uid = mirror->UIDForMessage(message);
                // A message made offline has no UID yet: the replay gives it one.
                if (!message->isExpunged() && uid >= 0)
                    inMirror.push_back({uid, message});
            }
            inMirror = sortedByUID(std::move(inMirror));

            ZMessageList removals;
            ZMessageList missing;
            QList<Download> uncached;
            // Flag changes grouped by the flags set, one cache write each.
            QList<std::pair<std::shared_ptr<ZFlags>, ZMessageList>> changes;
            // The lists are sorted, so the last entry has the highest UID; -1 for an empty mirror
            // makes every server message count as new mail.
            const qint64 lastMirrored = inMirror.empty() ? -1 : inMirror.back().uid;
            size_t s = 0;
            size_t m = 0;
            while (s < onServer.size() && m < inMirror.size()) {
                const ByUID &server_ = onServer[s];
                const ByUID &mirror_ = inMirror[m];
                // The lower UID is the one the other side lacks. Only that side moves on, so the
                // higher one is compared again with the next entry.
                if (mirror_.uid < server_.uid) {
                    removals << mirror_.message;
                    ++m;
                } else if (server_.uid < mirror_.uid) {
                    missing << server_.message;
                    ++s;
                } else {
                    const auto local = mirror_.message->flags();
                    const auto merged = mergedFlags(local, server_.message->flags(), permanentFlags);
                    // Equal flags are no change, so a run over an unchanged folder writes no
                    // flags.
                    if (merged && !(local && local->isEqualToFlags(merged.get()))) {
                        // If 200 messages end up with the same flags they share one entry and one
                        // setFlags call, whatever flags they had before.
                        auto found = std::find_if(changes.begin(), changes.end(), [&](const auto &change) {
                            return change.first->isEqualToFlags(merged.get());
                        });
                        if (found == changes.end())
                            changes.append({merged, {mirror_.message}});
                        else
                            found->second << mirror_.message;
                    }
                    // Only messages present on both sides are considered here, and only those
                    // whose body the mirror does not have yet.
                    if (fetchUncachedMessages) {
                        const auto mirrored = std::dynamic_pointer_cast<ZOLocalMessage>(mirror_.message);
                        if (mirrored && !ZIMAPFetchUIDMessagesCommand::hasBody(*mirrored, false))
                            uncached << Download{mirrored, server_.message};
                    }
                    ++s;
                    ++m;
                }
            }
            for (; m < inMirror.size(); ++m)
                removals << inMirror[m].message;
            // Server messages beyond the mirror's last UID are new mail,
            // fetched next with the new-mail handling.
            for (; s < onServer.size() && onServer[s].uid < lastMirrored; ++s)
                missing << onServer[s].message;

            for (const auto &[flags, messages] : changes)
                mirror->setFlags(flags, messages);
            if (!removals.isEmpty()) {
                postStatus(command, "Deleting old messages in \"%@\"...", mirror);
                expungeFromMirror(mirror, removals);
            }
            if (!missing.isEmpty())
                mirror->appendMessages(missing);
            if (!uncached.isEmpty())
                downloadBodies(command, mirror, server, uncached);
        });
    });
}

// Appends new messages window by window, each with its headers fetched and its cached flags
// applied before it enters the mirror. If a window fails, the flag caches are not consumed, so
// their entries are still there for the next run.
void fetchNewMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server)
{
    inOpenServer(command, mirror, server, "ZIMAPFolderSync::fetchNewMessages", [&] {
        inOpenMirror(mirror, "ZIMAPFolderSync::fetchNewMessages", [&] {
            postStatus(command, "Checking for new messages in \"%@\"...", mirror);
            const ZMessageList fresh = newMessages(mirror, server);
            if (fresh.isEmpty())
                return;
            ZFolderProperty &property = propertyOf(mirror);
            ostrel::setAllowsArbitraryKeywords(property, false);
            const ZIMAPFlagCaches caches = ZIMAPFlagCaches::read(property);
            postStatus(command, "Receiving message headers in \"%@\"...", mirror);
            // The first new message decides the profile for all of them; without a profile nothing
            // is fetched ahead.
            const auto profile = ZOCacheElement::fetchProfileForMessage(fresh.first());
            appendInWindows(mirror, server, fresh, [&](const ZMessageList &window) {
                // A window of 250 messages would go out as slices of 100, 100 and 50.
                if (profile)
                    for (qsizetype from = 0; from < window.size(); from += headerSlice)
                        server->fetchItemsInProfile(*profile, window.mid(from, headerSlice));
                if (!caches.isEmpty())
                    caches.apply(window, server->permanentFlags());
                mirror->appendMessages(window);
            });
            // The caches' entries go only when everything arrived.
            if (!caches.isEmpty())
                caches.consume(property);
        });
    });
}

namespace {

// The shared body of updateMessages and synchronizeMessages; synchronizing also downloads missing
// bodies and enables the mirror's cache. The steps inside open both folders again, so inOpenServer
// and inOpenMirror have to accept folders that are already open.
void updateOrSynchronize(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, bool isInbox,
                         bool synchronize)
{
    const char *operation =
        synchronize ? "ZIMAPFolderSync::synchronizeMessages" : "ZIMAPFolderSync::updateMessages";
    inOpenServer(command, mirror, server, operation, [&] {
        inOpenMirror(mirror, operation, [&] {
            // Must come before the UIDs are compared: after a renumbering, the old message 7 would
            // otherwise be matched with whatever message is 7 now, and take its flags.
            if (!checkUIDValidity(command, mirror, server, true))
                removeAllFetchedMessages(command, mirror);
            updateFetchedMessages(command, mirror, server, synchronize);
            if (synchronize)
                mirror->setCacheEnabled(true);
            if (isInbox)
                fetchNewInboxMessages(command, mirror, server);
            else
                fetchNewMessages(command, mirror, server);
            updateUIDNext(command, mirror, server);
        });
    });
}

} // namespace

// Reconciles flags, removals and new mail, but leaves mirrored messages without a body as they
// are.
void updateMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, bool isInbox)
{
    updateOrSynchronize(command, mirror, server, isInbox, false);
}

// Does the same and also loads the bodies that mirrored messages still lack.
void synchronizeMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, bool isInbox)
{
    updateOrSynchronize(command, mirror, server, isInbox, true);
}

} // namespace ZIMAPFolderSync
