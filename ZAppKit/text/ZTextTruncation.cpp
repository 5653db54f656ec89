/*
 * Shortens a document to its first line and to a given width, ending it with an ellipsis where one
 * fits. Measuring is done on a clone and only the final cut touches the caller's document. The
 * result tells whether that document was changed.
 */
#include "ZAppKit/text/ZTextTruncation.h"

#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZBasic/text/ZStringExtensions.h"

#include <QAbstractTextDocumentLayout>
#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <memory>

namespace {

// The width of the ellipsis in the font of the character at the position.
qreal ellipsisWidth(const QTextDocument *document, qint64 position)
{
    QTextCursor cursor(const_cast<QTextDocument *>(document));
    // A cursor reports the format of the character before it, hence the step to position + 1.
    cursor.setPosition(int(position + 1));
    const QFont font = cursor.charFormat().font().resolve(document->defaultFont());
    return QFontMetricsF(font).horizontalAdvance(zb::ellipsisString());
}

} // namespace

namespace zak {

bool truncateToWidth(QTextDocument *document, qreal width)
{
    const qint64 length = documentLength(document);
    if (length == 0)
        return false;
    const QString text = documentText(document);
    qint64 lineEnd = 0;
    while (lineEnd < length && text[lineEnd] != QChar::LineSeparator && text[lineEnd] != QChar::ParagraphSeparator)
        ++lineEnd;

    // The first line laid out alone, unwrapped and without margins, in a copy
    // so that the caller's layout settings stay as they are.
    const std::unique_ptr<QTextDocument> copy(document->clone());
    copy->setDocumentMargin(0);
    QTextOption option = copy->defaultTextOption();
    option.setWrapMode(QTextOption::NoWrap);
    copy->setDefaultTextOption(option);
    QTextBlock first = copy->firstBlock();
    QTextBlockFormat plain;
    plain.setIndent(0);
    plain.setTextIndent(0);
    plain.setLeftMargin(0);
    QTextCursor(first).mergeBlockFormat(plain);
    first = copy->firstBlock();
    // Asking for the block's rectangle makes the layout compute its lines; before that, the line
    // count can be 0.
    copy->documentLayout()->blockBoundingRect(first);
    const QTextLine line = first.layout()->lineCount() > 0 ? first.layout()->lineAt(0) : QTextLine();
    if (!line.isValid())
        return false;
    const qreal used = line.naturalTextWidth();
    // A first line that fits still needs an ellipsis if more text follows it.
    if (used <= width && lineEnd >= length)
        return false;

    const qreal ellipsis = ellipsisWidth(copy.get(), lineEnd > 0 ? lineEnd - 1 : 0);
    qint64 kept = lineEnd;
    bool withEllipsis = true;
    if (used + ellipsis > width) {
        // Gives the character under that x, so the ones before it fit. With characters 10 wide,
        // width 55 and an ellipsis of 12, x is 43 and 4 characters stay, 52 wide in all.
        kept = line.xToCursor(width - ellipsis, QTextLine::CursorOnCharacter);
        // Not even one character fits beside the ellipsis, so it is given up and the full width
        // goes to the text.
        if (kept <= 0) {
            withEllipsis = false;
            kept = line.xToCursor(width, QTextLine::CursorOnCharacter);
        }
        kept = std::max<qint64>(0, std::min(kept, lineEnd));
        // Not even one character fits alone, so the document is emptied.
        if (kept == 0 && !withEllipsis) {
            QTextCursor all(document);
            all.select(QTextCursor::Document);
            all.removeSelectedText();
            return true;
        }
    }
    if (kept >= length)
        return false;
    // The clone has the same text and its first block starts at 0, so the position measured there
    // holds in the caller's document.
    QTextCursor rest(document);
    rest.setPosition(int(kept));
    rest.movePosition(QTextCursor::End, QTextCursor::KeepAnchor);
    rest.removeSelectedText();
    if (withEllipsis)
        rest.insertText(zb::ellipsisString());
    return true;
}

} // namespace zak
