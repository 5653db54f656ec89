#pragma once
// The program's folders on disk. The data folder (application-support
// folder) holds everything the program stores besides the settings and the
// keychain: $XDG_DATA_HOME/<executable name>, normally
// ~/.local/share/Ostrel, made 0700 at launch. The per-process temporary
// folder, "<user>_<executable name>_<pid>" (then "..._2", "..._3" ...) in
// $XDG_RUNTIME_DIR or else the system temporary directory, is made on first
// use with an exclusive mkdir at 0700 and removed at quit.
//
// ZApplicationSupportFolderPath keeps no state and may be called from any
// thread. The temporary-folder functions may be too: one leaf lock guards
// the remembered folder, and nothing is logged while it is held.

#include <QString>
#include <memory>

class ZFile;

// The data folder's path with symbolic links resolved; it is not created
// here (the launch does). Null, logged, when the user's data folder
// ($XDG_DATA_HOME) can be neither found nor created.
QString ZApplicationSupportFolderPath();

// The temporary folder, made on first use; null (logged "Could not create
// temporary folder '%@'") when it cannot be made, and every later call tries
// again. An existing entry of the name is reused only when it is a real
// directory of this user with no group or other permission bits; anything
// else makes the next name be tried.
std::shared_ptr<ZFile> ZTemporaryFolder();
// Its path; null when there is none.
QString ZTemporaryFolderPath();
// Deletes the temporary folder with everything in it, never following a
// symbolic link, and forgets it. False when the deletion failed or no folder
// was made.
bool ZRemoveTemporaryFolder();

namespace ostrel {

// Makes the data folder when it is missing (0700, with its parents) and
// checks it. Null when it is usable; otherwise the message of the start-up
// notice: "The data folder "%@" cannot be found." for something that is not
// a directory, "You don't have sufficient access privileges to the data
// folder "%@"." when it cannot be made or lacks read, write or search
// access for this process.
QString prepareApplicationSupportFolder();

// The folder the temporary folder is made in.
QString temporaryFolderParent();
// The name tried at the counter'th attempt (1, 2, ...).
QString temporaryFolderName(int counter);
// A real directory (a link is not), owned by this user, without group or
// other bits, readable, writable and searchable by this process.
bool isPrivateDirectory(const QString &path);

} // namespace ostrel
