#pragma once
// The names a folder exports: its four families of notifications, the keys
// of their user info, and the exceptions of folder operations with the
// functions that raise them (user info "ZFolder": the folder).

#include <QString>

class ZFolder;

// Connection family (no user info).
extern const QString ZFolderDidOpenNotification;
extern const QString ZFolderDidCloseNotification;
// Folder family ("ZFolder"; a rename also "ZNewFolder").
extern const QString ZFolderDidCreateNotification;
extern const QString ZFolderDidDeleteNotification;
extern const QString ZFolderDidRenameNotification;
// Message-count family ("ZMessages" when a list is given).
extern const QString ZFolderDidAddMessagesNotification;
extern const QString ZFolderDidRemoveMessagesNotification;
// Message-changed family ("ZMessages" when a list is given).
extern const QString ZFolderDidChangeFlagsNotification;
extern const QString ZFolderDidChangeCharsetNotification;
extern const QString ZFolderDidChangeEnvelopeNotification;

extern const QString ZFolderKey;    // "ZFolder"
extern const QString ZNewFolderKey; // "ZNewFolder"
extern const QString ZMessagesKey;  // "ZMessages"

extern const QString ZFolderNotFoundException;
extern const QString ZFolderClosedException;
// A message has gone from its store ("This message already removed");
// folder operations skip such a message.
extern const QString ZMessageRemovedException;

namespace zm {
// The reason is used as text, never as a format.
[[noreturn]] void raiseFolderException(const QString &name, const QString &reason,
                                       const ZFolder &folder);
// "Folder '<full name>' not found".
[[noreturn]] void raiseFolderNotFoundException(const ZFolder &folder);
// "Folder '<full name>' closed".
[[noreturn]] void raiseFolderClosedException(const ZFolder &folder);
} // namespace zm
