#pragma once
// ZExecutableScriptMenuCommand: a shell, Python, Perl or Ruby script (by its
// extension, run by the interpreter found in PATH) or a file without
// extension that its owner may execute (run itself). No shell reads a
// command line: the program and the script's path go to exec as they are.
// The script runs in its own folder with nothing on standard input and its
// output dropped; it does not block the interface.
//
// A file that is not this user's, or that its group or others may write, is
// refused before it runs. A script that cannot start, ends with a status
// other than 0 or crashes fails with the first 4 KiB of its standard error
// (or a sentence saying what happened when it wrote nothing).

#include "Ostrel/scripting/scripts/ZScriptMenuCommand.h"

class ZExecutableScriptMenuCommand : public ZScriptMenuCommand {
public:
    static constexpr qsizetype errorCapBytes = 4096;

    using ZScriptMenuCommand::ZScriptMenuCommand;
    static Kind kind();
    // The interpreter's name for a file type; null for a file run itself.
    static QString interpreterForFileType(const QString &type);
    // Why the file may not run; null when it may.
    static QString unsafeScriptReason(const QString &path);

    void execute(Completion done) override;
};
