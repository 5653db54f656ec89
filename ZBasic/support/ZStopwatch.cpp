/*
 * Times one interval between two readings of m_clock. start and stop take the readings, and
 * description scales their difference to a readable unit. Starting again after a stop replaces the
 * first reading, so intervals do not add up.
 */
#include "ZBasic/support/ZStopwatch.h"

#include "Platform/core/ZFormat.h"

#include <chrono>
#include <cmath>

Z_DEFINE_CLASS(ZStopwatch, ZObject, 0) {}

namespace {
double monotonicSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

ZStopwatch::ZStopwatch() : m_clock(monotonicSeconds) {}
// Calling an empty std::function throws, so an empty clock is replaced by the monotonic one.
ZStopwatch::ZStopwatch(Clock clock) : m_clock(clock ? std::move(clock) : Clock(monotonicSeconds)) {}

std::shared_ptr<ZStopwatch> ZStopwatch::watch() { return std::make_shared<ZStopwatch>(); }

void ZStopwatch::start()
{
    if (_running)
        return;
    _start = m_clock();
    m_started = true;
    _running = true;
}

void ZStopwatch::stop()
{
    if (!_running)
        return;
    _end = m_clock();
    _running = false;
}

double ZStopwatch::elapsedTimeInterval() const
{
    if (!m_started)
        return 0;
    return (_running ? m_clock() : _end) - _start;
}

QString ZStopwatch::description() const
{
    double t = elapsedTimeInterval();
    // The comparison is strict: exactly 1 second prints as "1000.000 [ms]", and 0.0025 as "2.500
    // [ms]".
    if (t == 0 || std::fabs(t) > 1)
        return zFormat("%.3f [s]", t);
    t *= 1000;
    if (std::fabs(t) > 1)
        return zFormat("%.3f [ms]", t);
    t *= 1000;
    if (t > 1)
        return zFormat("%.3f [us]", t);
    return zFormat("%.3f [ns]", t * 1000);
}
