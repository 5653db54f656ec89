#pragma once
// ZProcessRunner: runs one outside program to its end, the way the program
// runs every helper it does not own (junk classifiers, user scripts): no
// shell (the program and its arguments go to exec as they are), the input
// bytes on standard input, standard output and standard error kept apart and
// each cut at a cap (what passes the cap is read and dropped, so a chatty
// program never blocks on a full pipe), and a time limit after which the
// program and every process it started in its process group are killed.
//
// The child leads a process group of its own, so the kill at the time limit
// reaches its children too. run() blocks the calling thread and does not
// serve any event loop, so it may be called on a job thread or on the main
// thread without re-entering the caller. Any thread; no shared state.

#include <QByteArray>
#include <QString>
#include <QStringList>

struct ZProcessRequest {
    static constexpr qint64 defaultOutputCapBytes = 64 * 1024;
    static constexpr int defaultTimeLimitMs = 60 * 1000;

    // An absolute path: the runner never searches PATH itself.
    QString program;
    QStringList arguments;
    // Written whole to standard input, which is then closed (empty: closed
    // at once).
    QByteArray input;
    qint64 outputCapBytes = defaultOutputCapBytes; // each of output and errors
    int timeLimitMs = defaultTimeLimitMs;
};

struct ZProcessResult {
    enum class Outcome {
        Exited,        // ended normally: exitCode holds its status
        FailedToStart, // never ran: errorText says why
        Crashed,       // ended by a signal it did not get from us
        TimedOut,      // killed at the time limit
    };
    Outcome outcome = Outcome::FailedToStart;
    int exitCode = -1;
    QByteArray output; // standard output, at most the cap
    QByteArray errors; // standard error, at most the cap
    bool outputCut = false;
    bool errorsCut = false;
    QString errorText;

    bool exitedWith(int code) const { return outcome == Outcome::Exited && exitCode == code; }
};

class ZProcessRunner {
public:
    static ZProcessResult run(const ZProcessRequest &request);
};
