#pragma once
// The files of a mirror folder's "Message" directory, below the message
// cache: reading a file's time and size, telling a plain file name from a
// path, writing a message to a hidden temporary file and giving it its final
// name, and moving a file aside without replacing anything. Every write is
// durable before it answers (the file synced; a new name also the
// directory). Stateless; any thread.

#include <QByteArray>
#include <QString>
#include <memory>

class ZFileHandle;
class ZMessage;

namespace ostrel {

// Prefix of the hidden temporary files of message writes.
inline constexpr char messageTemporaryPrefix[] = ".new.";
// The operation an append's log lines name.
inline constexpr char messageAppendOperation[] = "-[ZOMessageCache appendMessages:firstTemporaryUid:cached:session:]";

// The modification time (seconds since 1970, at the file system's precision)
// and size of a file; false, with errno in *error (when given), when it
// cannot be read.
bool messageFileAttributes(const QString &path, double *time, qint64 *size, int *error = nullptr);

// True when the name is one plain path component: not empty, not "." or
// "..", without "/" or NUL. Only such a name is ever joined to a directory.
bool isPlainFileName(const QByteArray &name);

// Writes the message's RFC 822 bytes into a new hidden file (".new.XXXXXX",
// 0600) in the directory and syncs it; answers its path. A failure removes
// the file and passes what the message raised, or raises NSGenericException
// "Cannot write '%@': %s" for the file itself.
QString writeMessageToTemporaryFile(ZMessage &message, const QString &directory);
// The same without the sync, for a caller that syncs a batch of files at
// once (syncing each before the file gets its final name): bytes, when not
// null, are written instead of the message's own. Answers the path and,
// through *handle, the file still open.
QString writeUnsyncedTemporaryFile(ZMessage &message, const QByteArray &bytes, const QString &directory,
                                   std::shared_ptr<ZFileHandle> *handle);

// The length of the header block (the header lines with their line ends,
// before the first empty line) of the file's first bytes; -1 when the file
// cannot be read or its header block is longer than maxMeasuredHeaderBytes.
inline constexpr qint64 maxMeasuredHeaderBytes = 1024 * 1024;
qint64 measureHeaderSize(const QString &path);
// The same measure on a message's bytes already in memory.
qint64 measureHeaderSizeOfBytes(const QByteArray &bytes);

// Moves the file at temporary to the name target, never replacing: fails
// with EEXIST when the name is taken (temporary then stays). One rename
// where the file system can refuse to replace, else a hard link and the
// temporary name's removal. False with errno in *error otherwise.
bool moveToFreeName(const QString &temporary, const QString &target, int *error);

// Tests: stands in for the rename that refuses to replace (renameat2 with
// RENAME_NOREPLACE; answers 0, or -1 with errno set); null restores it. One
// that fails with EINVAL takes the path of a file system without the flag.
using RenameWithoutReplace = int (*)(const char *from, const char *to);
void setRenameWithoutReplaceForTesting(RenameWithoutReplace call);

// Moves the file into the directory aside (made 0700 when missing) under
// its own name, or the name with ".1", ".2", ... when that is taken: never
// replaces a file. Answers the new path, null on failure (errno in *error).
QString moveFileAside(const QString &path, const QString &asideDirectory, int *error);

} // namespace ostrel
