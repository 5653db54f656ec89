#include "Platform/core/ZError.h"

#include "Platform/core/ZFormat.h"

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
    if (!info.contains(ZLocalizedDescriptionKey)) {
        char buffer[256];
        const char *text = strerror_r(errnum, buffer, sizeof buffer);
        info.insert(ZLocalizedDescriptionKey, QString::fromLocal8Bit(text));
    }
    return ZError(ZPOSIXErrorDomain, errnum, info);
}

QString ZError::localizedDescription() const
{
    const QVariant text = m_userInfo.value(ZLocalizedDescriptionKey);
    if (text.isValid())
        return text.toString();
    return zFormat("The operation couldn\u2019t be completed. (%@ error %ld.)", m_domain, m_code);
}
