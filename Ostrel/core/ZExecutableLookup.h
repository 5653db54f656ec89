#pragma once
// Finding a helper program the program runs (junk classifiers, the spam
// daemon, user scripts) without trusting a path it is handed. A configured
// path must be absolute and name a regular file (after symbolic links) that
// this process may execute and that only its owner may change; anything
// else is refused with the reason, never searched or repaired. Without a
// configured path the usual name is looked up in the absolute folders of
// PATH, in order (empty and relative entries are skipped: they would make
// the answer depend on the working folder). Any thread; no state.

#include <QString>

namespace ostrel {

struct ZExecutableChoice {
    QString path;   // absolute; null when none was found or it was refused
    QString reason; // why not, when path is null
};

// configured: the setting (empty for none); name: the program's usual name.
ZExecutableChoice findExecutable(const QString &configured, const QString &name);
// The check a configured path gets; null when it may be run, else the
// reason.
QString unsafeExecutableReason(const QString &path);

} // namespace ostrel
