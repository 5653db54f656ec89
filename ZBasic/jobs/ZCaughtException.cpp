/*
 * Sorts the exception being handled by throwing it again with a bare throw and catching it by
 * type, as text or as a ZException. With no exception in flight that throw ends the program
 * through std::terminate.
 */
#include "ZBasic/jobs/ZCaughtException.h"

#include "Platform/core/ZException.h"

#include <exception>

namespace zb {

QString describeCurrentException()
{
    try {
        throw;
    } catch (const ZException &e) {
        return e.description();
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown exception");
    }
}

ZException currentExceptionAsZException()
{
    try {
        throw;
    } catch (const ZException &e) {
        return e;
    } catch (const std::exception &e) {
        return ZException(NSGenericException, QString::fromUtf8(e.what()));
    } catch (...) {
        return ZException(NSGenericException, QStringLiteral("unknown exception"));
    }
}

} // namespace zb
