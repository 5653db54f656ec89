#pragma once
// The advisory lock of an open mbox file: exclusive, on the whole file, and
// never waited for: a second opener (another process, or another open of the
// same file in this one) is refused at once. The lock belongs to the open
// file description, so it ends when the descriptor is closed. Any thread.
//
// A rewrite renames a new file over the old one and then lets the old one's
// lock go, so a file opened by its path before the rename can be locked after
// it: the lock is then held on a file that no longer has the name. Whoever
// locks a file it opened by path checks with isFileAtPath() and opens again
// when the name has moved on.

#include <QString>

namespace zmbox {

// True when the lock is now held through fd; false when another holds it or
// the file system refuses.
bool lockFile(int fd);
// True when released.
bool unlockFile(int fd);
// True when fd is open on the very file (device and inode) that the path
// names now.
bool isFileAtPath(int fd, const QString &path);

} // namespace zmbox
