#pragma once
// ZError: an error with a domain, a code and user info, as file operations
// report them. The platform's domain names are kept so stored codes keep their
// meaning. Value type; any thread.

#include <QMetaType>
#include <QString>
#include <QVariantMap>

extern const QString ZPOSIXErrorDomain;     // "NSPOSIXErrorDomain": code is an errno value
extern const QString ZCocoaErrorDomain;     // "NSCocoaErrorDomain"
extern const QString ZOSStatusErrorDomain;  // "NSOSStatusErrorDomain"
extern const QString ZLocalizedDescriptionKey;  // "NSLocalizedDescription"
extern const QString ZFilePathErrorKey;         // "NSFilePath"
extern const QString ZUnderlyingErrorKey;       // "NSUnderlyingError"

// The platform's file error codes (ZCocoaErrorDomain), as stored values.
inline constexpr qint64 NSFileNoSuchFileError = 4;
inline constexpr qint64 NSFileReadUnknownError = 256;
inline constexpr qint64 NSFileReadNoPermissionError = 257;
inline constexpr qint64 NSFileReadInvalidFileNameError = 258;
inline constexpr qint64 NSFileReadNoSuchFileError = 260;
inline constexpr qint64 NSFileWriteUnknownError = 512;
inline constexpr qint64 NSFileWriteNoPermissionError = 513;
inline constexpr qint64 NSFileWriteInvalidFileNameError = 514;
inline constexpr qint64 NSFileWriteFileExistsError = 516;
inline constexpr qint64 NSFileWriteOutOfSpaceError = 640;
inline constexpr qint64 NSFileWriteVolumeReadOnlyError = 642;

class ZError {
public:
    ZError() = default;
    ZError(const QString &domain, qint64 code, const QVariantMap &userInfo = {})
        : m_domain(domain), m_code(code), m_userInfo(userInfo)
    {}
    // An error of the POSIX domain for an errno value, with the system's text.
    static ZError posixError(int errnum, const QVariantMap &userInfo = {});
    // The file error code for an errno value, chosen by the errno's symbol
    // (the numbers differ between systems): a failed write or change
    // (EPERM/EACCES 513, ENOENT 4, EEXIST 516, ENOSPC/EDQUOT 640, EROFS 642,
    // ENAMETOOLONG 514, else 512) or a failed read (ENOENT 260, EPERM/EACCES
    // 257, ENAMETOOLONG 258, else 256).
    static qint64 fileWriteCodeForErrno(int errnum);
    static qint64 fileReadCodeForErrno(int errnum);
    // A ZCocoaErrorDomain error with that code, the POSIX error under
    // ZUnderlyingErrorKey and the path under ZFilePathErrorKey (when given).
    static ZError fileWriteError(int errnum, const QString &path, const QVariantMap &userInfo = {});
    static ZError fileReadError(int errnum, const QString &path, const QVariantMap &userInfo = {});

    bool isNull() const { return m_domain.isEmpty(); }
    const QString &domain() const { return m_domain; }
    qint64 code() const { return m_code; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    // The user-info description, else a text built from domain and code.
    QString localizedDescription() const;
    QString description() const { return localizedDescription(); }

    friend bool operator==(const ZError &a, const ZError &b)
    {
        return a.m_domain == b.m_domain && a.m_code == b.m_code && a.m_userInfo == b.m_userInfo;
    }

private:
    QString m_domain;
    qint64 m_code = 0;
    QVariantMap m_userInfo;
};
Q_DECLARE_METATYPE(ZError)
