/*
 * Runs a script file as a child process and reports its end through a completion. The type of the
 * file decides between an interpreter with the path as its argument and the file as its own
 * program. Standard error is gathered in a buffer shared by the process's signal handlers, and one
 * closure turns the outcome into the completion's text.
 */
#include "Ostrel/scripting/scripts/ZExecutableScriptMenuCommand.h"

#include "Ostrel/core/ZExecutableLookup.h"
#include "Ostrel/core/ZUserProgramCheck.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

ZScriptMenuCommand::Kind ZExecutableScriptMenuCommand::kind()
{
    return {QStringLiteral("ZExecutableScriptMenuCommand"),
            {QStringLiteral("sh"), QStringLiteral("py"), QStringLiteral("pl"), QStringLiteral("rb"),
             executableFileType},
            [](const QString &path) { return std::make_shared<ZExecutableScriptMenuCommand>(path); }};
}

// Each extension listed in kind() needs a branch here: a type without one gives null, and
// execute() then starts the file itself. The comparison is exact, so "PY" is not "py".
QString ZExecutableScriptMenuCommand::interpreterForFileType(const QString &type)
{
    if (type == QLatin1String("sh"))
        return QStringLiteral("sh");
    if (type == QLatin1String("py"))
        return QStringLiteral("python3");
    if (type == QLatin1String("pl"))
        return QStringLiteral("perl");
    if (type == QLatin1String("rb"))
        return QStringLiteral("ruby");
    return QString();
}

QString ZExecutableScriptMenuCommand::unsafeScriptReason(const QString &path)
{
    return ostrel::unsafeUserProgramReason(path);
}

void ZExecutableScriptMenuCommand::execute(Completion done)
{
    if (const QString reason = unsafeScriptReason(path()); !reason.isNull()) {
        done(reason);
        return;
    }
    const QString type = fileTypeOfPath(path());
    QString program = path();
    QStringList arguments;
    if (const QString interpreter = interpreterForFileType(type); !interpreter.isNull()) {
        const ostrel::ZExecutableChoice choice = ostrel::findExecutable(QString(), interpreter);
        if (choice.path.isNull()) {
            done(QStringLiteral("The script '%1' needs %2: %3").arg(path(), interpreter, choice.reason));
            return;
        }
        program = choice.path;
        arguments << path();
    }

    // The handlers capture the process, the buffer and the completion but not this command, so the
    // command may go away while the script runs.
    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(QFileInfo(path()).absolutePath());
    // A script that reads its input gets end of file at once instead of waiting.
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto errors = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
        // Read everything so the script never blocks on a full pipe; keep
        // only the start.
        const QByteArray chunk = process->readAllStandardError();
        // With 4000 bytes kept and 500 arriving, only the first 96 are added; later chunks are
        // read and dropped.
        if (errors->size() < errorCapBytes)
            errors->append(chunk.left(errorCapBytes - errors->size()));
    });
    // What the script wrote wins over the general sentence, but only on failure; on success its
    // standard error is ignored and the text is null. deleteLater is needed because this runs
    // inside one of the process's own signals.
    auto finish = [process, errors, done](const QString &failure) {
        process->deleteLater();
        if (failure.isNull() || !errors->isEmpty())
            done(failure.isNull() ? QString() : QString::fromUtf8(*errors));
        else
            done(failure);
    };
    QObject::connect(process, &QProcess::finished, process, [process, errors, finish](int code, QProcess::ExitStatus status) {
        errors->append(process->readAllStandardError().left(qMax<qsizetype>(0, errorCapBytes - errors->size())));
        if (status == QProcess::CrashExit)
            finish(QStringLiteral("The script crashed."));
        else if (code != 0)
            finish(QStringLiteral("The script ended with status %1.").arg(code));
        else
            finish(QString());
    });
    QObject::connect(process, &QProcess::errorOccurred, process, [process, finish](QProcess::ProcessError error) {
        // Only a failed start is handled here, as finished is not emitted then. A crash emits both
        // signals, and handling it here too would complete twice.
        if (error == QProcess::FailedToStart)
            finish(QStringLiteral("The script could not start: %1").arg(process->errorString()));
    });
    // Started after the connections, so that an early failure still reaches its handler.
    process->start();
}
