#pragma once
// ZRTFWriter: rich text as RTF, for the clipboard and for saving. Keeps what
// other programs read back of a message: the text, its fonts, sizes, bold,
// italic, underline, strike-through, text colours, paragraph alignment and
// links (as HYPERLINK fields). Attachments have no place in RTF and are left
// out. Every character outside ASCII is written as a \u escape, so the
// output is plain ASCII whatever the text.

#include "Platform/core/ZRange.h"

#include <QByteArray>

class QTextDocument;

class ZRTFWriter {
public:
    // The range of the document (in its characters, as QTextCursor counts
    // them), clamped to the document; an empty range gives an empty RTF
    // document.
    static QByteArray RTFFromRange(const QTextDocument &document, ZRange range);
    static QByteArray RTFFromDocument(const QTextDocument &document);
};
