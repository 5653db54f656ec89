/*
 * Offers two ways to run the loop while a test waits. zWaitUntil and zSpinFor poll for pending
 * events and sleep between passes, whereas zServeUntil and zServeFor run a real QEventLoop in 5 ms
 * slices, which can block and go idle.
 */
#include "TestSupport/ZTestWait.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEvent>
#include <QEventLoop>
#include <QTimer>
#include <QThread>

bool zWaitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        // The condition may have come true since the check above, so it has the last word even
        // after the deadline.
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QCoreApplication::sendPostedEvents();
        QThread::msleep(1);
    }
    return true;
}

void zSpinFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

namespace {

void serveLoopOnce(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
    // A nested loop leaves alone the deletes that were deferred outside it, so they are sent
    // explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace

bool zServeUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        serveLoopOnce(5);
    }
    return true;
}

void zServeFor(int ms)
{
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        serveLoopOnce(5);
}
