#pragma once
// The plain text of an HTML document, for readers that have no HTML engine:
// tags, comments, scripts and style sheets dropped, block elements and line
// breaks turned into line breaks, character references decoded, runs of
// white space collapsed outside <pre>. Nothing the document refers to is
// ever loaded. Linear in the length of the document, whatever its shape.
// Pure function; any thread.

#include <QByteArray>
#include <QString>

namespace zm {

// The bytes are read in the charset given, else the one a byte-order mark or
// the document's own "charset=" (in its first bytes) names, else UTF-8 when
// they are valid UTF-8, else by the rules for text without a charset. Empty
// text for null or empty bytes.
QString plainTextFromHTML(const QByteArray &html, const QString &mimeCharset = QString());

} // namespace zm
