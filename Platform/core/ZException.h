#pragma once
// ZException: a failure identified by name, with a reason, user info and the
// return addresses of the stack where it was made. Thrown by value, caught by
// const reference. A wrapped cause travels in user info under
// "PreviousException". Value type; any thread.

#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <exception>
#include <string>
#include <vector>

#include "Platform/core/ZFormat.h"

class ZException : public std::exception {
public:
    ZException() = default;
    // Captures the current call stack.
    ZException(const QString &name, const QString &reason, const QVariantMap &userInfo = {});

    // Builds the reason from a format and typed arguments; outside text must be
    // an argument, never the format.
    template <typename... Args>
    static ZException withFormat(const QString &name, const char *format, const Args &...args)
    {
        return ZException(name, zFormat(format, args...));
    }
    template <typename... Args>
    [[noreturn]] static void raise(const QString &name, const char *format, const Args &...args)
    {
        throw ZException(name, zFormat(format, args...));
    }

    const QString &name() const { return m_name; }
    const QString &reason() const { return m_reason; }
    const QVariantMap &userInfo() const { return m_userInfo; }
    void setUserInfo(const QVariantMap &userInfo) { m_userInfo = userInfo; }
    // Return addresses captured when the exception was made; empty when none.
    const std::vector<quintptr> &callStackReturnAddresses() const { return m_returnAddresses; }
    void setCallStackReturnAddresses(std::vector<quintptr> addresses)
    {
        m_returnAddresses = std::move(addresses);
    }

    // The text "%@" shows: the reason.
    QString description() const { return m_reason; }
    const char *what() const noexcept override;

    // Throws this exception.
    [[noreturn]] void raise() const { throw *this; }

    friend bool operator==(const ZException &a, const ZException &b)
    {
        return a.m_name == b.m_name && a.m_reason == b.m_reason && a.m_userInfo == b.m_userInfo;
    }

private:
    QString m_name;
    QString m_reason;
    QVariantMap m_userInfo;
    std::vector<quintptr> m_returnAddresses;
    std::string m_what;
};
Q_DECLARE_METATYPE(ZException)

// The platform's exception names.
extern const QString NSGenericException;
extern const QString NSInvalidArgumentException;
extern const QString NSRangeException;
extern const QString NSInternalInconsistencyException;
extern const QString NSMallocException;
extern const QString NSDestinationInvalidException;
extern const QString NSInvalidArchiveOperationException;
extern const QString NSInvalidUnarchiveOperationException;
extern const QString NSCharacterConversionException;
extern const QString NSParseErrorException;
extern const QString NSFileHandleOperationException;
extern const QString NSPortTimeoutException;
