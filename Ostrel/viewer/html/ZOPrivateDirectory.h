#pragma once
// Private directories for what the viewer writes from mail (related parts,
// opened attachments): a fresh mkdtemp directory, 0700, in the per-process
// temporary folder, so that names from mail can never meet an existing file
// or another message's files. Any thread.

#include <QString>

namespace ostrel {

// A new directory "<prefix>-XXXXXX" in the temporary folder; null (logged)
// when none can be made.
QString makePrivateDirectory(const QString &prefix);
// Removes the directory and everything in it, following no link; false
// (logged) when something stays. Nothing for a null path.
bool removePrivateDirectory(const QString &path);
// Whether the path, made canonical (links resolved), lies inside the
// directory (also canonical). False for a path that does not exist.
bool isPathInsideDirectory(const QString &path, const QString &directory);

} // namespace ostrel
