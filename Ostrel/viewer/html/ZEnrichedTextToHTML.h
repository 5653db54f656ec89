#pragma once
// text/enriched (RFC 1896) and text/richtext as a complete HTML 4.01 page
// with CSS styles, for the message view and for saving such a part as a
// page. Malformed input ends the conversion early and the page is closed
// with what was made so far; unbalanced commands give unbalanced tags.
// Linear in the text; any thread.

#include <QByteArray>
#include <QString>

namespace ostrel {

// The page encoded in the charset (lossily); a null or unknown charset gives
// UTF-8, named "utf-8" in the page. Null for a null text, empty bytes for an
// empty one.
QByteArray ZEnrichedTextToHTML(const QString &text, const QString &charset = QString());

} // namespace ostrel
