#pragma once
// What a catch-all handler at a thread entry or event boundary knows about
// the exception it caught. Call only inside a catch block.

#include <QString>

class ZException;

namespace zb {

// The exception's description: a ZException's reason, a standard exception's
// what(), or "unknown exception".
QString describeCurrentException();
// The exception as a ZException: itself, or NSGenericException with the
// standard exception's what() (or "unknown exception") as reason.
ZException currentExceptionAsZException();

} // namespace zb
