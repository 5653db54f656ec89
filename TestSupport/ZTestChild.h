#pragma once
// ZTestChild: another process a test starts and talks to through pipes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>
#include <sys/types.h>

// Another process a test starts (a helper program of its own), with its
// standard input and output on pipes; its errors go to the test's. The
// destructor kills it if it still runs. One thread at a time.
class ZTestChild {
public:
    // Starts program with the arguments (no shell, no PATH lookup).
    ZTestChild(const QString &program, const QStringList &arguments);
    ~ZTestChild();
    ZTestChild(const ZTestChild &) = delete;
    ZTestChild &operator=(const ZTestChild &) = delete;

    bool isStarted() const { return m_pid > 0; }
    // Reads until the output holds text count times; false when the child
    // ends or 30 seconds pass first.
    bool waitFor(const QByteArray &text, int count = 1);
    // Ends its standard input.
    void closeInput();
    // SIGKILL; then reaps it. Answers whether the signal ended it.
    bool kill();
    // Reaps it (reading its output to the end); answers the wait status.
    int wait();
    // Everything it wrote so far.
    const QByteArray &output() const { return m_output; }
    QList<QByteArray> lines() const;

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    QByteArray m_output;
};

// Runs program to its end and expects "done" as its only line; a first line
// "skip <why>" (a child that cannot set up what it needs) skips the calling
// test instead.
void zExpectChildDone(const QString &program, const QStringList &arguments);

// Crash tests: runs children of program one after the other (runs firstRun
// to firstRun + runs - 1, the run's number among its arguments), killing
// each with SIGKILL once it wrote "ready" and then `marker` (run % 4) times,
// (run * 31) % 50 ms later: a different moment of its cycle each time,
// however fast it runs. After each kill check(child, "run N: ") answers the
// faults it finds; the first run with a fault ends the series. *markers
// (when given) counts the markers the children wrote.
QStringList zKillChildrenAtMoments(const QString &program, const std::function<QStringList(int run)> &arguments,
                                   int firstRun, int runs, const QByteArray &marker,
                                   const std::function<QStringList(const ZTestChild &, const QString &where)> &check,
                                   int *markers = nullptr);
// Crash tests in `places` places side by side (folders, say), each on a
// thread of its own, the runs shared out between them: share(place,
// firstRun, runs, &markers) runs its share (zKillChildrenAtMoments) and
// answers its faults. Answers every place's faults and all the markers.
struct ZKillSeries {
    std::vector<QStringList> faults;
    int markers = 0;
};
ZKillSeries zKillSeriesAtOnce(int places, int runs,
                              const std::function<QStringList(int place, int firstRun, int runs, int *markers)> &share);
