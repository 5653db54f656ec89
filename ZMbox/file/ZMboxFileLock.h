#pragma once
// The advisory lock of an open mbox file: exclusive, on the whole file, and
// never waited for: a second opener (another process, or another open of the
// same file in this one) is refused at once. The lock belongs to the open
// file description, so it ends when the descriptor is closed. Any thread.

namespace zmbox {

// True when the lock is now held through fd; false when another holds it or
// the file system refuses.
bool lockFile(int fd);
// True when released.
bool unlockFile(int fd);

} // namespace zmbox
