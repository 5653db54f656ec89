#pragma once
// Shows that the calling thread's event loop is served while something slow
// goes on elsewhere: a precise timer fires every intervalMs while the loop
// is served, and the report holds how late each firing came. A loop that
// waits for the slow work shows one firing late by about the whole wait.
//
// Timings on a loaded test machine wobble, so zServedThroughout judges the
// firings against the length of the slow work (blockingMs), not against a
// stopwatch alone: no firing may be late by a tenth of it (a loop that
// waited for the work once fails here), and all but one firing in a hundred
// must come within lateLimitMs (a loop that waits a little at every step
// fails here). Not a benchmark: speed is measured in bench/.

#include <gtest/gtest.h>

#include <QList>
#include <functional>

struct ZTimerLatenessReport {
    bool conditionHeld = false;
    qint64 servedMs = 0;       // how long the loop was served
    QList<qint64> latenessMs;  // one per firing, and the stretch after the last one
    qint64 worstMs() const;
};

// Serves the loop (as zServeUntil does) until the condition holds or the
// time-out passes, with the timer running; onTick, when given, runs at each
// firing on this thread.
ZTimerLatenessReport zServeWithTimerUntil(const std::function<bool()> &condition, int timeoutMs,
                                          int intervalMs = 10, const std::function<void()> &onTick = {});

::testing::AssertionResult zServedThroughout(const ZTimerLatenessReport &report, qint64 blockingMs,
                                             qint64 lateLimitMs = 50);
