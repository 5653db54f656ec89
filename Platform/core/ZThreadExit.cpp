/*
 * Keeps a list of hooks per thread in a thread_local object whose destructor runs them when the
 * thread ends.
 */
#include "Platform/core/ZThreadExit.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"

#include <deque>

namespace {
struct ThreadHooks {
    std::deque<std::function<void()>> hooks;
    ~ThreadHooks() { run(); }
    void run()
    {
        while (!hooks.empty()) {
            // The hook is moved out and removed before it runs, since it may add hooks to this
            // same list; the loop tests the list again and runs those too.
            std::function<void()> hook = std::move(hooks.front());
            hooks.pop_front();
            try {
                hook();
            } catch (const ZException &e) {
                ZLog("Exception raised during thread exit.  Ignored.  Exception: %@: %@", e.name(),
                     e.reason());
            } catch (const std::exception &e) {
                ZLog("Exception raised during thread exit.  Ignored.  Exception: %s", e.what());
            } catch (...) {
                // This runs inside a thread_local destructor: anything that
                // escaped would end the whole process.
                ZLog("Exception raised during thread exit.  Ignored.  Exception: unknown exception");
            }
        }
    }
};

ThreadHooks &threadHooks()
{
    thread_local ThreadHooks hooks;
    return hooks;
}
} // namespace

void zAddThreadExitHook(std::function<void()> hook)
{
    // An empty function is dropped here, as calling one would throw.
    if (hook)
        threadHooks().hooks.push_back(std::move(hook));
}

void zRunThreadExitHooks()
{
    threadHooks().run();
}
