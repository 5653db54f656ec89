/*
 * Chooses the command object for a script file. A path is reduced to a type string, the type is
 * looked up in a process-wide list of kinds, and the maker of the matching kind builds the
 * command. The order of the list decides when two kinds take the same type.
 */
#include "Ostrel/scripting/scripts/ZScriptMenuCommand.h"

#include "Ostrel/scripting/scripts/ZExecutableScriptMenuCommand.h"
#include "Platform/core/ZLog.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <sys/stat.h>

const QString ZScriptMenuCommand::executableFileType = QStringLiteral("executable");

namespace {

// Built on first use with the executable-script kind in front, so that kind wins over later ones
// for the types it takes.
QList<ZScriptMenuCommand::Kind> &scriptCommandKinds()
{
    static QList<ZScriptMenuCommand::Kind> kinds{ZExecutableScriptMenuCommand::kind()};
    return kinds;
}

} // namespace

void ZScriptMenuCommand::registerKind(const Kind &kind)
{
    if (kind.name.isEmpty() || !kind.make)
        throw std::invalid_argument("ZScriptMenuCommand::registerKind: a kind needs a name and a maker");
    // A second kind of the same name is ignored; to replace one, unregister it first.
    QList<Kind> &kinds = scriptCommandKinds();
    for (const Kind &known : std::as_const(kinds))
        if (known.name == kind.name)
            return;
    kinds.append(kind);
}

void ZScriptMenuCommand::unregisterKind(const QString &name)
{
    scriptCommandKinds().removeIf([&name](const Kind &kind) { return kind.name == name; });
}

// The pointer leads into the registry's list, so use it before any kind is added or removed.
const ZScriptMenuCommand::Kind *ZScriptMenuCommand::kindForFileType(const QString &type)
{
    if (type.isEmpty())
        return nullptr;
    for (const Kind &kind : std::as_const(scriptCommandKinds()))
        if (kind.fileTypes.contains(type))
            return &kind;
    return nullptr;
}

QString ZScriptMenuCommand::fileTypeOfPath(const QString &path)
{
    const QFileInfo info(path);
    const QString suffix = info.suffix();
    // "build.sh" gives "sh", while ".profile" has nothing before its dot and goes on to the
    // permission test.
    if (!suffix.isEmpty() && !info.completeBaseName().isEmpty())
        return suffix;
    struct stat status {};
    if (::stat(QFile::encodeName(path).constData(), &status) != 0) {
        ZLog("%@: %@", QStringLiteral("ZScriptMenuCommand::fileTypeOfPath"), QString::fromLocal8Bit(strerror(errno)));
        return QString();
    }
    // stat follows links, so the target's mode counts; the regular-file test keeps out folders,
    // which usually carry the execute bit too.
    if (S_ISREG(status.st_mode) && (status.st_mode & S_IXUSR))
        return executableFileType;
    return QString();
}

std::shared_ptr<ZScriptMenuCommand> ZScriptMenuCommand::commandWithPath(const QString &path)
{
    const Kind *kind = kindForFileType(fileTypeOfPath(path));
    return kind ? kind->make(path) : nullptr;
}

QString ZScriptMenuCommand::name() const
{
    return m_name.isNull() ? QFileInfo(m_path).completeBaseName() : m_name;
}
