/*
 * Keeps the one performer slot of the process; the getter returns its own reference, so a
 * performer replaced meanwhile lives until its callers finish, and null means none is installed.
 */
#include "Ostrel/rules/model/ZActionPerformer.h"

#include <mutex>

namespace {
std::mutex s_performerMutex;
std::shared_ptr<ZActionPerformer> s_performer; // guarded by s_performerMutex
} // namespace

ZActionPerformer::~ZActionPerformer() = default;

std::shared_ptr<ZActionPerformer> ZActionPerformer::sharedPerformer()
{
    std::lock_guard lock(s_performerMutex);
    return s_performer;
}

void ZActionPerformer::setSharedPerformer(std::shared_ptr<ZActionPerformer> performer)
{
    std::lock_guard lock(s_performerMutex);
    s_performer = std::move(performer);
}
