#pragma once
// ZSpamdDaemon: the one spam daemon this process started, kept by process
// id: spawned without a shell, in a process group of its own, standard
// input, output and errors on /dev/null, and stopped by that id alone
// (SIGTERM to its group, a bounded wait, then SIGKILL), so a daemon the
// user runs is never touched. The child is reaped here.
//
// Any thread. m_mutex guards m_pid and m_busy and is held only for short
// steps, never while a start spawns the daemon or a stop waits for it to
// end: a start or stop under way marks the daemon busy, and the next start
// or stop waits on m_settled (holding nothing) until it is done. A stop
// under way has taken the process id, so isRunning and processId answer at
// once that no daemon runs.

#include <QString>
#include <QStringList>
#include <condition_variable>
#include <mutex>
#include <sys/types.h>

class ZSpamdDaemon {
public:
    static constexpr int stopGraceMs = 10 * 1000;

    ZSpamdDaemon() = default;
    // Leaves a running daemon running: it is stopped by stop() only.
    ~ZSpamdDaemon() = default;
    ZSpamdDaemon(const ZSpamdDaemon &) = delete;
    ZSpamdDaemon &operator=(const ZSpamdDaemon &) = delete;

    // Starts program (absolute) with the arguments unless one started here
    // still runs (a daemon being stopped is waited for first). False, with
    // the reason in error, when it cannot be spawned.
    bool start(const QString &program, const QStringList &arguments, QString &error);
    // Whether the daemon started here still runs (an ended one is reaped).
    bool isRunning();
    // Stops the daemon started here, waiting at most stopGraceMs before it
    // is killed; nothing when there is none.
    void stop();
    pid_t processId();

private:
    // Reaps the child when it has ended; call with m_mutex held.
    bool reapIfEndedLocked();

    // Waits, releasing the lock meanwhile, until no start or stop is under
    // way; call with m_mutex held through lock.
    void waitUntilSettled(std::unique_lock<std::mutex> &lock);
    // Ends the start or stop under way and wakes who waits for it.
    void settle();

    std::mutex m_mutex;
    std::condition_variable m_settled;
    pid_t m_pid = 0;     // guarded by m_mutex
    bool m_busy = false; // guarded by m_mutex: a start or a stop is under way
};
