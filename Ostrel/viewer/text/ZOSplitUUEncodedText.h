#pragma once
// Old-style (non-MIME) message text split into its text runs and the files
// uuencoded in it. A block runs from a line beginning "begin " to a line
// beginning "end"; a block that does not decode or is never closed stays
// text. Any thread.

#include <QList>
#include <QString>
#include <memory>
#include <optional>
#include <variant>

class ZFileWrapper;

namespace ostrel {

// A run of text or a decoded file (a regular-file wrapper named after the
// begin line, "/" made ":", "Untitled" without a name).
using ZOTextRun = std::variant<QString, std::shared_ptr<ZFileWrapper>>;

// The runs in text order; nullopt for a null text, the text itself for an
// empty one.
std::optional<QList<ZOTextRun>> ZOSplitUUEncodedText(const QString &text);

} // namespace ostrel
