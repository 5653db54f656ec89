#pragma once
// ZScriptMenuCommand: one script file of the Scripts menu. The kind of
// command a file becomes is chosen by its file type (the extension; for a
// file without one, "executable" when its owner may run it) through a
// registry of kinds, so a further kind of script is added by registering it.
// The executable-script kind (ZExecutableScriptMenuCommand) is registered
// from the start.
//
// Commands run asynchronously: execute() starts the script and returns; the
// completion is called on the main thread when it has ended, with an empty
// error text on success. Main thread only.

#include <QMetaType>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class ZScriptMenuCommand {
public:
    using Maker = std::function<std::shared_ptr<ZScriptMenuCommand>(const QString &path)>;
    struct Kind {
        QString name; // tells kinds apart in the registry
        QStringList fileTypes;
        Maker make;
    };
    // The type of a file without extension that its owner may execute.
    static const QString executableFileType;

    // Appends the kind unless one of its name is there already; a kind
    // without name or maker throws std::invalid_argument.
    static void registerKind(const Kind &kind);
    static void unregisterKind(const QString &name);
    // The first registered kind whose types hold the type exactly; null
    // when none does.
    static const Kind *kindForFileType(const QString &type);
    // The file's type: its extension, else executableFileType when it is a
    // regular file its owner may execute, else null (logged when the file's
    // attributes cannot be read).
    static QString fileTypeOfPath(const QString &path);
    // The command for a file, or null when no kind takes its type.
    static std::shared_ptr<ZScriptMenuCommand> commandWithPath(const QString &path);

    explicit ZScriptMenuCommand(const QString &path) : m_path(path) {}
    virtual ~ZScriptMenuCommand() = default;

    QString path() const { return m_path; }
    // The title given to it; the file name without its extension when unset.
    QString name() const;
    void setName(const QString &name) { m_name = name; }

    bool operator==(const ZScriptMenuCommand &other) const { return m_path == other.m_path; }

    using Completion = std::function<void(const QString &errorText)>;
    virtual void execute(Completion done) = 0;

private:
    QString m_path;
    QString m_name;
};

Q_DECLARE_METATYPE(std::shared_ptr<ZScriptMenuCommand>)
