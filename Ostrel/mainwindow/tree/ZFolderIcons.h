#pragma once
// The icons of the folder tree's rows, each made once per process at the
// small icon size and shared by every row: the desktop's folder, open
// folder, empty and full trash icons (a desktop without an icon theme has
// none: the program's own pictures stand in), the remote folder's, and the
// account images by name. Main thread only.

#include <QIcon>
#include <QString>

namespace ZFolderIcons {

enum Kind { Folder, OpenFolder, Trash, FullTrash, Remote };

QIcon icon(Kind kind);
// An image resource of the program ("SmallAccount" and the others).
QIcon named(const QString &name);

} // namespace ZFolderIcons
