#pragma once
// ZAccountCheck: the Accounts pane's "Check": one connection to the incoming
// server with the values the user typed (connect, STARTTLS when asked, log
// in), then a logout; what the server answered is handed back on the main
// thread. The service is made on the main thread with no session, so a
// missing or wrong password never prompts and nothing is kept or saved.
//
// start and cancel on the main thread; run on a thread of the pane's own
// job center; abort from any thread. m_mutex guards m_done and m_service;
// neither the service nor the callback is called while it is held.

#include <QString>
#include <functional>
#include <memory>
#include <mutex>

#include "Platform/runtime/ZObject.h"

class ZJob;
class ZService;

class ZAccountCheck : public ZObject {
    Z_OBJECT(ZAccountCheck)
public:
    // accepted: the login went through; answer: the text shown.
    using Done = std::function<void(bool accepted, const QString &answer)>;

    ZAccountCheck(std::shared_ptr<ZService> service, Done done);
    ~ZAccountCheck() override;

    // Posts the check; done runs later on the main thread unless cancelled.
    // False when the job could not be posted (done is not called then).
    static bool start(const std::shared_ptr<ZAccountCheck> &check);
    // The caller no longer wants the answer (the pane went, or a new check
    // began): done is dropped and the connection aborted.
    void cancel();

    // The job's work and its abort selector.
    void run();
    void abort();

private:
    void finish(bool accepted, const QString &answer);

    std::mutex m_mutex;
    std::shared_ptr<ZService> m_service; // guarded by m_mutex
    Done m_done;                         // guarded by m_mutex
    std::weak_ptr<ZJob> m_job;           // main thread only; the center owns the job
};
