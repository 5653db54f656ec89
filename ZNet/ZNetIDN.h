#pragma once
// Host names in their IDNA ASCII form, for lookup and certificate checks.

#include <QString>

namespace znet {

// The ASCII (punycode) form of an international host name; the name itself
// when it is empty; a null string when it cannot be converted (including
// names longer than 2048 UTF-16 units).
QString idnToASCII(const QString &host);

} // namespace znet
