#pragma once
// The text content of an outgoing part from the composer's text: the
// signature added unless the text holds it at a line start, the charset
// (given, or the first that holds the text), and the line breaking of the
// compose settings (format=flowed, wrapping at the wrapping column, or only
// where an encoded line would pass 989 bytes); and, when the text holds
// attachments, a multipart of text parts and attachment parts in the order
// of the text.
//
// Charset: an empty one stands for the first sending charset that holds the
// text (automaticMimeCharset).
//
// A charset that cannot hold the text raises ZCharsetNotFoundException
// before the part changes. Any thread, for a part and a document of one
// owner.

#include <QList>
#include <QString>
#include <memory>

#include "Ostrel/messagetext/text/ZComposeTextSettings.h"

class QTextDocument;
class ZFileWrapper;
class ZPart;

namespace ostrel {

// The longest encoded line of text sent without wrapping: the line limit
// of RFC 5322 (998) less 9 bytes.
inline constexpr qint64 maxUnwrappedEncodedLineBytes = 989;

// The compose settings text parts read.
using ZTextPartSettings = ZComposeTextSettings;

// The charset an empty choice stands for: the first used entry of the
// sending encodings (the shared encoding manager) that holds the text. Off
// the main thread (the manager's), or when the manager's file cannot be
// read, the first preferred charset of the charset table that holds it,
// which the manager keeps in its order. Raises ZCharsetNotFoundException
// when no charset holds the text.
QString automaticMimeCharset(const QString &text);

// The text with the signature: the signature alone for a null text; the
// text, "\n" and the signature unless the text holds the signature at its
// start or right after a line end; the text itself for an empty signature.
QString textWithSignature(const QString &text, const QString &signature);

// Sets text/plain content from the document's text (attachment characters
// left out), with the signature (may be null), in the charset (may be
// empty), wrapped when wraps is true.
void setTextFromAttributedString(const std::shared_ptr<ZPart> &part, const QTextDocument *document,
                                 const QString &signature, const QString &charset, bool wraps,
                                 const ZTextPartSettings &settings);
// The same from plain text.
void setTextFromString(const std::shared_ptr<ZPart> &part, const QString &text, const QString &signature,
                       const QString &charset, bool wraps, const ZTextPartSettings &settings);

// Sets text/plain content when the document holds no attachment and the
// list is empty; otherwise a multipart of the text between attachments as
// text parts (the last with the signature), each attachment's wrapper as a
// part, then one part per wrapper of the list. Nothing changes when text,
// signature and list are all empty, or when no part results.
void setContentFromAttributedString(const std::shared_ptr<ZPart> &part, const QTextDocument *document,
                                    const QString &signature,
                                    const QList<std::shared_ptr<ZFileWrapper>> &attachments,
                                    const QString &charset, bool wraps, const ZTextPartSettings &settings);

} // namespace ostrel
