#pragma once
// ZIMAPFolderTreeSync: makes an IMAP account's mirror hold the folders it
// needs: the Inbox (under the server's spelling when only the letter case
// differs) and the reserved folders (Outbox, Draft, Queue when this
// account keeps them, and Trash), and below one folder the server's tree
// (all folders, or the subscribed ones): mirror folders the server lacks
// go unless they are special or above a server folder, server folders get
// mirror folders of the right type. Nothing is made or deleted on the
// server. Server names map to mirror names only when they can come back
// (ZIMAPMirrorFolderName): a name is a folder name, never a path.
//
// Operations take the calling command first and run on its job thread with
// the store it borrowed; failures are exceptions ("Cannot create '%@'",
// "Cannot delete '%@'", the store's). The account's folder names may be
// rewritten to the spelling found; the caller saves a modified account.

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class ZFolder;
class ZIMAPAccountCommand;
class ZIMAPStore;
class ZStore;

namespace ZIMAPFolderTreeSync {

using Folder = std::shared_ptr<ZFolder>;
using Folders = QHash<QString, Folder>;

// The mirror Inbox, made when missing.
Folder createInbox(ZIMAPAccountCommand &command, ZStore &localStore, ZIMAPStore &store);
// The reserved mirror folders in the order Outbox, Draft, Queue, Trash
// (those this account keeps), made when missing; *defaultIMAPFolder (when
// given) gets the server folder new reserved folders are placed in.
QList<Folder> createReservedFolders(ZIMAPAccountCommand &command, ZStore &localStore, ZIMAPStore &store,
                                    Folder *defaultIMAPFolder);
// Matches the mirror's tree below mirrorRoot to the server's below
// serverRoot; fills localFolders and IMAPFolders (by mirror name) with
// every pair that holds something. A folder the server reports missing
// meanwhile ends the walk quietly.
void updateSubfolders(ZIMAPAccountCommand &command, const Folder &mirrorRoot, const Folder &serverRoot,
                      const QStringList &specials, Folders &localFolders, Folders &IMAPFolders);
// One pair: the mirror folder takes the server folder's type (none: only
// messages of non-special folders go).
void updateFolder(ZIMAPAccountCommand &command, const Folder &mirror, const Folder &server,
                  const QStringList &specials, Folders &localFolders, Folders &IMAPFolders);

// The mirror folder of a server folder (the root for the empty name); null
// when its name cannot be carried over.
Folder mirrorFolderForServerFolder(ZStore &localStore, ZFolder &server);
// The server folder of a mirror name; null when it has no server name.
Folder serverFolderForMirrorName(ZIMAPStore &store, const QString &mirrorName);

} // namespace ZIMAPFolderTreeSync
