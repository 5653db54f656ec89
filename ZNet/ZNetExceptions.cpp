/*
 * Defines the exception name constants of the socket and TLS layer, the tests that sort an
 * exception into one family or the other by its name alone, and the lookup of translated socket
 * texts.
 */
#include "ZNet/ZNetExceptions.h"

#include "Platform/core/ZException.h"

#include <QCoreApplication>

// The # operator turns the identifier into its own text, so constant and value cannot drift apart.
// The const objects get external linkage only because the header declared them extern first.
#define Z_NAME(n) const QString n = QStringLiteral(#n)
Z_NAME(ZUnknownHostException);
Z_NAME(ZSocketCreateFailedException);
Z_NAME(ZSocketOptionGetFailedException);
Z_NAME(ZSocketOptionSetFailedException);
Z_NAME(ZSocketConnectFailedException);
Z_NAME(ZSocketConnectTempFailedException);
Z_NAME(ZSocketBindFailedException);
Z_NAME(ZSocketListenFailedException);
Z_NAME(ZSocketAcceptFailedException);
Z_NAME(ZSocketWouldBlockException);
Z_NAME(ZSocketReadFailedException);
Z_NAME(ZSocketWriteFailedException);
Z_NAME(ZSocketGetNameFailedException);
Z_NAME(ZSSL_CTXCreateFailedException);
Z_NAME(ZSSLCreateFailedException);
Z_NAME(ZSSLSetFDFailedException);
Z_NAME(ZSSLConnectFailedException);
Z_NAME(ZSSLShutdownFailedException);
Z_NAME(ZSSLReadFailedException);
Z_NAME(ZSSLWriteFailedException);
#undef Z_NAME

const QString ZSSLErrorCodeKey = QStringLiteral("ErrorCode");
const QString ZSSLReasonKey = QStringLiteral("Reason");

namespace znet {

bool isSocketException(const ZException &e)
{
    // Goes by prefix and suffix, so a new ZSocket...Exception name joins the family without a
    // change here, whereas a new TLS name must be added to the list in isSSLException.
    return e.name().startsWith(QLatin1String("ZSocket")) &&
           e.name().endsWith(QLatin1String("Exception"));
}

bool isSSLException(const ZException &e)
{
    const QString &n = e.name();
    return n == ZSSL_CTXCreateFailedException || n == ZSSLCreateFailedException ||
           n == ZSSLSetFDFailedException || n == ZSSLConnectFailedException ||
           n == ZSSLShutdownFailedException || n == ZSSLReadFailedException ||
           n == ZSSLWriteFailedException;
}

QString socketString(const char *english)
{
    return QCoreApplication::translate("Socket", english);
}

} // namespace znet
