#pragma once
// What a call raised, for tests that check the named exception of a failure.

#include <QString>

#include "Platform/core/ZException.h"

// The name of the ZException the call raised, or a null text when it raised
// none; the reason goes to *reason when asked for.
template <typename F> QString zRaisedName(F &&call, QString *reason = nullptr)
{
    try {
        call();
    } catch (const ZException &e) {
        if (reason)
            *reason = e.reason();
        return e.name();
    }
    return QString();
}

// The ZException the call raised, whole (user info and all); one with a null
// name when it raised none.
template <typename F> ZException zRaisedException(F &&call)
{
    try {
        call();
    } catch (const ZException &e) {
        return e;
    }
    return ZException(QString(), QString());
}
