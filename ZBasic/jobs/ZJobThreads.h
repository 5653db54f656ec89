#pragma once
// ZJobThreads: the threads that run one job center's code, its dispatcher
// and its jobs. Every thread is joined, never detached: a thread that has
// finished is joined by the next start, and waitUntilNone joins them all, so
// once a wait has succeeded no thread of the center can run on into static
// destruction (its thread-local clean-up included).
//
// Any thread; m_mutex guards the fields. Owned through std::shared_ptr by
// the center and by each of its threads, which may outlive the center.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class ZJobThreads : public std::enable_shared_from_this<ZJobThreads> {
public:
    ZJobThreads() = default;
    // Detaches what a failed wait left running: it cannot be waited for here.
    ~ZJobThreads();
    ZJobThreads(const ZJobThreads &) = delete;
    ZJobThreads &operator=(const ZJobThreads &) = delete;

    // Runs body on a new thread; raises std::system_error when none can be
    // made. The body should release what it holds before it returns.
    void start(std::function<void()> body);
    // Waits until every started thread has finished its body, then joins
    // them. False when the deadline passed first; the threads still running
    // are left alone. Raises NSInternalInconsistencyException on one of these
    // threads, which would wait for itself.
    bool waitUntilNone(std::chrono::steady_clock::time_point deadline);
    void waitUntilNone();
    // The threads that have not finished their body.
    int running() const;

private:
    void finish();
    void checkNotOwnThread() const;
    // The finished threads, taken out of m_threads for joining.
    std::vector<std::thread> takeFinished();

    mutable std::mutex m_mutex;
    std::condition_variable m_none;
    std::map<std::thread::id, std::thread> m_threads; // guarded by m_mutex; not yet joined
    std::vector<std::thread::id> m_finished;           // guarded by m_mutex; body done
    int m_running = 0;                                 // guarded by m_mutex
};
