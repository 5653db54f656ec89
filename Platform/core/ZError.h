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

class ZError {
public:
    ZError() = default;
    ZError(const QString &domain, qint64 code, const QVariantMap &userInfo = {})
        : m_domain(domain), m_code(code), m_userInfo(userInfo)
    {}
    // An error of the POSIX domain for an errno value, with the system's text.
    static ZError posixError(int errnum, const QVariantMap &userInfo = {});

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
