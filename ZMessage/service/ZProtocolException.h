#pragma once
// The protocol exception family: a server's NO, BAD or BYE (or a local
// failure standing in for a BYE) turned into a named exception whose user
// info says whether the response was synthetic and carries the server's line
// and reply code.

#include <QString>
#include <memory>

#include "Platform/core/ZException.h"

class ZResponse;

extern const QString ZProtocolCommandFailedException; // a NO
extern const QString ZProtocolBadCommandException;    // a BAD
extern const QString ZProtocolConnectionException;    // a BYE, real or synthetic
extern const QString ZSyntheticResponseKey;           // "SyntheticResponse"
extern const QString ZResponseStringKey;              // "ResponseString"
extern const QString ZResponseCodeKey;                // "ResponseCode"

namespace zm {
// Raises name built from the response: a synthetic one's reason is its error
// text; a real one's is its message part, else its whole line.
[[noreturn]] void raiseProtocolException(const QString &name, const ZResponse *response);
bool isProtocolException(const ZException &e);
bool isSyntheticResponse(const ZException &e);
// Null when absent.
QString protocolResponseString(const ZException &e);
// -1 when absent.
qint64 protocolResponseCode(const ZException &e);
} // namespace zm
