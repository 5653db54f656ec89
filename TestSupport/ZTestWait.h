#pragma once
// Spins the current thread's event loop until a condition holds or the time-out passes.

#include <functional>

// True when the condition held before the time-out.
bool zWaitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
// Spins the event loop for the given time (for checks that something does NOT happen).
void zSpinFor(int ms);

// The same two, serving the loop as the program's own does: each pass may
// wait and go idle (timers, idle notices), then deferred deletes run. For
// code that acts when the loop is idle or deletes objects later.
bool zServeUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
void zServeFor(int ms);
