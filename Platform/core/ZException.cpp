/*
 * Records the call stack and prepares the what() text while an exception is being constructed, so
 * that later calls only hand out stored data. Copies carry the addresses along, so throwing a copy
 * keeps the original place.
 */
#include "Platform/core/ZException.h"

#include <execinfo.h>

const QString NSGenericException = QStringLiteral("NSGenericException");
const QString NSInvalidArgumentException = QStringLiteral("NSInvalidArgumentException");
const QString NSRangeException = QStringLiteral("NSRangeException");
const QString NSInternalInconsistencyException = QStringLiteral("NSInternalInconsistencyException");
const QString NSMallocException = QStringLiteral("NSMallocException");
const QString NSDestinationInvalidException = QStringLiteral("NSDestinationInvalidException");
const QString NSInvalidArchiveOperationException =
    QStringLiteral("NSInvalidArchiveOperationException");
const QString NSInvalidUnarchiveOperationException =
    QStringLiteral("NSInvalidUnarchiveOperationException");
const QString NSCharacterConversionException = QStringLiteral("NSCharacterConversionException");
const QString NSParseErrorException = QStringLiteral("NSParseErrorException");
const QString NSFileHandleOperationException = QStringLiteral("NSFileHandleOperationException");
const QString NSPortTimeoutException = QStringLiteral("NSPortTimeoutException");

namespace {
// Counts the constructor's own frame too, so at most 63 addresses are kept; deeper stacks lose
// their outermost callers.
constexpr int maxStackFrames = 64;
}

// The joined text is made here because what() must not throw and has to return a pointer that
// outlives the call.
ZException::ZException(const QString &name, const QString &reason, const QVariantMap &userInfo)
    : m_name(name), m_reason(reason), m_userInfo(userInfo),
      m_what((name + QStringLiteral(": ") + reason).toStdString())
{
    void *frames[maxStackFrames];
    int n = backtrace(frames, maxStackFrames);
    // Frame 0 is this constructor: the stack starts with whoever made the exception.
    m_returnAddresses.reserve(size_t(n > 1 ? n - 1 : 0));
    for (int i = 1; i < n; ++i)
        m_returnAddresses.push_back(quintptr(frames[i]));
}

const char *ZException::what() const noexcept
{
    // Valid while this exception lives; a default-constructed one gives an empty string.
    return m_what.c_str();
}
