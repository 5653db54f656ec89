#pragma once
// The action key-binding files of the data folder and their loading into a
// key-binding manager at launch: the user's "CustomKeyBinding.plist" (any
// property-list form; the Keymap pane writes the old text form), or the
// program's "DefaultKeyBinding" resource when the user has none. An older
// version kept the user's file as ".CustomKeyBinding.plist": it is moved to
// the new name, or deleted when the new name exists. Main thread only.

#include <QString>

class ZKeyBindManager;

namespace ostrel {

QString customKeyBindingPath(const QString &supportFolder);
QString customKeyBindingPathOld(const QString &supportFolder);
QString customMenuKeyBindingPath(const QString &supportFolder);
// The main bundle's "DefaultKeyBinding.plist"; null when it has none.
QString defaultKeyBindingPath();

// Moves or deletes the old-named file, then loads the user's file, else the
// default resource, into the manager (the shared one when null). Answers
// the path loaded; null when there was none to load. A file that does not
// read is logged by the manager and binds nothing.
QString setupKeymap(const QString &supportFolder, const QString &defaultPath,
                    ZKeyBindManager *manager = nullptr);

} // namespace ostrel
