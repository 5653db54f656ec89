#pragma once
// The exception names of the socket and TLS layer, and the two family tests
// callers use to recognise them. Every name is an exported constant whose
// value is its own text.

#include <QString>

class ZException;

extern const QString ZUnknownHostException;
extern const QString ZSocketCreateFailedException;
extern const QString ZSocketOptionGetFailedException;
extern const QString ZSocketOptionSetFailedException;
extern const QString ZSocketConnectFailedException;
extern const QString ZSocketConnectTempFailedException;
extern const QString ZSocketBindFailedException;
extern const QString ZSocketListenFailedException;
extern const QString ZSocketAcceptFailedException;
extern const QString ZSocketWouldBlockException;
extern const QString ZSocketReadFailedException;
extern const QString ZSocketWriteFailedException;
extern const QString ZSocketGetNameFailedException;

extern const QString ZSSL_CTXCreateFailedException;
extern const QString ZSSLCreateFailedException;
extern const QString ZSSLSetFDFailedException;
extern const QString ZSSLConnectFailedException;
extern const QString ZSSLShutdownFailedException;
extern const QString ZSSLReadFailedException;
extern const QString ZSSLWriteFailedException;

// User info keys of the TLS exceptions: the library's classification of the
// failed call (SSL_get_error) and its reason text.
extern const QString ZSSLErrorCodeKey; // "ErrorCode"
extern const QString ZSSLReasonKey;    // "Reason"

namespace znet {

// True when the name begins with "ZSocket" and ends with "Exception". Neither
// ZUnknownHostException nor the TLS exceptions belong to this family.
bool isSocketException(const ZException &e);
// True when the name is one of the seven TLS exception names above.
bool isSSLException(const ZException &e);

// The text of the string table "Socket" for an English key; the key itself
// when the table has no entry. Any thread.
QString socketString(const char *english);

} // namespace znet
