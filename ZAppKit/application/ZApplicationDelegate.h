#pragma once
// The optional hooks of the application's delegate, one interface each. A
// delegate (a QObject) implements the ones it wants; ZApplication tests for
// them once, when the delegate is set.

class QEvent;
class QObject;
class ZApplication;
class ZException;

// Asked before the alert for an exception that reached the event loop; false
// drops the exception silently.
class ZApplicationShouldHandleRuntimeException {
public:
    virtual ~ZApplicationShouldHandleRuntimeException();
    virtual bool applicationShouldHandleRuntimeException(ZApplication *application,
                                                         const ZException &exception) = 0;
};

// Called before a noticed window-system event is dispatched to its window.
class ZApplicationWillProcessEvent {
public:
    virtual ~ZApplicationWillProcessEvent();
    virtual void applicationWillProcessEvent(ZApplication *application, QEvent *event) = 0;
};

// Called after a noticed window-system event was dispatched to its window.
class ZApplicationDidProcessEvent {
public:
    virtual ~ZApplicationDidProcessEvent();
    virtual void applicationDidProcessEvent(ZApplication *application, QEvent *event) = 0;
};
