#pragma once
// ZCheckTimer: a repeating timer of the main loop for the automatic mail
// checks. The program's timers are QTimers; a firing that comes while a
// modal dialog or a menu is up acts once, after it has closed (the checks
// would otherwise start under the user's question). Tests install a maker
// of timers they fire by hand (a fake clock).
//
// Main thread only.

#include <functional>
#include <memory>

class ZCheckTimer {
public:
    virtual ~ZCheckTimer();
    // Seconds between firings.
    virtual double interval() const = 0;
    // Stops it for good.
    virtual void invalidate() = 0;
    virtual bool isValid() const = 0;

    using Fire = std::function<void(ZCheckTimer &timer)>;
    using Maker = std::function<std::shared_ptr<ZCheckTimer>(double interval, Fire fire)>;
    // A started QTimer-based timer (first firing one interval from now).
    static std::shared_ptr<ZCheckTimer> scheduledTimer(double interval, Fire fire);
};
