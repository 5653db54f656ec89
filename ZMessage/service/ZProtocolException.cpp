/*
 * Turns a server response into a thrown ZException and reads the facts back out of a caught one.
 * raiseProtocolException stores them in the user info under three keys, and the lookup functions
 * use the same keys, so a catcher needs no response object. Membership in the family is judged by
 * the exception's name alone.
 */
#include "ZMessage/service/ZProtocolException.h"

#include "ZMessage/service/ZResponse.h"

const QString ZProtocolCommandFailedException = QStringLiteral("ZProtocolCommandFailedException");
const QString ZProtocolBadCommandException = QStringLiteral("ZProtocolBadCommandException");
const QString ZProtocolConnectionException = QStringLiteral("ZProtocolConnectionException");
const QString ZSyntheticResponseKey = QStringLiteral("SyntheticResponse");
const QString ZResponseStringKey = QStringLiteral("ResponseString");
const QString ZResponseCodeKey = QStringLiteral("ResponseCode");

namespace zm {

void raiseProtocolException(const QString &name, const ZResponse *response)
{
    QVariantMap info;
    QString reason;
    // Without a response the exception counts as synthetic and its reason becomes an empty string.
    if (!response) {
        info.insert(ZSyntheticResponseKey, true);
    } else if (response->isSynthetic()) {
        reason = response->errorDescription();
        info.insert(ZSyntheticResponseKey, true);
    } else {
        QString message;
        const QString line = response->responseString();
        if (!response->getResponseCode(nullptr, &message))
            message = line;
        reason = message;
        info.insert(ZSyntheticResponseKey, false);
        if (!line.isNull())
            info.insert(ZResponseStringKey, line);
        // -1 stands for no code, so the key is left out and protocolResponseCode gives -1 back.
        if (response->code() != -1)
            info.insert(ZResponseCodeKey, response->code());
    }
    throw ZException(name, reason.isNull() ? QStringLiteral("") : reason, info);
}

bool isProtocolException(const ZException &e)
{
    return e.name().startsWith(QLatin1String("ZProtocol")) &&
           e.name().endsWith(QLatin1String("Exception"));
}

bool isSyntheticResponse(const ZException &e)
{
    // A missing key gives an invalid QVariant, whose toBool is false, so such an exception counts
    // as not synthetic.
    return e.userInfo().value(ZSyntheticResponseKey).toBool();
}

QString protocolResponseString(const ZException &e)
{
    const QVariant v = e.userInfo().value(ZResponseStringKey);
    return v.isValid() ? v.toString() : QString();
}

qint64 protocolResponseCode(const ZException &e)
{
    const QVariant v = e.userInfo().value(ZResponseCodeKey);
    return v.isValid() ? v.toLongLong() : -1;
}

} // namespace zm
