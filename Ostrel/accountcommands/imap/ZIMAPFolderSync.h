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

class ZFlags;
class ZIMAPAccountCommand;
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
void updateUIDNext(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server);

// The flag walk: merges the server's flags onto the mirrored messages,
// removes those the server lacks and appends (without junk test or rules)
// server messages below the mirror's last UID that the mirror lacks. With
// fetchUncachedMessages, mirrored messages without a body file get it.
void updateFetchedMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server,
                           bool fetchUncachedMessages);

// The messages above the mirror's last UID, appended to the mirror.
void fetchNewMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server);

// One folder's update (check mail, update messages) and its
// synchronization (the same, bodies kept and downloaded).
void updateMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, bool isInbox);
void synchronizeMessages(ZIMAPAccountCommand &command, const Mirror &mirror, const Server &server, bool isInbox);

} // namespace ZIMAPFolderSync
