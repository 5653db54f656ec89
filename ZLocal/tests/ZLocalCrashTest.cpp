// Crash safety: a child process appends and flags messages and is killed
// with SIGKILL at 50 different moments. After every kill the folder opens
// with every message whose append had returned, and no message file is
// left out of the index.

#include "ZLocal/index/ZMessageIndex.h"

#include "ZBasic/files/ZFile.h"
#include "TestSupport/ZLogCapture.h"
#include "ZLocalTestSupport.h"

#include <QFile>
#include <QSet>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

extern char **environ;

namespace {

constexpr int kills = 50;
constexpr int readyTimeoutMs = 30000;

// Starts the child with its output on a pipe; answers its pid and the read end.
pid_t startChild(const QString &folder, int seed, int *readEnd)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    const QByteArray path = ZLOCAL_CRASH_CHILD, dir = folder.toLocal8Bit(), seedText = QByteArray::number(seed);
    char *argv[] = {const_cast<char *>(path.constData()), const_cast<char *>(dir.constData()),
                    const_cast<char *>(seedText.constData()), nullptr};
    pid_t pid = -1;
    if (posix_spawn(&pid, path.constData(), &actions, nullptr, argv, environ) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    *readEnd = fds[0];
    return pid;
}

// Reads the child's output until it holds the text `count` times (or the
// time runs out); keeps everything read.
bool waitFor(int fd, QByteArray *pending, const QByteArray &text, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(readyTimeoutMs);
    while (pending->count(text) < count) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        pending->append(buffer, n);
    }
    return true;
}

QByteArray readToEnd(int fd)
{
    QByteArray all;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return all;
        all.append(buffer, n);
    }
}

// Kills `count` children, one after the other, in one folder; answers the
// faults found and adds the number of appends that returned.
QStringList killWriters(const ZLocalTestFolder &folder, int firstRun, int count, int *appends)
{
    QStringList faults;
    QSet<QString> returned; // over all runs: every append that returned
    for (int run = firstRun; run < firstRun + count && faults.isEmpty(); ++run) {
        const QString where = QStringLiteral("run %1: ").arg(run);
        int fd = -1;
        const pid_t pid = startChild(folder.folderPath(), run, &fd);
        if (pid <= 0)
            return {where + "cannot start the child"};
        QByteArray output;
        // After 0 to 3 appends, then 0 to 49 ms on: a different moment of
        // the append, flag and write cycle each time, however fast the
        // child runs.
        const bool ready = waitFor(fd, &output, "ready\n", 1) && waitFor(fd, &output, "\nA ", run % 4);
        if (ready)
            std::this_thread::sleep_for(std::chrono::milliseconds((run * 31) % 50));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        output += readToEnd(fd);
        ::close(fd);
        if (!ready || !WIFSIGNALED(status))
            return {where + "the child did not run: " + QString::fromUtf8(output)};
        for (const QByteArray &line : output.split('\n'))
            if (line.startsWith("A "))
                returned.insert(QString::fromUtf8(line.mid(2)));

        ZMessageIndex index(*folder.folderDirectory());
        QSet<QString> listed;
        for (const auto &element : index.elements()) {
            if (listed.contains(element->fileNameString()))
                faults << where + "listed twice: " + element->fileNameString();
            listed.insert(element->fileNameString());
        }
        for (const QString &name : returned) {
            if (!listed.contains(name))
                faults << where + "not listed: " + name;
            if (!QFile::exists(folder.messagePath() + "/" + name))
                faults << where + "file lost: " + name;
        }
        for (const QString &name : zMessageFileNames(folder.messagePath()))
            if (!name.startsWith('.') && !listed.contains(name))
                faults << where + "file not indexed: " + name;
    }
    *appends += int(returned.size());
    return faults;
}

} // namespace

TEST(ZLocalCrashTest, KilledWritersNeverLoseAppendedMessages)
{
    // Five folders side by side, ten kills each: 50 moments in all.
    constexpr int folders = 5;
    ZLogCapture quiet;
    std::vector<std::unique_ptr<ZLocalTestFolder>> dirs;
    std::vector<QStringList> faults(folders);
    std::vector<int> appends(folders, 0);
    std::vector<std::thread> threads;
    for (int f = 0; f < folders; ++f)
        dirs.push_back(std::make_unique<ZLocalTestFolder>());
    for (int f = 0; f < folders; ++f) {
        threads.emplace_back([&, f] {
            faults[f] = killWriters(*dirs[f], f * (kills / folders), kills / folders, &appends[f]);
        });
    }
    for (auto &t : threads)
        t.join();
    int total = 0;
    for (int f = 0; f < folders; ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(faults[f], QStringList());
        total += appends[f];
    }
    EXPECT_GT(total, kills); // the kills did fall amid appends
}
