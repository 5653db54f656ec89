#pragma once
// Exceptions by name, nested causes, error exceptions and stack traces: the
// vocabulary every library uses to raise, wrap and test failures.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <optional>

#include "Platform/core/ZError.h"
#include "Platform/core/ZException.h"

// The cancel exception of the whole system.
extern const QString ZUserAbortException;
// An exception that carries a ZError under "NSError".
extern const QString NSErrorException;

extern const QString ZPreviousExceptionKey; // "PreviousException"
extern const QString ZErrorKey;             // "NSError"
extern const QString ZStackTraceKey;        // "NSStackTraceKey": hex addresses joined by two spaces

namespace zb {

bool isName(const ZException &e, const QString &name);

// The return addresses of the exception's call stack: its own, else those of
// the text under ZStackTraceKey; empty when it has neither.
QList<quint64> ZB_callStackReturnAddresses(const ZException &e);
// The text under ZStackTraceKey split at two spaces, else the own addresses as
// "0x%lx"; empty when neither exists.
QStringList _callStackReturnHexAddresses(const ZException &e);
// The symbolic stack trace, one frame a line; a null text when the exception
// has no call stack. Symbolized in process; never raises.
QString ZB_stackTrace(const ZException &e);

// The cause under "PreviousException", if any.
std::optional<ZException> previousException(const ZException &e);
// The cause's reason, or a null text.
QString previousReason(const ZException &e);

// Returns, without raising, a new exception. With a previous exception the user
// info is a copy of the given one with "PreviousException" added; otherwise the
// given user info unchanged.
ZException exceptionWithName(const QString &name, const QString &reason,
                             const QVariantMap &userInfo, const ZException *previous);

// Raises name with the formatted reason (empty for a null format) and the
// previous exception under "PreviousException". A null name does nothing.
template <typename... Args>
void raise(const QString &name, const ZException *previous, const char *format,
           const Args &...args)
{
    if (name.isNull())
        return;
    const QString reason = format ? zFormat(format, args...) : QString(QLatin1String(""));
    throw exceptionWithName(name, reason, QVariantMap(), previous);
}

// An exception named "NSErrorException" carrying the error under "NSError";
// no user info for a null error.
ZException exceptionWithError(const ZError &error);
inline ZException initWithError(const ZError &error) { return exceptionWithError(error); }
// The error under "NSError", or a null error.
ZError error(const ZException &e);

} // namespace zb
