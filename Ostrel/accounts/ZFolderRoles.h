#pragma once
// What a folder means to the program: which reserved role of its account it
// plays (inbox, outbox, drafts, queue, trash, the POP3 Remote folder),
// whether it lies inside the outboxes or the trash, how its name is shown,
// whether its unread messages count in the dock, and which account owns it.
// Roles are decided only by comparing the folder's full name with the folder
// names of its account (exactly, case-sensitively); nothing about a role is
// stored in the folder. Free functions over ZFolder, so the message model
// knows nothing of accounts.
//
// Any thread: they hold no state; the account's settings lock and the
// property file's lock guard what they read.

#include <QString>
#include <memory>

class ZAccount;
class ZFolder;
class ZMailAccount;

namespace ostrel {

// The folder's type has the bit; false when the folder no longer exists
// (any other failure passes).
bool holdsFolders(ZFolder &folder);
bool holdsMessages(ZFolder &folder);

// The account of the folder's store (its session); null without one.
std::shared_ptr<ZAccount> account(const ZFolder &folder);
// The mail account named by the folder's "MailAccountIdentifier", else the
// folder's own account when that is a mail account, else null.
std::shared_ptr<ZMailAccount> mailAccount(ZFolder &folder);

bool isInbox(const ZFolder &folder);
bool isOutbox(const ZFolder &folder);
bool isDraft(const ZFolder &folder);
bool isQueue(const ZFolder &folder);
bool isTrash(const ZFolder &folder);
bool isRemote(const ZFolder &folder);
bool isReserved(const ZFolder &folder);
// The folder is, or lies inside, one of the account's own outbox, drafts
// or queue folders (each only while the account keeps that role itself).
bool isDescendantOfOutboxes(const ZFolder &folder);
// The folder is, or lies inside, the account's trash folder.
bool isDescendantOfTrash(const ZFolder &folder);

// What the account shows for the folder's full name; the full name itself
// without an account.
QString displayName(const ZFolder &folder);
QString fullDisplayName(const ZFolder &folder);

// The folder's "ShowNumberOfUnreadsInDock"; when absent, true for a named
// folder that is not reserved and for a mail account's inbox, false
// otherwise. False for a folder without a property file.
bool showsNumberOfUnreadsInDock(ZFolder &folder);
// Nothing for a folder without a property file.
void setShowsNumberOfUnreadsInDock(ZFolder &folder, bool shows);

} // namespace ostrel
