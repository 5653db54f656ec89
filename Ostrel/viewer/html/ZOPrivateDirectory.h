#pragma once
// Private directories for what the viewer writes from mail (related parts,
// opened attachments): a fresh mkdtemp directory, 0700, in the per-process
// temporary folder, so that names from mail can never meet an existing file
// or another message's files. Any thread.

#include <QString>
#include <functional>

namespace ostrel {

// A new directory "<prefix>-XXXXXX" in the temporary folder; null (logged)
// when none can be made.
QString makePrivateDirectory(const QString &prefix);
// Removes the directory and everything in it, following no link; false
// (logged) when something stays. Nothing for a null path.
bool removePrivateDirectory(const QString &path);
// Removes the directory like removePrivateDirectory, on a thread of its
// own, so that a window does not wait for the file system: the removals of
// every caller run one after another in the order asked. Only a directory
// directly inside the temporary folder is taken; anything else is refused
// (logged) and left alone. Once the application is about to quit, the call
// returns only when the directory is gone: the application removes the
// temporary folder next, and must not meet a removal still running in it.
void removePrivateDirectoryLater(const QString &path);
// Returns once every directory handed to removePrivateDirectoryLater so far
// is gone (or could not be removed, logged). Also done when the application
// is about to quit and when the process exits normally.
void waitForPrivateDirectoryRemovals();
// Tests only: called on the removing thread with each directory before it
// is removed (none: nothing is called).
void setPrivateDirectoryRemovalHookForTesting(std::function<void(const QString &)> hook);
// Whether the path, made canonical (links resolved), lies inside the
// directory (also canonical). False for a path that does not exist.
bool isPathInsideDirectory(const QString &path, const QString &directory);

} // namespace ostrel
