#pragma once
// A child process a test starts (a real server): spawned without a shell,
// standard input from /dev/null, output and errors into a log file; stopped
// by its own process id: SIGTERM, a bounded wait, then SIGKILL. The
// destructor stops it. One thread at a time.

#include <QByteArray>
#include <QString>
#include <functional>
#include <sys/types.h>
#include <vector>

class ZTestProcess {
public:
    ZTestProcess() = default;
    ~ZTestProcess();
    ZTestProcess(const ZTestProcess &) = delete;
    ZTestProcess &operator=(const ZTestProcess &) = delete;

    // Starts arguments[0] (looked up on PATH) and waits, at most timeoutMs,
    // until ready() answers true. False, with nothing left running, when it
    // cannot be started, exits first, or is not ready in time.
    bool start(const std::vector<QByteArray> &arguments, const QString &logPath,
               const std::function<bool()> &ready, int timeoutMs = 10000);
    bool isRunning() const { return m_pid > 0; }
    pid_t pid() const { return m_pid; }
    // SIGTERM, then SIGKILL when it has not ended after graceMs. Idempotent.
    void stop(int graceMs = 10000);
    // What the process wrote to its log.
    QString output() const;

private:
    pid_t m_pid = -1;
    QString m_log;
};
