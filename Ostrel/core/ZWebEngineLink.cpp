/*
 * Keeps one process-wide set of callbacks that setHooks replaces and the other three functions
 * call. A caller takes its own shared reference under the mutex and runs the callback after
 * releasing it, so a callback may itself call setHooks.
 */
#include "Ostrel/core/ZWebEngineLink.h"

#include <memory>
#include <mutex>

namespace {

struct WebEngineHookSlot {
    std::mutex mutex;
    std::shared_ptr<const ZWebEngineLink::Hooks> hooks; // guarded by mutex
};

WebEngineHookSlot &webEngineHookSlot()
{
    // Never deleted, so calls made during static destruction still find a live mutex.
    static auto *slot = new WebEngineHookSlot;
    return *slot;
}

std::shared_ptr<const ZWebEngineLink::Hooks> currentWebEngineHooks()
{
    WebEngineHookSlot &slot = webEngineHookSlot();
    std::lock_guard lock(slot.mutex);
    return slot.hooks;
}

} // namespace

void ZWebEngineLink::setHooks(Hooks hooks)
{
    // Declared before the lock, so after the swap the old hooks are released once the mutex is
    // free.
    auto installed = std::make_shared<const Hooks>(std::move(hooks));
    WebEngineHookSlot &slot = webEngineHookSlot();
    std::lock_guard lock(slot.mutex);
    installed.swap(slot.hooks);
}

bool ZWebEngineLink::shouldUseWebKit()
{
    const auto hooks = currentWebEngineHooks();
    return hooks && hooks->shouldUseWebKit && hooks->shouldUseWebKit();
}

void ZWebEngineLink::emptyWebKitCache()
{
    const auto hooks = currentWebEngineHooks();
    if (hooks && hooks->emptyWebKitCache) hooks->emptyWebKitCache();
}

void ZWebEngineLink::emptyURLCache()
{
    const auto hooks = currentWebEngineHooks();
    if (hooks && hooks->emptyURLCache) hooks->emptyURLCache();
}
