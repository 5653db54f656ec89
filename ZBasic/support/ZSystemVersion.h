#pragma once
// The running system's version. There is one answer, standing for "a modern
// system", so every branch written for older systems takes the modern path;
// tests may replace it. Any thread.

#include <QtGlobal>

namespace zb {

struct ZOperatingSystemVersion {
    qint64 majorVersion = 0;
    qint64 minorVersion = 0;
    qint64 patchVersion = 0;
};

// {14, 0, 0} unless a test set another.
inline constexpr ZOperatingSystemVersion ZModernSystemVersion{14, 0, 0};

ZOperatingSystemVersion zb_operatingSystemVersion();
bool zb_isOperatingSystemAtLeastVersion(const ZOperatingSystemVersion &version);
// For tests: answer this version from now on; reset with ZModernSystemVersion.
void zb_setOperatingSystemVersion(const ZOperatingSystemVersion &version);

} // namespace zb
