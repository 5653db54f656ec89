#pragma once
// Work to do when the current thread ends (queued notices, delayed writes).
// Hooks run in the order they were added, on the ending thread, from a
// thread_local destructor; whatever a hook throws is logged and the next hook
// still runs. A hook may add further hooks; they run in the same pass.

#include <functional>

void zAddThreadExitHook(std::function<void()> hook);
// Runs the current thread's hooks now (and forgets them). For threads that
// are reused, such as a job thread that ends its job, and for tests.
void zRunThreadExitHooks();
