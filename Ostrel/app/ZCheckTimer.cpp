/*
 * Repeats a callback on the Qt main loop, but holds it back while a modal widget or a popup is
 * open. Two timers lead to fireWhenFree: the repeating one at the caller's interval, and a
 * single-shot one that looks again after a blocked firing. Invalidating stops both.
 */
#include "Ostrel/app/ZCheckTimer.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>

#include <cmath>

namespace {

// How often a firing held back by a modal dialog or a menu looks again.
constexpr int deferredRetryMs = 250;

bool userIsInModalLoop()
{
    return QApplication::activeModalWidget() || QApplication::activePopupWidget();
}

class ZQtCheckTimer : public ZCheckTimer, public std::enable_shared_from_this<ZQtCheckTimer> {
public:
    ZQtCheckTimer(double interval, Fire fire) : m_interval(interval), m_fire(std::move(fire))
    {
        m_timer.setTimerType(Qt::CoarseTimer);
        // Fractions of a second survive: 0.5 becomes 500 ms.
        m_timer.setInterval(std::chrono::milliseconds(qint64(std::llround(interval * 1000))));
        m_retry.setSingleShot(true);
        m_retry.setInterval(deferredRetryMs);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { fireWhenFree(); });
        QObject::connect(&m_retry, &QTimer::timeout, [this] { fireWhenFree(); });
    }

    void start() { m_timer.start(); }
    double interval() const override { return m_interval; }
    bool isValid() const override { return m_valid; }
    void invalidate() override
    {
        m_valid = false;
        m_timer.stop();
        m_retry.stop();
    }

private:
    void fireWhenFree()
    {
        if (!m_valid)
            return;
        // A firing at 60 s under a dialog that closes at 60.6 s is tried again at about 60.25 and
        // 60.5, and runs at about 60.75.
        if (userIsInModalLoop()) {
            // Once after it closes, however many firings it held back.
            if (!m_retry.isActive())
                m_retry.start();
            return;
        }
        // The repeating timer may get here while a retry is pending; without this stop the
        // held-back firing would run as well.
        m_retry.stop();
        // The handler may drop the last owner of this timer.
        const std::shared_ptr<ZQtCheckTimer> keep = shared_from_this();
        m_fire(*this);
    }

    const double m_interval;
    const Fire m_fire;
    bool m_valid = true;
    QTimer m_timer;
    QTimer m_retry;
};

} // namespace

ZCheckTimer::~ZCheckTimer() = default;

std::shared_ptr<ZCheckTimer> ZCheckTimer::scheduledTimer(double interval, Fire fire)
{
    // shared_from_this in fireWhenFree needs an object already owned by a shared_ptr.
    auto timer = std::make_shared<ZQtCheckTimer>(interval, std::move(fire));
    timer->start();
    return timer;
}
