#include "Ostrel/core/ZProcessRunner.h"

#include "Platform/core/ZThread.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/types.h>
#include <unistd.h>

namespace {

// How long one blocking wait lasts before the output read so far is moved
// out of the process object and cut at the cap. Bounds what can pile up
// between two cuts to what a program writes in this time.
constexpr int runnerSliceMs = 10;
// A wait for output that comes back sooner than this without data means
// standard output is closed (the blocking read does not wait then).
constexpr qint64 runnerClosedChannelMs = 1;

void appendCapped(QByteArray &kept, bool &cut, const QByteArray &more, qint64 capBytes)
{
    if (more.isEmpty()) return;
    const qint64 room = std::max<qint64>(0, capBytes - kept.size());
    if (more.size() > room) {
        kept.append(more.constData(), room);
        cut = true;
    } else {
        kept.append(more);
    }
}

} // namespace

ZProcessResult ZProcessRunner::run(const ZProcessRequest &request)
{
    ZProcessResult result;
    // QProcess watches its pipes with socket notifiers, which need the
    // thread's event dispatcher to exist; a job thread has none until an
    // event loop is made. The loop is never run: the waits below poll.
    std::optional<QEventLoop> dispatcherAnchor;
    if (!zIsMainThread()) dispatcherAnchor.emplace();

    QProcess process;
    process.setProgram(request.program);
    process.setArguments(request.arguments);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    // A group of its own, so the kill at the time limit reaches whatever
    // the program started.
    process.setChildProcessModifier([] { ::setpgid(0, 0); });

    const QDeadlineTimer deadline(request.timeLimitMs);
    process.start(QIODevice::ReadWrite);
    if (!process.waitForStarted(std::max<qint64>(1, deadline.remainingTime()))) {
        result.outcome = ZProcessResult::Outcome::FailedToStart;
        result.errorText = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
        }
        return result;
    }
    const pid_t group = pid_t(process.processId());
    if (!request.input.isEmpty()) process.write(request.input);
    process.closeWriteChannel();

    auto drain = [&] {
        appendCapped(result.output, result.outputCut, process.readAllStandardOutput(),
                     request.outputCapBytes);
        appendCapped(result.errors, result.errorsCut, process.readAllStandardError(),
                     request.outputCapBytes);
    };

    bool outputOpen = true;
    bool timedOut = false;
    while (process.state() != QProcess::NotRunning) {
        if (deadline.hasExpired()) {
            timedOut = true;
            ::kill(-group, SIGKILL);
            process.kill();
            process.waitForFinished(-1);
            break;
        }
        const int slice = int(std::min<qint64>(runnerSliceMs, deadline.remainingTime()));
        if (outputOpen) {
            QElapsedTimer waited;
            waited.start();
            if (!process.waitForReadyRead(slice) && process.state() != QProcess::NotRunning &&
                waited.elapsed() < runnerClosedChannelMs && slice > 0)
                outputOpen = false;
        } else {
            process.waitForFinished(slice);
        }
        drain();
    }
    drain();

    if (timedOut) {
        result.outcome = ZProcessResult::Outcome::TimedOut;
        result.errorText = QStringLiteral("killed after %1 ms").arg(request.timeLimitMs);
    } else if (process.exitStatus() == QProcess::CrashExit) {
        result.outcome = ZProcessResult::Outcome::Crashed;
        result.errorText = process.errorString();
    } else {
        result.outcome = ZProcessResult::Outcome::Exited;
        result.exitCode = process.exitCode();
    }
    return result;
}
