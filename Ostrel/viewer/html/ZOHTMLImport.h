#pragma once
// HTML turned into text without a web engine. The import never loads what a
// document refers to by itself: the plain-text form refuses every resource,
// and the view's form asks the document's parent (the text view, which
// allows only what its message may show). Length-bounded by the input.

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace ostrel {

// The HTML as text: the charset given, else the one the document declares,
// else UTF-8 when the bytes are valid UTF-8, else Latin-1.
QString decodedHTML(const QByteArray &html, const QString &charset);
// CSS pixel font sizes as points (3 px = 2.25 pt), so that they follow the
// view's zoom as point sizes do.
QString htmlWithPointFontSizes(const QString &html);
// The plain text of the document; any thread; loads nothing.
QString plainTextOfHTML(const QByteArray &html, const QString &charset);
// Replaces the document's contents by the HTML (pixel font sizes made
// points). Resources are asked of the document's parent. Main thread.
void importHTMLIntoDocument(QTextDocument *document, const QByteArray &html, const QString &charset);

} // namespace ostrel
