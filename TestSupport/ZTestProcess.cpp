/*
 * Spawns a child and watches it by polling. start stores the process id only once ready() has
 * answered true, so isRunning and stop act only on a child that came up; on its failure paths
 * start leaves no child behind. waitpid both detects the end of the child and reaps it, so after
 * it has returned the id must not be signalled again.
 */
#include "TestSupport/ZTestProcess.h"

#include <QFile>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char **environ;

namespace {
constexpr int pollMs = 10;

// True when the child ended (and was reaped) within the time.
bool waitForExit(pid_t pid, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // With WNOHANG waitpid returns 0 while the child still runs. Checking before the deadline
        // means that even a time-out of 0 looks once.
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}
} // namespace

ZTestProcess::~ZTestProcess()
{
    stop();
}

bool ZTestProcess::start(const std::vector<QByteArray> &arguments, const QString &logPath,
                         const std::function<bool()> &ready, int timeoutMs)
{
    // A second start ends the earlier child first; its id would otherwise be overwritten and the
    // process left running.
    stop();
    m_log = logPath;
    // argv needs writable char pointers, hence the copy; args must stay alive and unchanged until
    // the spawn, since argv points into it.
    std::vector<QByteArray> args = arguments;
    std::vector<char *> argv;
    for (QByteArray &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const QByteArray log = QFile::encodeName(logPath);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log.constData(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    // Must follow the open of descriptor 1: descriptor 2 then shares its file offset, so errors
    // and output do not overwrite each other in the log.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return false;

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (ready()) {
            m_pid = pid;
            return true;
        }
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return false; // it gave up (a port taken?)
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    return false;
}

void ZTestProcess::stop(int graceMs)
{
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    if (!waitForExit(m_pid, graceMs)) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    // Makes a further stop return at once instead of signalling an id the system may have given to
    // another process.
    m_pid = -1;
}

QString ZTestProcess::output() const
{
    QFile f(m_log);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}
