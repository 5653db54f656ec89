#pragma once
// ZMessageTableJobObserver: hears, for a message list, the end of its load
// jobs (on the job's thread) and the default job center turning busy or
// idle, and hands each to the list on the main thread without waiting. Once
// the list is gone (detach) the calls only drop what they carry.

#include <QPointer>

#include "Platform/runtime/ZObject.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"

class ZMessageTableController;

class ZMessageTableJobObserver : public ZObject,
                                 public ZJobDidEndObserver,
                                 public ZJobDidCancelObserver,
                                 public ZJobCenterDidActivateObserver,
                                 public ZJobCenterDidDeactivateObserver {
    Z_OBJECT(ZMessageTableJobObserver)
public:
    explicit ZMessageTableJobObserver(ZMessageTableController *controller) : m_controller(controller) {}

    void jobDidEnd(const ZNotification &notification) override;
    void jobDidCancel(const ZNotification &notification) override;
    void jobCenterDidActivate(const ZNotification &notification) override;
    void jobCenterDidDeactivate(const ZNotification &notification) override;

    // Main thread.
    void loadJobDidEnd(const std::shared_ptr<ZObject> &job);
    void centerDidActivate();
    void centerDidDeactivate();
    void detach() { m_controller = nullptr; }

private:
    QPointer<ZMessageTableController> m_controller; // read and cleared on the main thread only
};
