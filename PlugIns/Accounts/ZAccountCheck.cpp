/*
 * Tries out an incoming mail server in the background and reports the outcome on the main thread.
 * start() wraps the check in a job and posts it to a private job center, whose thread calls run();
 * that connects, logs out again and passes the result to finish(), which queues the callback to
 * the main thread. cancel() drops the callback and aborts whatever is under way. The mutex guards
 * the service pointer and the callback, so each method copies what it needs under the lock and
 * makes its slow or re-entrant calls after releasing it.
 */
#include "PlugIns/Accounts/ZAccountCheck.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/service/ZService.h"

#include <QCoreApplication>
#include <QMetaObject>

Z_DEFINE_CLASS(ZAccountCheck, ZObject, 0)
{
    // The job finds its work by name: these strings must match the selectors that start() passes
    // to zsel(), or the job has nothing to call.
    cls.addMethod("run", &ZAccountCheck::run);
    cls.addMethod("abort", &ZAccountCheck::abort);
}

namespace {

// The pane's own center: its checks never wait behind mail commands, and
// the program's admission rules never see them.
std::shared_ptr<ZJobCenter> checkCenter()
{
    // Made on the first check and kept until the program ends. Initialization of a function-local
    // static is thread-safe in C++, so two first callers still get one center.
    static const std::shared_ptr<ZJobCenter> center = ZJobCenter::create();
    return center;
}

} // namespace

ZAccountCheck::ZAccountCheck(std::shared_ptr<ZService> service, Done done)
    : m_service(std::move(service))
    , m_done(std::move(done))
{
}

ZAccountCheck::~ZAccountCheck() = default;

bool ZAccountCheck::start(const std::shared_ptr<ZAccountCheck> &check)
{
    if (!check)
        return false;
    // The job is given the check and the selector to call. The abort selector is set before
    // posting, since the job may begin as soon as the center has it.
    const std::shared_ptr<ZJob> job = ZJob::jobWithTarget(check, zsel("run"));
    job->setAbortSelector(zsel("abort"));
    check->m_job = job;
    return checkCenter()->postJob(job);
}

void ZAccountCheck::cancel()
{
    std::shared_ptr<ZService> service;
    {
        std::lock_guard lock(m_mutex);
        // Clearing the callback first is what makes the cancel final: even if finish() has already
        // queued its answer, the queued call finds m_done empty and does nothing.
        m_done = nullptr;
        service = m_service;
    }
    // With a live job the abort goes through the job, which also covers one still waiting in the
    // queue and reaches abort() by its selector. Without one, the service is aborted directly if
    // the check still holds it.
    if (const std::shared_ptr<ZJob> job = m_job.lock())
        job->abort();
    else if (service)
        service->abort();
}

void ZAccountCheck::abort()
{
    std::shared_ptr<ZService> service;
    {
        std::lock_guard lock(m_mutex);
        // The copied pointer keeps the service alive through the call below, even if finish()
        // resets m_service on the job's thread at the same moment. Aborting under the lock would
        // hold up finish() and cancel() for as long as the abort takes.
        service = m_service;
    }
    if (service)
        service->abort();
}

void ZAccountCheck::run()
{
    std::shared_ptr<ZService> service;
    {
        std::lock_guard lock(m_mutex);
        service = m_service;
    }
    if (!service)
        return;
    try {
        // Blocks until the server has answered or abort() breaks it off from another thread, which
        // is why the lock is not held here. The exception's reason becomes the text the user sees.
        service->connect();
    } catch (const ZException &e) {
        finish(false, e.reason());
        return;
    }
    // Has its own try block so that an error while logging out cannot turn an accepted login into
    // a refusal.
    try {
        service->close();
    } catch (const ZException &e) {
        // The login went through; a failed logout changes nothing of that.
        ZLog("%@: %@", QStringLiteral("-[ZAccountCheck run]"), e.reason());
    }
    finish(true, ZLocalizedString("Accounts", "The server accepted the user name and password."));
}

void ZAccountCheck::finish(bool accepted, const QString &answer)
{
    {
        std::lock_guard lock(m_mutex);
        // Released whether or not anyone still wants the answer; after this, abort() and cancel()
        // find no service to stop. run() still holds its own reference until it returns.
        m_service.reset();
        if (!m_done)
            return;
    }
    // The queued call captures a strong reference, so the check outlives its job until the main
    // thread gets to it. This requires the check to be owned by a shared_ptr, as start() already
    // demands.
    auto self = std::static_pointer_cast<ZAccountCheck>(shared_from_this());
    QMetaObject::invokeMethod(
        qApp,
        [self, accepted, answer] {
            Done done;
            {
                std::lock_guard lock(self->m_mutex);
                // Looked up again on the main thread, because cancel() may have run after the call
                // was queued. The exchange empties m_done, so the callback runs at most once, and
                // it is called after the lock is gone, so it may itself call cancel() without
                // deadlocking on the mutex.
                done = std::exchange(self->m_done, nullptr);
            }
            if (done)
                done(accepted, answer);
        },
        Qt::QueuedConnection);
}
