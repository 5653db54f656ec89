#pragma once
// The drag types of folder-tree rows within the program. A drag of rows
// carries a ZLocalMimeData whose object under the type is a QPointer to the
// source ZFolderTreeController (its draggedItems are the rows), an empty
// payload under the type, and the rows' names as plain text: other programs
// see only the names, and no address of a node leaves the process.

#include <QString>

extern const QString ZFolderTreeNodePboardType;        // "application/x-ostrel-folder-nodes"
extern const QString ZDefaultFolderTreeNodePboardType; // "application/x-ostrel-account-nodes"
