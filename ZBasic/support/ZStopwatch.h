#pragma once
// ZStopwatch: measures elapsed time on a monotonic clock (tests may give
// their own clock). One thread at a time.

#include <QString>
#include <functional>
#include <memory>

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

class ZStopwatch : public ZObject {
    Z_OBJECT(ZStopwatch)
public:
    // Seconds on some fixed scale.
    using Clock = std::function<double()>;

    ZStopwatch();
    explicit ZStopwatch(Clock clock);
    // A new stopwatch, not started.
    static std::shared_ptr<ZStopwatch> watch();

    // Does nothing while running.
    void start();
    // Does nothing unless running.
    void stop();
    // 0 when never started; while running, the time so far.
    double elapsedTimeInterval() const;
    // "%.3f [s]" for 0 and beyond a second, else [ms], [us] or [ns].
    QString description() const override;

private:
    Clock m_clock;
    bool _running = false;
    bool m_started = false;
    double _start = 0;
    double _end = 0;
};
