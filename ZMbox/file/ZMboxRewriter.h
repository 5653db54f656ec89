#pragma once
// ZMboxRewriter: replaces an mbox file by a new one written beside it, so
// the file is never half written: the messages go to a new, uniquely named
// hidden file in the same folder (".<name>.rewrite-XXXXXX", so that a file
// left by a crash is not taken for a folder), which takes the old file's
// permissions, is synced to disk and then renamed over the old one. The new
// file is locked as soon as it exists, so the lock moves with the contents.
// Until commit() the old file is untouched; a rewriter that is not committed
// removes its file.
//
// Every failure raises ZMessagingException "Failed to save messages: %@."
// with the system's text, and leaves the old file as it was.
// Used by one thread at a time.

#include <QByteArray>
#include <QString>
#include <QVariantMap>
#include <memory>

#include "ZMbox/file/ZMboxReader.h"

class ZFileHandle;

class ZMboxRewriter {
public:
    // Makes and locks the new file beside mboxPath.
    explicit ZMboxRewriter(const QString &mboxPath);
    ~ZMboxRewriter();
    ZMboxRewriter(const ZMboxRewriter &) = delete;
    ZMboxRewriter &operator=(const ZMboxRewriter &) = delete;

    // Writes one message (ZMboxWriter's form) and answers where it lies in
    // the new file.
    ZMboxEntry writeMessage(const QByteArray &fromLine, const QByteArray &data);

    // Gives the new file the old one's permissions, syncs it and renames it
    // over the old file. Answers the new file's handle, open for reading and
    // writing and holding the lock.
    std::shared_ptr<ZFileHandle> commit();

    const QString &temporaryPath() const { return m_temporaryPath; }

    // Whether a file name is that of a rewrite's new file (of any mbox).
    static bool isTemporaryName(const QString &name);
    // Removes the new files that rewrites of mboxPath left behind (a crash
    // between making one and renaming it). Only for a caller that holds the
    // lock of the file at mboxPath, so no rewrite of it is under way; a file
    // that is still locked is left alone all the same.
    static void removeStaleTemporaries(const QString &mboxPath);

private:
    [[noreturn]] void raiseFailure(const QString &why);

    QString m_path;
    QString m_temporaryPath;
    std::shared_ptr<ZFileHandle> m_handle;
    quint64 m_offset = 0;
    bool m_committed = false;
};

// "Failed to save messages: %@." with the cause.
[[noreturn]] void zRaiseMboxSaveFailure(const QString &cause, const QVariantMap &userInfo = {});
