#pragma once
// The "cid:" references of an HTML related part: found in one pass over the
// bytes and rewritten in one more, so that many images do not mean many
// scans of a large text. The bytes stay as the part holds them: references
// are ASCII whatever the charset. A reference is "cid:" in any case up to a
// quote, a blank or a bracket. Length-bounded by the input; any thread.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>

namespace ostrel {

// The IDs referenced, in lower case (as Latin-1), each once.
QSet<QString> ZOReferencedContentIDs(const QByteArray &html);
// Every reference, in any case, to an ID of the map (keys in lower case)
// replaced by its value; the other bytes as they are.
QByteArray ZOHTMLWithContentIDsReplaced(const QByteArray &html, const QHash<QString, QByteArray> &urls);

} // namespace ostrel
