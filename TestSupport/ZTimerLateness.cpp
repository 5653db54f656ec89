/*
 * Measures how regularly a timer fires while zServeUntil runs the loop, then judges the result.
 * zServeWithTimerUntil fills the report with one lateness per firing plus a closing entry, and
 * zServedThroughout tests both the worst value and the share of late ones.
 */
#include "TestSupport/ZTimerLateness.h"

#include "TestSupport/ZTestWait.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>

qint64 ZTimerLatenessReport::worstMs() const
{
    return latenessMs.isEmpty() ? 0 : *std::max_element(latenessMs.cbegin(), latenessMs.cend());
}

ZTimerLatenessReport zServeWithTimerUntil(const std::function<bool()> &condition, int timeoutMs, int intervalMs,
                                          const std::function<void()> &onTick)
{
    ZTimerLatenessReport report;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(intervalMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // Measured from the previous firing, so one delay is not counted again in later entries.
        // With an interval of 10, firings at 10 and 45 give 0 and 45 - 10 - 10 = 25; an early
        // firing counts as 0.
        report.latenessMs << std::max<qint64>(0, now - last - intervalMs);
        last = now;
        if (onTick)
            onTick();
    });
    timer.start();
    report.conditionHeld = zServeUntil(condition, timeoutMs);
    timer.stop();
    report.servedMs = clock.elapsed();
    // A loop blocked right up to the end has no firing to show it. If the last came at 200 and
    // serving ended at 500, this adds 290 for an interval of 10.
    report.latenessMs << std::max<qint64>(0, report.servedMs - last - intervalMs);
    return report;
}

::testing::AssertionResult zServedThroughout(const ZTimerLatenessReport &report, qint64 blockingMs,
                                             qint64 lateLimitMs)
{
    const qint64 late = std::count_if(report.latenessMs.cbegin(), report.latenessMs.cend(),
                                      [lateLimitMs](qint64 ms) { return ms >= lateLimitMs; });
    // Integer division: below 100 entries no late one is allowed, with 250 entries two are.
    const qint64 allowedLate = report.latenessMs.size() / 100;
    // Blocking work of 2000 ms allows a worst value below 200; for 300 ms a tenth would be 30, so
    // a lateLimitMs of 50 applies instead.
    const qint64 worstAllowed = std::max(lateLimitMs, blockingMs / 10);
    // The closing entry is there even when nothing fired, so a single entry means no firing.
    if (report.latenessMs.size() < 2)
        return ::testing::AssertionFailure() << "the timer never fired in " << report.servedMs << " ms";
    if (report.worstMs() >= worstAllowed || late > allowedLate)
        return ::testing::AssertionFailure()
               << "the loop was not served throughout " << report.servedMs << " ms: worst firing "
               << report.worstMs() << " ms late (at most " << worstAllowed << "), " << late << " of "
               << report.latenessMs.size() << " firings " << lateLimitMs << " ms late or more (at most "
               << allowedLate << ")";
    return ::testing::AssertionSuccess() << "worst firing " << report.worstMs() << " ms late of "
                                         << report.latenessMs.size();
}
