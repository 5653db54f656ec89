#pragma once
// The one test a user's own program passes before the program runs it (the
// Scripts menu, the rules' program action): a regular file, this user's,
// that neither its group nor others may change. A program someone else can
// rewrite would run their code as this user, so such a file is refused
// whatever else it is. The file's own path is tested as given, links
// followed.

#include <QString>

namespace ostrel {

// Why the file may not run; null when it may. The text names the file and
// the reason ("The script '%1' may be changed by other users.").
QString unsafeUserProgramReason(const QString &path);

} // namespace ostrel
