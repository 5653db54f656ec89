/*
 * Builds errors from errno values and turns them into text. A file error gets a Cocoa code from
 * one of the two errno tables and carries the POSIX error, with the system's text, as its
 * underlying error. Equal errno values can map differently for reads and writes, so the caller
 * picks the direction.
 */
#include "Platform/core/ZError.h"

#include "Platform/core/ZFormat.h"

#include <cerrno>
#include <cstring>

const QString ZPOSIXErrorDomain = QStringLiteral("NSPOSIXErrorDomain");
const QString ZCocoaErrorDomain = QStringLiteral("NSCocoaErrorDomain");
const QString ZOSStatusErrorDomain = QStringLiteral("NSOSStatusErrorDomain");
const QString ZLocalizedDescriptionKey = QStringLiteral("NSLocalizedDescription");
const QString ZFilePathErrorKey = QStringLiteral("NSFilePath");
const QString ZUnderlyingErrorKey = QStringLiteral("NSUnderlyingError");

ZError ZError::posixError(int errnum, const QVariantMap &userInfo)
{
    QVariantMap info = userInfo;
    // A description passed in by the caller wins over the system's text.
    if (!info.contains(ZLocalizedDescriptionKey)) {
        char buffer[256];
        // This strerror_r returns the text, which may be a static string and not lie in buffer, so
        // only the returned pointer is used.
        const char *text = strerror_r(errnum, buffer, sizeof buffer);
        info.insert(ZLocalizedDescriptionKey, QString::fromLocal8Bit(text));
    }
    return ZError(ZPOSIXErrorDomain, errnum, info);
}

qint64 ZError::fileWriteCodeForErrno(int errnum)
{
    switch (errnum) {
    case EPERM:
    case EACCES:
        return NSFileWriteNoPermissionError;
    case ENOENT:
        return NSFileNoSuchFileError;
    case EEXIST:
        return NSFileWriteFileExistsError;
    case ENOSPC:
    case EDQUOT:
        return NSFileWriteOutOfSpaceError;
    case EROFS:
        return NSFileWriteVolumeReadOnlyError;
    case ENAMETOOLONG:
        return NSFileWriteInvalidFileNameError;
    default:
        return NSFileWriteUnknownError;
    }
}

qint64 ZError::fileReadCodeForErrno(int errnum)
{
    switch (errnum) {
    case ENOENT:
        return NSFileReadNoSuchFileError;
    case EPERM:
    case EACCES:
        return NSFileReadNoPermissionError;
    case ENAMETOOLONG:
        return NSFileReadInvalidFileNameError;
    default:
        return NSFileReadUnknownError;
    }
}

namespace {
ZError fileError(qint64 code, int errnum, const QString &path, const QVariantMap &userInfo)
{
    QVariantMap info = userInfo;
    // Replaces any underlying error already in the caller's user info. The system's text stays
    // inside this nested error; the outer one gets no description of its own.
    info.insert(ZUnderlyingErrorKey, QVariant::fromValue(ZError::posixError(errnum)));
    // Tests for null, not empty: an empty but non-null path is still recorded.
    if (!path.isNull())
        info.insert(ZFilePathErrorKey, path);
    return ZError(ZCocoaErrorDomain, code, info);
}
} // namespace

ZError ZError::fileWriteError(int errnum, const QString &path, const QVariantMap &userInfo)
{
    return fileError(fileWriteCodeForErrno(errnum), errnum, path, userInfo);
}

ZError ZError::fileReadError(int errnum, const QString &path, const QVariantMap &userInfo)
{
    return fileError(fileReadCodeForErrno(errnum), errnum, path, userInfo);
}

QString ZError::localizedDescription() const
{
    const QVariant text = m_userInfo.value(ZLocalizedDescriptionKey);
    // A stored description counts even when it is empty. Without one, code 4 in the Cocoa domain
    // ends in "(NSCocoaErrorDomain error 4.)".
    if (text.isValid())
        return text.toString();
    return zFormat("The operation couldn\u2019t be completed. (%@ error %ld.)", m_domain, m_code);
}
