#pragma once
// Saving a message's attachments into a folder the user chose, for a rule
// that runs on mail from anyone. The names come from the mail, so only
// their last path component, made safe, is used, and every file is made
// inside the folder as opened once by its real path (links resolved), with
// exclusive creation that never follows a link put at the name, mode 0600.
// A taken name is numbered before the extension ("a 2.txt"). At most
// ZRuleActionPerformer's 100 files and 100 MB of one message are saved;
// what is left over is logged. Folder attachments are skipped (logged).
// Failures are logged, never raised.

#include <QString>

class ZMessage;

namespace ostrel::actions {

// The number of files written.
qint64 saveAttachments(ZMessage &message, const QString &directory, const QString &logName);

} // namespace ostrel::actions
