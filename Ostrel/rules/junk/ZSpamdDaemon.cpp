/*
 * Starts, watches and stops a single child process. start and stop each claim it by setting m_busy
 * under the mutex, do the slow work unlocked and finish with settle, which lets the next one in.
 * Queries try to reap the child before they answer, so an ended daemon is noticed when somebody
 * asks.
 */
#include "Ostrel/rules/junk/ZSpamdDaemon.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <utility>
#include <vector>

extern char **environ;

namespace {
constexpr int daemonStopPollMs = 20;
} // namespace

bool ZSpamdDaemon::start(const QString &program, const QStringList &arguments, QString &error)
{
    // argv only points into these buffers, so storage is filled completely first and must live
    // until posix_spawn has returned.
    std::vector<QByteArray> storage;
    storage.push_back(QFile::encodeName(program));
    for (const QString &argument : arguments) storage.push_back(argument.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &item : storage) argv.push_back(item.data());
    argv.push_back(nullptr);

    {
        std::unique_lock lock(m_mutex);
        waitUntilSettled(lock);
        // Returns before m_busy is set, so there is nothing to settle. Once it is set, every way
        // out must pass settle(), or the next start or stop waits forever.
        if (m_pid > 0 && !reapIfEndedLocked()) return true;
        m_busy = true;
    }

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attributes);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    // A group of its own: spamd forks children, and stopping the group stops
    // them even when the parent is gone first.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t defaults;
    sigemptyset(&defaults);
    // An ignored signal stays ignored across exec, so the daemon would inherit that for SIGPIPE if
    // this process ignores it.
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int status = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (status == 0) {
        // The id is stored before settle(), so a stop that was waiting finds the new daemon.
        std::lock_guard lock(m_mutex);
        m_pid = pid;
    }
    settle();
    if (status != 0) {
        // posix_spawn returns the error number itself, so the text comes from status and not from
        // errno.
        error = QString::fromLocal8Bit(std::strerror(status));
        return false;
    }
    return true;
}

void ZSpamdDaemon::waitUntilSettled(std::unique_lock<std::mutex> &lock)
{
    m_settled.wait(lock, [this] { return !m_busy; });
}

void ZSpamdDaemon::settle()
{
    {
        std::lock_guard lock(m_mutex);
        m_busy = false;
    }
    m_settled.notify_all();
}

bool ZSpamdDaemon::reapIfEndedLocked()
{
    if (m_pid <= 0) return true;
    int status = 0;
    const pid_t ended = ::waitpid(m_pid, &status, WNOHANG);
    // waitpid gives 0 while the child runs. ECHILD means there is no such child to wait for, so it
    // counts as ended too. The id is cleared because the system may reuse it.
    if (ended == m_pid || (ended < 0 && errno == ECHILD)) {
        m_pid = 0;
        return true;
    }
    return false;
}

bool ZSpamdDaemon::isRunning()
{
    std::lock_guard lock(m_mutex);
    return !reapIfEndedLocked();
}

pid_t ZSpamdDaemon::processId()
{
    std::lock_guard lock(m_mutex);
    return reapIfEndedLocked() ? 0 : m_pid;
}

// A negative id makes kill address a process group; start made the daemon the leader of its own,
// so the group has the daemon's id.
void ZSpamdDaemon::stop()
{
    pid_t pid = 0;
    {
        std::unique_lock lock(m_mutex);
        waitUntilSettled(lock);
        if (reapIfEndedLocked()) return;
        // The id is this thread's alone now: nobody else reaps it meanwhile.
        pid = std::exchange(m_pid, 0);
        m_busy = true;
    }
    ::kill(-pid, SIGTERM);
    // The child is looked at every 20 ms for 10,000 ms, so at most about 500 times, before
    // SIGKILL.
    const QDeadlineTimer deadline(stopGraceMs);
    for (;;) {
        const pid_t ended = ::waitpid(pid, nullptr, WNOHANG);
        if (ended == pid || (ended < 0 && errno == ECHILD)) break;
        if (deadline.hasExpired()) {
            ::kill(-pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
            break;
        }
        QThread::msleep(daemonStopPollMs);
    }
    settle();
}
