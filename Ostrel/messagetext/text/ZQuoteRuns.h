#pragma once
// Quote depths of message text. In a QTextDocument the depth is the
// character property ZQuoteAttribute (an integer, 1 and up; absent is 0) and
// the prefixes that only the viewer shows carry ZQuotePrefixAttributeName.
// The line work itself runs on plain QStrings with a list of quote runs, so
// it can be tested without a document; the two functions below move between
// the forms. Positions are document positions (UTF-16 units, a block break
// counting one, written "\n" in the plain form).

#include <QList>
#include <QString>
#include <QTextFormat>
#include <memory>

#include "Platform/core/ZRange.h"

class QTextDocument;

namespace ostrel {

// The quote depth of a run of text, line end included.
inline constexpr int ZQuoteAttribute = QTextFormat::UserProperty + 0x50;
// Marks prefix characters inserted for display; its value is true.
inline constexpr int ZQuotePrefixAttributeName = QTextFormat::UserProperty + 0x51;

// A range of the text at one quote depth.
struct ZQuoteRun {
    ZRange range;
    qint64 depth = 0;
    friend bool operator==(const ZQuoteRun &, const ZQuoteRun &) = default;
};

// Plain text with the runs that carry a depth, in text order, not
// overlapping; text outside every run has depth 0.
struct ZQuotedText {
    QString text;
    QList<ZQuoteRun> quotes;
};

// A new document holding the text (each "\n" a block break) with the depths
// set as ZQuoteAttribute; nothing else is set.
std::unique_ptr<QTextDocument> documentWithQuotedText(const ZQuotedText &quoted);

// What reply quoting reads of a document: its text with every attachment
// character (U+FFFC carrying an object) and every character marked
// ZQuotePrefixAttributeName left out, and the runs of ZQuoteAttribute over
// what is left, merged where neighbours have the same depth. Block breaks
// become "\n". A null document gives an empty text.
ZQuotedText quotedTextOfDocument(const QTextDocument *document);

} // namespace ostrel
