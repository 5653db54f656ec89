#pragma once
// ZOMessageViewJobTarget: the target of a placeholder job that exists while a
// message view's web content loads remote resources, so that the progress
// panel shows a row for it (its status text is the view's count) and the user
// can cancel it. The job's body only waits until the view says the loading is
// over. It reads as a posted command, so the row follows its status.
//
// The job goes out through the poster the wiring installs (the application
// controller's postJob); without one no job is posted and loading goes on
// without a row.
//
// State (under m_lock's condition): 0 idle, 1 posted, 2 stop requested.
// createJobIfNeededWithTitle, stopJob and the status run on the main thread,
// invoke on the job's thread, abort on the thread that cancels the job.

#include "Ostrel/core/ZPostedCommand.h"
#include "Platform/core/ZConditionLock.h"
#include "Platform/runtime/ZObject.h"

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

class ZJob;

// Object: the job target whose row the user cancelled; no user information.
// The owning message view stops its loading. Posted on the cancelling thread.
extern const QString ZOMessageViewJobTargetAbortNotification;

class ZOMessageViewJobTarget : public ZObject, public ZPostedCommand {
    Z_OBJECT(ZOMessageViewJobTarget)
public:
    // Posts the job with its title; false when it was refused.
    using Poster = std::function<bool(const std::shared_ptr<ZJob> &job, const QString &title)>;
    static void setPoster(Poster poster);

    ZOMessageViewJobTarget() = default;

    // Posts a job from state 0, with the title looked up in the "Command"
    // table; false, and nothing posted, in any other state or when the post
    // is refused.
    bool createJobIfNeededWithTitle(const char *title);
    // The job's body: returns once a stop was asked for.
    void invoke();
    // The job's abort selector: tells the view, then ends the job.
    void abort();
    // Ends the posted job (nothing in state 0) and waits until its body
    // returned; a job the center had not started yet is taken back instead.
    void stopJob();
    // Whether a job is posted (the progress panel has its row).
    bool hasJob() const;

    // The row's text; a change reaches the row when the loop is idle.
    void setStatusInformation(const QString &status);
    QString statusInformation() const override;
    double progressValue() const override { return -1; }
    QString errorTitle() const override { return QString(); }

private:
    ZConditionLock m_lock{0, "ZOMessageViewJobTarget"};
    // Set and cleared on the main thread only. Weak: the job holds its target.
    std::weak_ptr<ZJob> m_job;
    mutable std::mutex m_statusMutex;
    QString m_status; // guarded by m_statusMutex
};
