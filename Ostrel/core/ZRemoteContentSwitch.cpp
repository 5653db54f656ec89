/*
 * Keeps one process-wide atomic flag, false at start, so its readers and writers need no lock.
 */
#include "Ostrel/core/ZRemoteContentSwitch.h"

#include <atomic>

namespace {
std::atomic<bool> s_fetchesRemoteURLs{false};
} // namespace

bool ZHTMLImportFetchesRemoteURLs()
{
    return s_fetchesRemoteURLs.load();
}

void ZSetHTMLImportFetchesRemoteURLs(bool fetches)
{
    s_fetchesRemoteURLs.store(fetches);
}
