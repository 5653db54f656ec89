#pragma once
// ZTestChild: another process a test starts and talks to through pipes.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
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
