/*
 * Answers the toolkit's version number, with an atomic override that tests can set.
 */
#include "ZAppKit/application/ZToolkitVersion.h"

#include <atomic>

namespace zak {

namespace {
constexpr int kToolkitVersion = 2000;
std::atomic<int> testVersion{0};
} // namespace

int toolkitVersion()
{
    const int version = testVersion.load(std::memory_order_relaxed);
    return version > 0 ? version : kToolkitVersion;
}

void setToolkitVersionForTesting(int version)
{
    // Negative versions are stored as 0, which toolkitVersion reads as no override.
    testVersion.store(version > 0 ? version : 0, std::memory_order_relaxed);
}

} // namespace zak
