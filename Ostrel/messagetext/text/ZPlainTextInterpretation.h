#pragma once
// Reading received text/plain bodies: format=flowed lines joined into
// paragraphs (RFC 3676: stuffed spaces, soft breaks, DelSp, the "-- "
// signature separator), quote marks stripped, and each quoted paragraph
// marked with its depth. Pure functions; any thread (the document form
// belongs to its caller's thread).

#include <QString>
#include <QVariantMap>
#include <memory>

#include "Ostrel/messagetext/text/ZQuoteRuns.h"

class QTextDocument;

namespace ostrel {

// The parameters keys: "Format" (equal to "flowed" without regard to case
// means format=flowed), "DelSp" ("yes", any case, deletes the space before a
// soft break; flowed text only) and "QuoteMarks" (a QString whose every
// character, or a ZCharacterSet, adds quote marks to ">"; text that is not
// flowed only; a value of another type is ignored).
extern const QString ZPlainTextFormatKey;    // "Format"
extern const QString ZPlainTextDelSpKey;     // "DelSp"
extern const QString ZPlainTextQuoteMarksKey; // "QuoteMarks"

// The interpreted text. Each quoted paragraph's run covers its text and the
// "\n" after it (a paragraph still open at the end, its text only). The
// result ends with a line end only when the input did. Linear in the input.
ZQuotedText interpretPlainText(const QString &text, const QVariantMap &parameters);

// The same as a new document with ZQuoteAttribute set; null for a null text,
// an empty document for an empty one.
std::unique_ptr<QTextDocument> attributedStringByInterpretingPlainText(
    const QString &text, const QVariantMap &parameters);

} // namespace ostrel
