#include "ZMbox/file/ZMboxRewriter.h"

#include <QFile>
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

ZMboxRewriter::ZMboxRewriter(const QString &mboxPath) : m_path(mboxPath)
{
    ZError error;
    m_temporaryPath = zb::pwl_createTemporaryFileUsingPath(mboxPath, &error);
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
    m_offset += quint64(buffer.size());
    return entry;
}

std::shared_ptr<ZFileHandle> ZMboxRewriter::commit()
{
    const int fd = m_handle->fileDescriptor();
    struct stat old;
    const QByteArray path = QFile::encodeName(m_path);
    // The new file keeps who may read the old one: a 0600 mailbox stays 0600.
    if (::stat(path.constData(), &old) == 0 && ::fchmod(fd, old.st_mode & 07777) != 0)
        raiseFailure(QString::fromLocal8Bit(std::strerror(errno)));
    int failure = 0;
    if (!zSyncFileDescriptor(fd, &failure))
        raiseFailure(QString::fromLocal8Bit(std::strerror(failure)));
    ZError error;
    if (!zb::pwl_renameItemAtPath(m_temporaryPath, m_path, &error))
        raiseFailure(error.localizedDescription());
    m_committed = true;
    if (!zSyncParentDirectory(m_path, &failure))
        ZLog("%@: %@", m_path, QString::fromLocal8Bit(std::strerror(failure)));
    m_handle->seekToEndOfFile();
    return m_handle;
}
