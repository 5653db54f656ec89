#pragma once
// The user's action key-binding file as the Keymap pane keeps it: read from
// any property-list form, written in the strings-file text form (one
// "key" = "action"; line per binding, quotation marks and backslashes
// escaped), UTF-8, atomically, mode 0600. Main thread only.

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <optional>

namespace zkeymap {

// The text written for the bindings (keys in order).
QByteArray stringsFileText(const QVariantMap &bindings);

// False with *error set when the file could not be replaced; the old file
// then stays as it was.
bool writeKeyBindingFile(const QVariantMap &bindings, const QString &path, QString *error);

// The dictionary of key texts to action names in the file; nothing when
// the file cannot be read or holds no dictionary (*problem says why).
// Entries whose key or value is not text are left out.
std::optional<QVariantMap> readKeyBindingFile(const QString &path, QString *problem = nullptr);

} // namespace zkeymap
