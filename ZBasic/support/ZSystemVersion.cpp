/*
 * Holds one process-wide version behind a mutex; readers get a copy, so a concurrent replacement
 * cannot mix two versions.
 */
#include "ZBasic/support/ZSystemVersion.h"

#include <mutex>

namespace zb {
namespace {
std::mutex s_versionMutex;
ZOperatingSystemVersion s_version = ZModernSystemVersion; // guarded by s_versionMutex
} // namespace

ZOperatingSystemVersion zb_operatingSystemVersion()
{
    std::lock_guard lock(s_versionMutex);
    return s_version;
}

bool zb_isOperatingSystemAtLeastVersion(const ZOperatingSystemVersion &wanted)
{
    // One copy serves the whole comparison. The first differing part decides: 14.0.0 satisfies
    // 13.9.9, but not 14.0.1; equal versions satisfy.
    const ZOperatingSystemVersion actual = zb_operatingSystemVersion();
    if (actual.majorVersion != wanted.majorVersion)
        return actual.majorVersion > wanted.majorVersion;
    if (actual.minorVersion != wanted.minorVersion)
        return actual.minorVersion > wanted.minorVersion;
    return actual.patchVersion >= wanted.patchVersion;
}

void zb_setOperatingSystemVersion(const ZOperatingSystemVersion &version)
{
    std::lock_guard lock(s_versionMutex);
    s_version = version;
}

} // namespace zb
