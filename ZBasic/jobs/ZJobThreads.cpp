/*
 * Runs each body on its own std::thread and keeps the handle until it can be joined. A thread's
 * last step puts its id in m_finished; takeFinished then moves the matching handles out of
 * m_threads, and start or a wait joins them outside the lock. m_running counts the unfinished
 * bodies and wakes the waits when it reaches zero.
 */
#include "ZBasic/jobs/ZJobThreads.h"

#include "Platform/core/ZException.h"

ZJobThreads::~ZJobThreads()
{
    // The last owner can be one of these threads, dropping self as it ends; it cannot join itself,
    // and destroying a joinable std::thread would end the process.
    for (auto &[id, thread] : m_threads)
        if (thread.joinable())
            thread.detach();
}

void ZJobThreads::start(std::function<void()> body)
{
    for (std::thread &done : takeFinished())
        done.join();
    std::shared_ptr<ZJobThreads> self = shared_from_this();
    // Held while the thread is made, so its finish() comes after the record.
    std::lock_guard lock(m_mutex);
    std::thread thread([self, body = std::move(body)]() mutable {
        body();
        // Frees what the body captured while the thread still counts as running, so a wait cannot
        // return before that.
        body = nullptr;
        self->finish();
    });
    // Counted only once the thread exists: a failed creation leaves the count as it was.
    ++m_running;
    m_threads.emplace(thread.get_id(), std::move(thread));
}

void ZJobThreads::finish()
{
    std::lock_guard lock(m_mutex);
    m_finished.push_back(std::this_thread::get_id());
    if (--m_running == 0)
        m_none.notify_all();
}

void ZJobThreads::checkNotOwnThread() const
{
    std::lock_guard lock(m_mutex);
    if (m_threads.count(std::this_thread::get_id()))
        ZException::raise(NSInternalInconsistencyException,
                          "A job center's thread cannot wait for the center's threads to end");
}

std::vector<std::thread> ZJobThreads::takeFinished()
{
    std::lock_guard lock(m_mutex);
    std::vector<std::thread> done;
    for (const std::thread::id id : m_finished) {
        auto it = m_threads.find(id);
        if (it != m_threads.end()) {
            done.push_back(std::move(it->second));
            m_threads.erase(it);
        }
    }
    m_finished.clear();
    return done;
}

bool ZJobThreads::waitUntilNone(std::chrono::steady_clock::time_point deadline)
{
    checkNotOwnThread();
    {
        std::unique_lock lock(m_mutex);
        if (!m_none.wait_until(lock, deadline, [this] { return m_running == 0; }))
            return false;
    }
    // What is left of each thread after its body (thread-local clean-up) is
    // short: joining ends it before the caller goes on.
    for (std::thread &done : takeFinished())
        done.join();
    return true;
}

void ZJobThreads::waitUntilNone()
{
    checkNotOwnThread();
    {
        std::unique_lock lock(m_mutex);
        m_none.wait(lock, [this] { return m_running == 0; });
    }
    for (std::thread &done : takeFinished())
        done.join();
}

int ZJobThreads::running() const
{
    std::lock_guard lock(m_mutex);
    return m_running;
}
