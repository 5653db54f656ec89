#pragma once
// The exception names of the messaging family: ZMessagingException is the
// shape a service gives its failures on the way to the user, the other three
// are among those it lets pass unchanged. Parts and messages raise
// ZMessagingException too, so the names stand apart from the service.

#include <QString>

extern const QString ZMessagingException;
extern const QString ZTLSNotSupportedException;
extern const QString ZAuthNotSupportedException;
extern const QString ZAuthenticateFailedException;
