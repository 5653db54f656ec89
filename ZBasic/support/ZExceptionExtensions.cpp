/*
 * Builds exceptions that carry a previous exception or an error in their userInfo map, and reads
 * those and the call stack back. The stack can come from two places: a text of addresses under
 * ZStackTraceKey or the exception's own address list. ZB_stackTrace takes the hexadecimal pieces
 * and turns each into a symbol line where it can. Values are read back only when their stored type
 * matches exactly, so anything else under the same key counts as absent.
 */
#include "ZBasic/support/ZExceptionExtensions.h"

#include "Platform/core/ZLog.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <cstdlib>
#include <memory>

const QString ZUserAbortException = QStringLiteral("ZUserAbortException");
const QString NSErrorException = QStringLiteral("NSErrorException");
const QString ZPreviousExceptionKey = QStringLiteral("PreviousException");
const QString ZErrorKey = QStringLiteral("NSError");
const QString ZStackTraceKey = QStringLiteral("NSStackTraceKey");

namespace {
// Separates the addresses in the stored stack text. The fallback in ZB_stackTrace joins with it
// too, so its result has the same shape.
const QString twoSpaces = QStringLiteral("  ");

// One frame as "0x... symbol (in library) + offset".
QString symbolize(quint64 address)
{
    Dl_info info{};
    const QString hex = QStringLiteral("0x") + QString::number(address, 16);
    // dladdr returns 0 for an address outside every loaded library; the bare number is then all
    // there is to show.
    if (!dladdr(reinterpret_cast<void *>(quintptr(address)), &info) || !info.dli_fname)
        return hex;
    const QString library = QString::fromLocal8Bit(info.dli_fname).section(QLatin1Char('/'), -1);
    if (!info.dli_sname) {
        // With no symbol near the address, the offset counts from the library's load base: an
        // address 0x1a40 above it shows + 6720.
        const quint64 offset = address - quint64(quintptr(info.dli_fbase));
        return zFormat("%@ (in %@) + %llu", hex, library, offset);
    }
    int status = 0;
    // The demangler allocates its result with malloc, hence std::free as the deleter.
    std::unique_ptr<char, void (*)(void *)> demangled(
        abi::__cxa_demangle(info.dli_sname, nullptr, nullptr, &status), std::free);
    // Names that are not mangled, such as those of C functions, give a non-zero status and are
    // shown as they stand.
    const char *symbol = status == 0 && demangled ? demangled.get() : info.dli_sname;
    const quint64 offset = address - quint64(quintptr(info.dli_saddr));
    return zFormat("%@ %s (in %@) + %llu", hex, symbol, library, offset);
}
} // namespace

namespace zb {

bool isName(const ZException &e, const QString &name)
{
    return e.name() == name;
}

QList<quint64> ZB_callStackReturnAddresses(const ZException &e)
{
    QList<quint64> result;
    // The exception's own list wins here and the stored text is the fallback;
    // _callStackReturnHexAddresses prefers them the other way round.
    if (!e.callStackReturnAddresses().empty()) {
        for (quintptr a : e.callStackReturnAddresses())
            result << quint64(a);
        return result;
    }
    const QVariant text = e.userInfo().value(ZStackTraceKey);
    if (!text.isValid())
        return result;
    for (const QString &piece : text.toString().split(twoSpaces)) {
        // Base 0 accepts a leading "0x" and reads the rest as hexadecimal.
        bool ok = false;
        quint64 value = piece.trimmed().toULongLong(&ok, 0);
        // An unreadable piece becomes 0 instead of being dropped, so indexes still match the
        // frames: "0x10  foo  0x20" gives 16, 0, 32.
        result << (ok ? value : 0);
    }
    return result;
}

QStringList _callStackReturnHexAddresses(const ZException &e)
{
    const QVariant text = e.userInfo().value(ZStackTraceKey);
    if (text.isValid())
        return text.toString().split(twoSpaces);
    QStringList result;
    for (quintptr a : e.callStackReturnAddresses())
        result << zFormat("0x%lx", quint64(a));
    return result;
}

QString ZB_stackTrace(const ZException &e)
{
    const QStringList hex = _callStackReturnHexAddresses(e);
    if (hex.isEmpty())
        return QString();
    try {
        QStringList lines;
        for (const QString &h : hex) {
            bool ok = false;
            const quint64 address = h.trimmed().toULongLong(&ok, 0);
            // A piece that is not a number passes through unchanged, so each piece keeps its own
            // line.
            lines << (ok ? symbolize(address) : h);
        }
        return lines.join(QLatin1Char('\n'));
    } catch (const std::exception &failure) {
        ZLog("*** -[%@ %@]: %@ raised during converting numeric stack traces into symbolic form.  "
             "Ignored.  Reason: %@",
             "ZException", "ZB_stackTrace", typeid(failure).name(), failure.what());
        return hex.join(twoSpaces);
    }
}

std::optional<ZException> previousException(const ZException &e)
{
    const QVariant v = e.userInfo().value(ZPreviousExceptionKey);
    // The exact type check tells an absent or foreign value from a real one; value() alone would
    // hand back a default-made exception.
    if (v.metaType() != QMetaType::fromType<ZException>())
        return std::nullopt;
    return v.value<ZException>();
}

QString previousReason(const ZException &e)
{
    const std::optional<ZException> previous = previousException(e);
    return previous ? previous->reason() : QString();
}

ZException exceptionWithName(const QString &name, const QString &reason,
                             const QVariantMap &userInfo, const ZException *previous)
{
    if (!previous)
        return ZException(name, reason, userInfo);
    // The entry goes into a copy, so the caller's map is unchanged. It replaces a previous
    // exception already in userInfo, and since *previous is stored by value the pointer need not
    // outlive the call.
    QVariantMap info = userInfo;
    info.insert(ZPreviousExceptionKey, QVariant::fromValue(*previous));
    return ZException(name, reason, info);
}

ZException exceptionWithError(const ZError &error)
{
    // A null error is not stored, so error() on the result finds no entry and returns a default
    // ZError.
    if (error.isNull())
        return ZException(NSErrorException, QString());
    QVariantMap info;
    info.insert(ZErrorKey, QVariant::fromValue(error));
    return ZException(NSErrorException, error.localizedDescription(), info);
}

ZError error(const ZException &e)
{
    const QVariant v = e.userInfo().value(ZErrorKey);
    return v.metaType() == QMetaType::fromType<ZError>() ? v.value<ZError>() : ZError();
}

} // namespace zb
