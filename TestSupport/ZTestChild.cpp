/*
 * Runs helper programs as child processes over two pipes, and builds crash tests on top of that.
 * Output gathers in one buffer, filled by waitFor() while the child runs and by wait() up to its
 * end; kill() goes through wait() too, so output() is complete afterwards. A positive process id
 * means the child is not yet reaped, and wait() resets it. zKillChildrenAtMoments() runs one
 * series of kills, and zKillSeriesAtOnce() runs several on threads.
 */
#include "TestSupport/ZTestChild.h"

#include <QFile>
#include <cerrno>
#include <chrono>
#include <thread>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

extern char **environ;

namespace {

constexpr int waitTimeoutSeconds = 30;

} // namespace

ZTestChild::ZTestChild(const QString &program, const QStringList &arguments)
{
    int in[2], out[2];
    // Close-on-exec keeps these ends out of children started by other threads, where a stray copy
    // would hold the pipe open. The dup2 copies made for the child do not carry the flag.
    if (::pipe2(in, O_CLOEXEC) != 0)
        return;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(in[0]);
        ::close(in[1]);
        return;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    QList<QByteArray> bytes{QFile::encodeName(program)};
    for (const QString &argument : arguments)
        bytes << QFile::encodeName(argument);
    // The pointers lead into bytes, which must not change until posix_spawn has returned.
    std::vector<char *> argv;
    for (QByteArray &b : bytes)
        argv.push_back(b.data());
    argv.push_back(nullptr);
    if (posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    // The child's ends are closed next: if the parent kept out[1], reading the output would never
    // reach its end.
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    m_in = in[1];
    m_out = out[0];
}

ZTestChild::~ZTestChild()
{
    if (m_pid > 0)
        kill();
    closeInput();
    if (m_out >= 0)
        ::close(m_out);
}

// The count covers all output since the start, not just what is new, and a count of 0 succeeds at
// once. One deadline holds for the whole call.
bool ZTestChild::waitFor(const QByteArray &text, int count)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitTimeoutSeconds);
    while (m_output.count(text) < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || m_out < 0)
            return false;
        pollfd p{m_out, POLLIN, 0};
        if (::poll(&p, 1, int(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(m_out, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        m_output.append(buffer, n);
    }
    return true;
}

void ZTestChild::closeInput()
{
    if (m_in >= 0)
        ::close(m_in);
    m_in = -1;
}

bool ZTestChild::kill()
{
    if (m_pid <= 0)
        return false;
    ::kill(m_pid, SIGKILL);
    // A child that had already ended by itself is not reaped until here, so the status shows its
    // own end and the answer is false.
    const int status = wait();
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}

// Leaves the input open: a child that reads to the end of its input needs closeInput() first, or
// this waits forever.
int ZTestChild::wait()
{
    if (m_pid <= 0)
        return -1;
    // Output is drained before waitpid, because a child blocked on a full pipe would never exit.
    for (;;) {
        char buffer[4096];
        const ssize_t n = m_out >= 0 ? ::read(m_out, buffer, sizeof buffer) : 0;
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        m_output.append(buffer, n);
    }
    int status = 0;
    while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The system may reuse the id once the child is reaped, so later calls must not signal it or
    // wait for it.
    m_pid = -1;
    return status;
}

QList<QByteArray> ZTestChild::lines() const
{
    QList<QByteArray> all = m_output.split('\n');
    // A final newline leaves an empty last piece: "a\nb\n" splits into a, b and an empty one,
    // which is dropped.
    if (!all.isEmpty() && all.last().isEmpty())
        all.removeLast();
    return all;
}

QStringList zKillChildrenAtMoments(const QString &program, const std::function<QStringList(int run)> &arguments,
                                   int firstRun, int runs, const QByteArray &marker,
                                   const std::function<QStringList(const ZTestChild &, const QString &where)> &check,
                                   int *markers)
{
    QStringList faults;
    for (int run = firstRun; run < firstRun + runs && faults.isEmpty(); ++run) {
        const QString where = QStringLiteral("run %1: ").arg(run);
        ZTestChild child(program, arguments(run));
        if (!child.isStarted())
            return {where + "cannot start the child"};
        // Run 7 waits for 7 % 4 = 3 markers, then sleeps 217 % 50 = 17 ms before the kill.
        const bool ready = child.waitFor("ready\n") && child.waitFor(marker, run % 4);
        if (ready)
            std::this_thread::sleep_for(std::chrono::milliseconds((run * 31) % 50));
        // The kill comes first in the condition, so a child that never got ready is reaped too and
        // its whole output is in the message.
        if (!child.kill() || !ready)
            return {where + "the child did not run: " + QString::fromUtf8(child.output())};
        if (markers)
            *markers += int(child.output().count(marker));
        faults << check(child, where);
    }
    return faults;
}

ZKillSeries zKillSeriesAtOnce(int places, int runs,
                              const std::function<QStringList(int place, int firstRun, int runs, int *markers)> &share)
{
    ZKillSeries series;
    if (places <= 0)
        return series;
    // Both vectors get their full size before a thread starts, and each thread writes only its own
    // slots, so no lock is needed.
    series.faults.resize(size_t(places));
    std::vector<int> markers(size_t(places), 0);
    std::vector<std::thread> threads;
    // Whole division: 200 runs in 4 places give 50 each, starting at runs 0, 50, 100 and 150. A
    // remainder is not run.
    const int each = runs / places;
    for (int place = 0; place < places; ++place)
        threads.emplace_back([&, place] {
            series.faults[size_t(place)] = share(place, place * each, each, &markers[size_t(place)]);
        });
    for (auto &thread : threads)
        thread.join();
    for (int count : markers)
        series.markers += count;
    return series;
}

void zExpectChildDone(const QString &program, const QStringList &arguments)
{
    ZTestChild child(program, arguments);
    ASSERT_TRUE(child.isStarted()) << qPrintable(program);
    child.wait();
    const QList<QByteArray> lines = child.lines();
    // GTEST_SKIP marks the test as skipped but returns only from this function, so the caller
    // carries on after it.
    if (!lines.isEmpty() && lines.first().startsWith("skip "))
        GTEST_SKIP() << lines.first().mid(5).constData();
    EXPECT_EQ(lines, QList<QByteArray>{"done"});
}
