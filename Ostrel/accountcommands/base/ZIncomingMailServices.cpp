/*
 * Hands out the notification and junk managers for incoming mail, preferring one put in through
 * the setters over the shared instance. One mutex guards both overrides. The getters return a
 * shared_ptr copy, so a caller keeps its manager even when the override is replaced a moment
 * later.
 */
#include "Ostrel/accountcommands/base/ZIncomingMailServices.h"

#include <mutex>

#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"

namespace ZIncomingMailServices {

namespace {
std::mutex s_mutex;
std::shared_ptr<ZNotificationManager> s_notificationManager; // guarded by s_mutex
std::shared_ptr<ZJunkSortManager> s_junkSortManager;         // guarded by s_mutex
} // namespace

std::shared_ptr<ZNotificationManager> notificationManager()
{
    {
        // The inner block ends the lock before the shared instance is asked for, so that call does
        // not run under s_mutex.
        std::lock_guard guard(s_mutex);
        if (s_notificationManager)
            return s_notificationManager;
    }
    return ZNotificationManager::sharedNotificationManager();
}

std::shared_ptr<ZJunkSortManager> junkSortManager()
{
    {
        std::lock_guard guard(s_mutex);
        if (s_junkSortManager)
            return s_junkSortManager;
    }
    return ZJunkSortManager::sharedJunkSortManager();
}

void setNotificationManager(std::shared_ptr<ZNotificationManager> manager)
{
    std::lock_guard guard(s_mutex);
    s_notificationManager = std::move(manager);
}

void setJunkSortManager(std::shared_ptr<ZJunkSortManager> manager)
{
    std::lock_guard guard(s_mutex);
    s_junkSortManager = std::move(manager);
}

} // namespace ZIncomingMailServices
