/*
 * Runs work on the main thread for a caller on another thread and blocks that caller until the
 * work has ended or can no longer start. Both sides share a Pending, whose stage leaves Waiting
 * once: to Running and then Done in run(), or to Dropped when the call is destroyed or the
 * application quits. Each change is a compare-and-set under the mutex, so the first to leave
 * Waiting wins and the others do nothing.
 */
#include "ZBasic/jobs/ZMainThreadQuestion.h"

#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZMainThreadPerforming.h"

#include <QCoreApplication>
#include <condition_variable>
#include <mutex>
#include <set>

namespace {

enum class Stage { Waiting, Running, Done, Dropped };

struct Pending {
    std::mutex mutex;
    std::condition_variable changed;
    Stage stage = Stage::Waiting; // guarded by mutex

    // Moves from `from` to `to`; false when the stage was another.
    bool move(Stage from, Stage to)
    {
        std::lock_guard lock(mutex);
        if (stage != from)
            return false;
        stage = to;
        changed.notify_all();
        return true;
    }
};

// Questions whose answer someone waits for, so that quitting can release them.
std::mutex s_pendingLock;
std::set<std::shared_ptr<Pending>> &pendingQuestions() // guarded by s_pendingLock
{
    // Allocated once and never deleted, so no static destructor takes the set away from a thread
    // that still waits.
    static auto *set = new std::set<std::shared_ptr<Pending>>;
    return *set;
}

void dropAllWaiting()
{
    std::set<std::shared_ptr<Pending>> all;
    {
        // The copy keeps each Pending alive and lets s_pendingLock go before the mutex of a
        // question is taken.
        std::lock_guard lock(s_pendingLock);
        all = pendingQuestions();
    }
    // A question already Running is left alone, and its caller goes on waiting for the answer.
    for (const auto &pending : all)
        pending->move(Stage::Waiting, Stage::Dropped);
}

} // namespace

// The main-thread call: runs the question once; unrun, it releases the waiter
// when the job that carries it is dropped.
class ZMainThreadQuestionCall : public ZObject {
    Z_OBJECT(ZMainThreadQuestionCall)
public:
    ZMainThreadQuestionCall(std::function<void()> work, std::shared_ptr<Pending> pending)
        : m_work(std::move(work)), m_pending(std::move(pending))
    {}
    // Does nothing once run() has started the work, as the stage is then no longer Waiting.
    ~ZMainThreadQuestionCall() override { m_pending->move(Stage::Waiting, Stage::Dropped); }

    void run()
    {
        if (!m_pending->move(Stage::Waiting, Stage::Running))
            return;
        m_work();
        m_pending->move(Stage::Running, Stage::Done);
    }

private:
    std::function<void()> m_work;
    std::shared_ptr<Pending> m_pending;
};

Z_DEFINE_CLASS(ZMainThreadQuestionCall, ZObject, 0)
{
    cls.addMethod("run", &ZMainThreadQuestionCall::run);
}

namespace zb::detail {

bool runOnMainThread(std::function<void()> work)
{
    if (zIsMainThread()) {
        work();
        return true;
    }
    QCoreApplication *app = QCoreApplication::instance();
    if (!app)
        return false;
    static std::once_flag watchQuit;
    std::call_once(watchQuit, [app] {
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, dropAllWaiting);
    });

    auto pending = std::make_shared<Pending>();
    {
        std::lock_guard lock(s_pendingLock);
        pendingQuestions().insert(pending);
    }
    // Takes the question off the set on every way out, an exception included.
    struct Unregister {
        std::shared_ptr<Pending> pending;
        ~Unregister()
        {
            std::lock_guard lock(s_pendingLock);
            pendingQuestions().erase(pending);
        }
    } unregister{pending};

    {
        // This reference must end before the wait: held longer, it would keep the destructor from
        // reporting a dropped call, and the waiter would sleep on.
        auto call = std::make_shared<ZMainThreadQuestionCall>(std::move(work), pending);
        zb::performSelectorInMainThread(call, zsel("run"));
    }
    std::unique_lock lock(pending->mutex);
    // The stage is tested before sleeping, so an answer that came before the wait is not missed.
    pending->changed.wait(lock, [&] {
        return pending->stage == Stage::Done || pending->stage == Stage::Dropped;
    });
    return pending->stage == Stage::Done;
}

} // namespace zb::detail
