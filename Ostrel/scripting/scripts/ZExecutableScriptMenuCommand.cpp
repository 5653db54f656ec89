#include "Ostrel/scripting/scripts/ZExecutableScriptMenuCommand.h"

#include "Ostrel/core/ZExecutableLookup.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

ZScriptMenuCommand::Kind ZExecutableScriptMenuCommand::kind()
{
    return {QStringLiteral("ZExecutableScriptMenuCommand"),
            {QStringLiteral("sh"), QStringLiteral("py"), QStringLiteral("pl"), QStringLiteral("rb"),
             executableFileType},
            [](const QString &path) { return std::make_shared<ZExecutableScriptMenuCommand>(path); }};
}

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
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0)
        return QStringLiteral("The script '%1' cannot be read: %2").arg(path, QString::fromLocal8Bit(strerror(errno)));
    if (!S_ISREG(status.st_mode))
        return QStringLiteral("The script '%1' is not a regular file.").arg(path);
    if (status.st_uid != ::getuid())
        return QStringLiteral("The script '%1' belongs to another user.").arg(path);
    if (status.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("The script '%1' may be changed by other users.").arg(path);
    return QString();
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

    auto *process = new QProcess;
    process->setProgram(program);
    process->setArguments(arguments);
    process->setWorkingDirectory(QFileInfo(path()).absolutePath());
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(QProcess::nullDevice());
    auto errors = std::make_shared<QByteArray>();
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
        // Read everything so the script never blocks on a full pipe; keep
        // only the start.
        const QByteArray chunk = process->readAllStandardError();
        if (errors->size() < errorCapBytes)
            errors->append(chunk.left(errorCapBytes - errors->size()));
    });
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
        if (error == QProcess::FailedToStart)
            finish(QStringLiteral("The script could not start: %1").arg(process->errorString()));
    });
    process->start();
}
