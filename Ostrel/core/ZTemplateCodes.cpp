/*
 * Holds one registered manager under a mutex; callers get a shared_ptr of their own, so a replaced
 * manager lives until the last of them lets go.
 */
#include "Ostrel/core/ZTemplateCodes.h"

#include <mutex>
#include <utility>

namespace {

struct TemplateManagerSlot {
    std::mutex mutex;
    std::shared_ptr<ZTemplateCodes> manager; // guarded by mutex
};

TemplateManagerSlot &templateManagerSlot()
{
    static auto *slot = new TemplateManagerSlot;
    return *slot;
}

} // namespace

ZTemplateCodes::~ZTemplateCodes() = default;

std::shared_ptr<ZTemplateCodes> ZTemplateCodes::sharedTemplateManager()
{
    TemplateManagerSlot &slot = templateManagerSlot();
    std::lock_guard lock(slot.mutex);
    return slot.manager;
}

void ZTemplateCodes::setSharedTemplateManager(std::shared_ptr<ZTemplateCodes> manager)
{
    TemplateManagerSlot &slot = templateManagerSlot();
    // Outlives the locked block, so an old manager destroyed here may call these functions without
    // locking the mutex twice.
    std::shared_ptr<ZTemplateCodes> previous;
    {
        std::lock_guard lock(slot.mutex);
        previous = std::exchange(slot.manager, std::move(manager));
    }
}
