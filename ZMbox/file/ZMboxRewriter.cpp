/*
 * Replaces an mbox file as a whole. The constructor creates and locks a temporary file beside it,
 * writeMessage() appends to that file, and commit() syncs it and renames it over the old one.
 * Until the rename the old file is untouched, and a failure or a destructor without commit removes
 * the temporary. The lock also tells removeStaleTemporaries() that a rewrite is still running.
 */
#include "ZMbox/file/ZMboxRewriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <fcntl.h>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZError.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFileHandle.h"
#include "Platform/core/ZFileSync.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZMbox/file/ZMboxFileLock.h"
#include "ZMbox/file/ZMboxWriter.h"
#include "ZMessage/service/ZService.h"

void zRaiseMboxSaveFailure(const QString &cause, const QVariantMap &userInfo)
{
    ZException e(ZMessagingException,
                 zFormat(ZLocalizedString("MboxFolder", "Failed to save messages: %@."), cause),
                 userInfo);
    throw e;
}

namespace {

const QLatin1String temporaryInfix(".rewrite-");
constexpr qsizetype temporaryRandomLength = 6; // the XXXXXX of the template

// ".<name>.rewrite-": what every new file of a rewrite of mboxPath begins with.
QString temporaryPrefix(const QString &mboxPath)
{
    return QLatin1Char('.') + QFileInfo(mboxPath).fileName() + temporaryInfix;
}

} // namespace

bool ZMboxRewriter::isTemporaryName(const QString &name)
{
    // ".Inbox.rewrite-a1B2c3" has the infix at 6, and 6 + 9 + 6 is its size, 21. The last infix
    // counts, since the mailbox's own name may contain one; an infix at 0 would leave no mailbox
    // name.
    const qsizetype infix = name.lastIndexOf(temporaryInfix);
    return name.startsWith(QLatin1Char('.')) && infix > 0
           && name.size() == infix + temporaryInfix.size() + temporaryRandomLength;
}

void ZMboxRewriter::removeStaleTemporaries(const QString &mboxPath)
{
    const QFileInfo info(mboxPath);
    const QString prefix = temporaryPrefix(mboxPath);
    QDir directory = info.dir();
    const QStringList names = directory.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        // The exact size matters: a temporary of a mailbox named "a.rewrite-b" also begins with
        // the prefix for "a", but is longer.
        if (!name.startsWith(prefix) || name.size() != prefix.size() + temporaryRandomLength)
            continue;
        const QByteArray path = QFile::encodeName(directory.filePath(name));
        // With O_NOFOLLOW a symbolic link of a matching name fails to open and is skipped.
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0)
            continue;
        // A rewrite in progress holds the lock of its new file.
        if (zmbox::lockFile(fd)) {
            ZLog("Removing '%@', left by an unfinished rewrite of '%@'", directory.filePath(name), mboxPath);
            ::unlink(path.constData());
        }
        ::close(fd);
    }
}

ZMboxRewriter::ZMboxRewriter(const QString &mboxPath) : m_path(mboxPath)
{
    ZError error;
    const QString directory = QFileInfo(mboxPath).dir().path();
    // The file lies in the mailbox's own directory because a rename cannot cross file systems.
    m_temporaryPath = zb::pwl_createTemporaryFileUsingTemplate(
        directory + QLatin1Char('/') + temporaryPrefix(mboxPath) + QString(temporaryRandomLength, u'X'), 0,
        &error);
    if (m_temporaryPath.isNull())
        zRaiseMboxSaveFailure(error.localizedDescription());
    m_handle = ZFileHandle::fileHandleForUpdatingAtPath(m_temporaryPath);
    if (!m_handle)
        raiseFailure(QString::fromLocal8Bit(std::strerror(errno)));
    if (!zmbox::lockFile(m_handle->fileDescriptor()))
        ZLog("%@: %@", m_temporaryPath, QStringLiteral("Unable to acquire lock"));
}

ZMboxRewriter::~ZMboxRewriter()
{
    if (!m_committed && !m_temporaryPath.isNull())
        ::unlink(QFile::encodeName(m_temporaryPath).constData());
}

// Does the whole cleanup itself, because the destructor does not run when the constructor throws.
// Clearing the path keeps a destructor that does run from unlinking it again.
void ZMboxRewriter::raiseFailure(const QString &why)
{
    if (m_handle) {
        try {
            m_handle->closeFile();
        } catch (const ZException &) {
            // Already failing; the file is removed next.
        }
    }
    ::unlink(QFile::encodeName(m_temporaryPath).constData());
    m_temporaryPath.clear();
    zRaiseMboxSaveFailure(why);
}

ZMboxEntry ZMboxRewriter::writeMessage(const QByteArray &fromLine, const QByteArray &data)
{
    QByteArray buffer;
    const ZMboxEntry entry = ZMboxWriter::appendMessage(buffer, m_offset, fromLine, data);
    try {
        m_handle->writeData(buffer);
    } catch (const ZException &e) {
        raiseFailure(e.reason());
    }
    // Reached only after a successful write, as raiseFailure() throws; m_offset thus counts just
    // the bytes handed to the file.
    m_offset += quint64(buffer.size());
    return entry;
}

std::shared_ptr<ZFileHandle> ZMboxRewriter::commit()
{
    const int fd = m_handle->fileDescriptor();
    // The mask drops the file type and keeps the permission bits: 0100600 gives 0600. When there
    // is no old file to stat, the new one keeps the mode it was created with.
    struct stat old;
    const QByteArray path = QFile::encodeName(m_path);
    // The new file keeps who may read the old one: a 0600 mailbox stays 0600.
    if (::stat(path.constData(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        raiseFailure(QString::fromLocal8Bit(std::strerror(errno)));
    int failure = 0;
    // The data must be on disk before the rename; otherwise a crash could leave the mailbox's name
    // on an incomplete file.
    if (!zSyncFileDescriptor(fd, &failure))
        raiseFailure(QString::fromLocal8Bit(std::strerror(failure)));
    ZError error;
    if (!zb::pwl_renameItemAtPath(m_temporaryPath, m_path, &error))
        raiseFailure(error.localizedDescription());
    // From here the temporary name is gone and the new mailbox is in place, so the destructor must
    // not unlink and a failed directory sync is only logged.
    m_committed = true;
    if (!zSyncParentDirectory(m_path, &failure))
        ZLog("%@: %@", m_path, QString::fromLocal8Bit(std::strerror(failure)));
    // The handle stays open across the rename, so any lock taken on it now covers the file at
    // m_path. It is left at the end of the file.
    m_handle->seekToEndOfFile();
    return m_handle;
}
