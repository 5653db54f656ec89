#pragma once
// ZSpamdDaemon: the one spam daemon this process started, kept by process
// id: spawned without a shell, in a process group of its own, standard
// input, output and errors on /dev/null, and stopped by that id alone
// (SIGTERM to its group, a bounded wait, then SIGKILL), so a daemon the
// user runs is never touched. The child is reaped here. Any thread;
// m_mutex guards m_pid.

#include <QString>
#include <QStringList>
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
    // still runs. False, with the reason in error, when it cannot be spawned.
    bool start(const QString &program, const QStringList &arguments, QString &error);
    // Whether the daemon started here still runs (an ended one is reaped).
    bool isRunning();
    // Stops the daemon started here; nothing when there is none.
    void stop();
    pid_t processId();

private:
    // Reaps the child when it has ended; call with m_mutex held.
    bool reapIfEndedLocked();

    std::mutex m_mutex;
    pid_t m_pid = 0; // guarded by m_mutex
};
