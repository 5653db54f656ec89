#pragma once
// Reading a file a script asks to attach (GetURL's "attaching"): only a
// regular file this process may read, of at most a set number of bytes,
// read whole or not at all. A folder, a FIFO or a device is refused at once,
// without waiting on it: the path is opened without blocking and judged by
// what was opened, so a path swapped for another kind between a check and
// the read changes nothing. Reads from the disk: call it off the main
// thread. Any thread; no state.

#include <QByteArray>
#include <QString>
#include <atomic>

struct ZScriptedAttachment {
    QString path;        // as given
    QByteArray contents; // the whole file, when it was read
    // 0 when read, else the script error's number and text.
    int errorNumber = 0;
    QString errorText;
};

namespace ostrel {

// The setting "MaxScriptedAttachmentBytes" (an integer, in bytes): the
// largest file a script may attach; 25 MB when it is unset or not positive.
extern const QString maxScriptedAttachmentBytesKey;
inline constexpr qint64 defaultMaxScriptedAttachmentBytes = qint64(25) * 1024 * 1024;
qint64 maxScriptedAttachmentBytes();

// The script errors: the file cannot be read (missing, not a regular file,
// no permission), it is larger than the limit, the reading was cancelled.
inline constexpr int scriptedAttachmentUnreadableError = -43;
inline constexpr int scriptedAttachmentTooLargeError = -108;
inline constexpr int scriptedAttachmentCancelledError = -128;

// Reads the file at path when it holds at most maxBytes bytes; a larger one
// is refused without being read (logged). A file that grows past the limit
// while it is read is refused too. aborted (may be null) is looked at
// between chunks.
ZScriptedAttachment readScriptedAttachment(const QString &path, qint64 maxBytes,
                                           const std::atomic<bool> *aborted = nullptr);

} // namespace ostrel
