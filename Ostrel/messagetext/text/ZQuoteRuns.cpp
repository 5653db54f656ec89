/*
 * Moves quote depths between plain text with runs and a QTextDocument with a character property.
 * One direction inserts the text and then marks each run; the other walks the fragments and block
 * breaks in order and builds the runs again through appendQuotedSegment. Both count a block break
 * as one character.
 */
#include "Ostrel/messagetext/text/ZQuoteRuns.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace ostrel {

namespace {

// Appends text and extends the last run when it has the same depth and ends just where this text
// starts. At depth 0 the text is added without a run, and the gap in positions keeps a later run
// of the same depth separate.
void appendQuotedSegment(ZQuotedText &out, QStringView text, qint64 depth)
{
    if (text.isEmpty())
        return;
    const qint64 start = out.text.size();
    out.text += text;
    if (depth == 0)
        return;
    if (!out.quotes.isEmpty()) {
        ZQuoteRun &last = out.quotes.last();
        if (last.depth == depth && last.range.location + last.range.length == start) {
            last.range.length += text.size();
            return;
        }
    }
    out.quotes.append({ZRange(start, text.size()), depth});
}

qint64 quoteDepthOfFormat(const QTextCharFormat &format)
{
    return format.hasProperty(ZQuoteAttribute) ? format.property(ZQuoteAttribute).toLongLong() : 0;
}

} // namespace

std::unique_ptr<QTextDocument> documentWithQuotedText(const ZQuotedText &quoted)
{
    auto document = std::make_unique<QTextDocument>();
    // Keeps the building of the document out of its undo history, so the user cannot undo back to
    // an empty text.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document.get());
    cursor.insertText(quoted.text);
    for (const ZQuoteRun &run : quoted.quotes) {
        cursor.setPosition(int(run.range.location));
        cursor.setPosition(int(run.range.location + run.range.length), QTextCursor::KeepAnchor);
        QTextCharFormat format;
        format.setProperty(ZQuoteAttribute, run.depth);
        // The selection may include block breaks, whose format is then what quotedTextOfDocument
        // reads back from the next block.
        cursor.mergeCharFormat(format);
    }
    document->setUndoRedoEnabled(true);
    return document;
}

ZQuotedText quotedTextOfDocument(const QTextDocument *document)
{
    ZQuotedText out;
    if (!document)
        return out;
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            if (format.hasProperty(ZQuotePrefixAttributeName))
                continue;
            QString text = fragment.text();
            // Only fragments that carry an object lose U+FFFC; the same character typed as plain
            // text stays.
            if (format.objectType() != QTextFormat::NoObject)
                text.remove(QChar::ObjectReplacementCharacter);
            appendQuotedSegment(out, text, quoteDepthOfFormat(format));
        }
        // A block break carries the format the next block starts with.
        const QTextBlock next = block.next();
        if (next.isValid()) {
            const QTextCharFormat format = next.charFormat();
            if (!format.hasProperty(ZQuotePrefixAttributeName))
                appendQuotedSegment(out, u"\n", quoteDepthOfFormat(format));
        }
    }
    return out;
}

} // namespace ostrel
