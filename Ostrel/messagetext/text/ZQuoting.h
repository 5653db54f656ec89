#pragma once
// Quoting shown message text: the plain text of a reply (one ">" per level,
// lines rewrapped for the outgoing format), the rich text of an inline
// forward (quoted paragraphs rewrapped at 78 columns and prefixed), and the
// viewer's display of quoted text (one prefix per quoted block, a hanging
// indent, colours by depth). Prefixes inserted for display carry
// ZQuotePrefixAttributeName and never reach a quote.
//
// The line work runs on ZQuotedText; the document forms read and change
// QTextDocuments and belong to their caller's thread (the main thread for
// documents shown in views).

#include <QColor>
#include <QString>
#include <QTextCharFormat>
#include <functional>
#include <memory>

#include "Ostrel/messagetext/text/ZComposeTextSettings.h"
#include "Ostrel/messagetext/text/ZQuoteRuns.h"

class QTextDocument;

namespace ostrel {

// The composer settings quoting reads (the message format is not).
using ZQuotingSettings = ZComposeTextSettings;

// Formats of the outgoing text: 1 format=flowed, anything else fixed lines.
inline constexpr qint64 ZQuoteFormatFlowed = 1;
// The wrapping column of flowed replies and of forwarded quotes.
inline constexpr qint64 flowedQuoteWrappingColumns = 72;

// The line with one space in front when it begins with " ", "From " or ">";
// else the line itself.
QString stringByStuffingSpace(const QString &line);

// The text quoted for a reply: each run's depth raised by increase (the
// composer passes 1), prefixed with that many ">" and a space (">" alone
// before a line that already begins with ">"), lines too wide for the format
// wrapped (flowed: at 72 with soft-break spaces, limit 78; fixed: at the
// wrapping column, limit the larger of 78 and it). "\n" line ends; no final
// line end.
QString quotedStringUsingFormat(const ZQuotedText &text, qint64 format, qint64 increase,
                                const ZQuotingSettings &settings);
// The same for a document: attachments and display prefixes left out,
// settings from the shared ZComposeProperty. Empty for a null document.
QString quotedStringUsingFormat(const QTextDocument *document, qint64 format, qint64 increase = 0);

// A new document: the receiver with its quoted runs rewrapped at 78
// columns less the prefix and prefixed on every line, the depth attribute
// removed from them, display prefixes deleted; unquoted text and
// attachments stay. A line holding an attachment is prefixed, not wrapped.
// Null for a null document.
std::unique_ptr<QTextDocument> quotedAttributedStringForForward(const QTextDocument *document,
                                                                const ZQuotingSettings &settings);
std::unique_ptr<QTextDocument> quotedAttributedStringForForward(const QTextDocument *document);

// What the viewer's quote display needs of its settings.
struct ZQuoteDisplayStyle {
    // The plain-text display attributes the prefixes are written in.
    QTextCharFormat plainTextAttributes;
    bool usesColorQuotedText = false;
    // Text in this colour takes the colour of its depth.
    QColor foregroundColor;
    std::function<QColor(qint64 depth)> colorForQuotedDepth;

    // From the shared viewer settings, with the viewer's attributes.
    static ZQuoteDisplayStyle fromViewerProperty(const QTextCharFormat &plainTextAttributes);
};

// Prefixes, colours and indents the quoted runs inside the range, in place,
// in one edit block: each run of depth 1 and up gets ">" times the depth
// and a space at its start (marked ZQuotePrefixAttributeName), its first
// block a hanging indent of the prefix's width and its other blocks that
// indent throughout. Nothing for an empty range or a null document; a range
// beyond the text raises NSRangeException.
void prepareQuoteForDisplayWithRange(QTextDocument *document, ZRange range,
                                     const ZQuoteDisplayStyle &style);

// Inside the range, every run whose property equals value (both absent count
// as equal) gets newValue, or loses the property when newValue is invalid.
void replaceAttribute(QTextDocument *document, int property, const QVariant &value,
                      const QVariant &newValue, ZRange range);

// The paragraph style of plain text: no tab stops, a default tab interval of
// tabWidth spaces of the font (0 when tabWidth is 0) and a line spacing of
// the font's point size times the multiple.
struct ZPlainTextParagraphStyle {
    QTextBlockFormat blockFormat;
    qreal tabInterval = 0;
};
ZPlainTextParagraphStyle defaultParagraphStyleWithTabIntervalForFont(const QFont &font,
                                                                     qreal lineSpacingMultiple,
                                                                     quint64 tabWidth);

} // namespace ostrel
