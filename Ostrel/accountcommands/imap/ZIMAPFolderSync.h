#pragma once
// ZIMAPFolderSync: the engine that brings one folder of an IMAP account's
// offline mirror up to date with the same folder on the server. Its
// operations take the calling command first (as ZIMAPRoad's do), run on
// that command's job thread with the connected store the command borrowed,
// and raise on failure; each folder it finds closed it opens and closes
// again (a server folder without expunging), each it finds open it leaves
// open.
//
// One update: UIDVALIDITY (a renumbered folder loses its mirrored messages,
// a folder seen the first time loses none), the server's flags merged onto
// the mirrored messages and the messages the server no longer has removed
// from the mirror (one FETCH FLAGS UID and one walk over both lists sorted
// by UID), then the messages above the mirror's last UID fetched in
// batches and appended (the flags the flag caches remember re-applied),
// then the server's UIDNEXT kept. Messages made offline (temporary UID,
// UID -1) stay: the replay of the offline log replaces them.
//
// Mirror folder keys: "UIDVALIDITY", "UIDNEXT", "UIDLAST" (-1 when absent).

#include <QString>
#include <memory>

class ZDate;
class ZException;
class ZFlags;
class ZIMAPAccountCommand;
class ZJunkSortManager;
class ZNotificationManager;
class ZIMAPFolder;
class ZOLocalFolder;

namespace ZIMAPFolderSync {

using Mirror = std::shared_ptr<ZOLocalFolder>;
using Server = std::shared_ptr<ZIMAPFolder>;

// The flags a mirrored message takes from its server copy: mirror flags
// local, server flags server, the server folder's permanent flags. Null
// when both are null. A folder that keeps every system flag and any keyword
// gives the server's flags; otherwise each system flag the folder keeps
// comes from the server and the others stay, and the mirror's keywords stay
// with those the folder names added (all of the server's, and only those,
// when it keeps any keyword).
std::shared_ptr<ZFlags> mergedFlags(const std::shared_ptr<ZFlags> &local, const std::shared_ptr<ZFlags> &server,
                                    const std::shared_ptr<ZFlags> &permanentFlags);

// Whether the server folder's existence must be asked before an update: a
// folder never updated (no "UIDVALIDITY") whose name the account reserves.
bool shouldCheckExists(ZIMAPAccountCommand &command, const Mirror &mirror);

// False when the mirrored messages must go (the server renumbered the
// folder). With update, a differing value is recorded and "UIDNEXT" and
// "UIDLAST" are cleared.
bool checkUIDValidity(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, bool update);

// Whether the folder needs an update, by STATUS values against the mirror.
bool hasNewMail(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server);

// Removes from the mirror every message that has a UID (messages made
// offline stay). Nothing is sent to the server.
void removeAllFetchedMessages(ZIMAPAccountCommand &command, const Mirror &mirror);
// For a folder the server does not have: forgets its UID values and its
// fetched messages.
void cleanupLocalFolder(ZIMAPAccountCommand &command, const Mirror &mirror);
// After a ZFolderNotFoundException from an update of the pair: when it
// names the server folder (that object or one of its name), the mirror
// folder is cleaned up, a further not-found swallowed; else nothing.
void cleanUpGoneFolder(ZIMAPAccountCommand &command, const ZException &notFound, const Mirror &mirror,
                       const Server &server);
void updateUIDNext(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server);

// The flag walk: merges the server's flags onto the mirrored messages,
// removes those the server lacks and appends (without junk test or rules)
// server messages below the mirror's last UID that the mirror lacks. With
// fetchUncachedMessages, mirrored messages without a body file get it.
void updateFetchedMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server,
                           bool fetchUncachedMessages);

// The messages above the mirror's last UID, appended to the mirror without
// junk test or rules.
void fetchNewMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server);

// The Inbox's new messages: each genuinely new one (no keyword, none of
// Answered, Deleted, Draft, Seen) is judged by the junk engine ("Junk" is
// stored on the server when the folder keeps it, else shown in the mirror
// only), gets the headers the incoming rules read and runs through them
// once; every one not moved away by a rule is appended. The account's last
// check date and new and junk counts are written and one new-mail notice
// tells of them. A failure ends the loop, keeps what arrived, still tells
// of it, and is raised; the flag caches stay for the next fetch then.
void fetchNewInboxMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server);
// The account's new-mail notice for count messages found by the check at
// checkDate: sound, badge, attention and the desktop notice "New Messages",
// as its receiving settings say; all queued for the main thread.
void postNewMessagesNotice(ZIMAPAccountCommand &command, quint64 count, const ZDate &checkDate);

// The managers the Inbox fetch uses; null (the default): the shared ones.
void setNotificationManager(std::shared_ptr<ZNotificationManager> manager);
void setJunkSortManager(std::shared_ptr<ZJunkSortManager> manager);

// One folder's update (check mail, update messages) and its
// synchronization (the same, bodies kept and downloaded).
void updateMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, bool isInbox);
void synchronizeMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, bool isInbox);

} // namespace ZIMAPFolderSync
