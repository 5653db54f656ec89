#pragma once
// Durable writes. A write that replaces user data (a settings file, a
// property list, an archive) and a move that removes its source are only safe
// once the new bytes and the names in the folder have reached the disk: after
// a crash or a power cut the old or the new state must be there, never
// neither. These helpers flush a file (fsync) or a folder's entries (fsync on
// the folder) and commit a QSaveFile with both. Any thread.
//
// Each answers true on success, or false with the errno value in *failure
// (when given). A file system that cannot sync a folder or a file at all
// (EINVAL, EOPNOTSUPP) counts as success: there is nothing more to be done.

class QSaveFile;
class QString;

// fsync(2) of an open descriptor.
bool zSyncFileDescriptor(int fd, int *failure = nullptr);
// Opens the file read-only and syncs its contents and attributes.
bool zSyncFile(const QString &path, int *failure = nullptr);
// Syncs a folder, so that names created, renamed or removed in it survive.
bool zSyncDirectory(const QString &path, int *failure = nullptr);
// Syncs the folder that holds path ("." for a bare name).
bool zSyncParentDirectory(const QString &path, int *failure = nullptr);

// Commits an open QSaveFile durably: its bytes are synced before it replaces
// the target, and the target's folder after, so the new name is on disk when
// this answers true. On false the target is left as it was when the commit
// itself failed (the save file is cancelled), and holds the new bytes when
// only the folder sync failed.
bool zCommitDurably(QSaveFile &file, int *failure = nullptr);

class QByteArray;

// Replaces the file at path with the bytes, atomically and durably: they are
// written to a hidden temporary beside it (".<name>.XXXXXX", created with
// the given mode), synced, renamed over the path, and the folder synced. A
// reader sees the old or the new file, never a part; a crash leaves at most
// the hidden temporary. On false the temporary is gone and the target is as
// it was, unless only the folder sync failed (then it holds the new bytes).
bool zWriteFileDurably(const QString &path, const QByteArray &bytes, int mode = 0600,
                       int *failure = nullptr);
