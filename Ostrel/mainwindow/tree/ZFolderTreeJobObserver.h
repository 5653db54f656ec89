#pragma once
// ZFolderTreeJobObserver: hears the events of the folder jobs a folder tree
// or the folder chooser posted, on the job's thread. While a folder create,
// rename or delete command runs, its thread is one of the tree's working
// threads (a folder it makes is shown with the path to it opened). The end
// of a job (done or cancelled) and a failure are handed to the main thread
// as values, to the handlers set before the job was posted; the observer
// then stops observing that job. Once detached, the hops only drop what
// they carry.
//
// The events arrive on the job's thread; the handlers run on the main
// thread; the fields are set on the main thread before any job is posted.

#include <functional>
#include <memory>

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZObject.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"

class ZFolderTreeEvents;

class ZFolderTreeJobObserver : public ZObject,
                               public ZJobWillBeginObserver,
                               public ZJobDidEndObserver,
                               public ZJobDidCancelObserver,
                               public ZJobExceptionDidOccurObserver {
    Z_OBJECT(ZFolderTreeJobObserver)
public:
    using DidEnd = std::function<void(const std::shared_ptr<ZJob> &job)>;
    using DidFail = std::function<void(const std::shared_ptr<ZJob> &job, const ZException &exception)>;

    ZFolderTreeJobObserver() = default;
    // The working threads go to events (not owned).
    ZFolderTreeJobObserver(const std::shared_ptr<ZFolderTreeEvents> &events, DidEnd didEnd = {},
                           DidFail didFail = {});

    void jobWillBegin(const ZNotification &notification) override;
    void jobDidEnd(const ZNotification &notification) override;
    void jobDidCancel(const ZNotification &notification) override;
    void jobExceptionDidOccur(const ZNotification &notification) override;

    // Main thread: the handlers are dropped.
    void detach();
    // Whether the job's command is one the tree shows the thread of.
    static bool isWorkingThreadCommand(const ZJob &job);

private:
    void jobFinished(const ZNotification &notification);

    std::weak_ptr<ZFolderTreeEvents> m_events;
    std::shared_ptr<DidEnd> m_didEnd;   // replaced by null on detach (main thread)
    std::shared_ptr<DidFail> m_didFail; // idem
};
