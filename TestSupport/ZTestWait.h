#pragma once
// Spins the current thread's event loop until a condition holds or the time-out passes.

#include <functional>

// True when the condition held before the time-out.
bool zWaitUntil(const std::function<bool()> &condition, int timeoutMs = 5000);
// Spins the event loop for the given time (for checks that something does NOT happen).
void zSpinFor(int ms);
