#pragma once
// Operations on styled text held in a QTextDocument: plain replacement with
// attributes, attachments (object characters U+FFFC with an object format),
// the copy guard of text made from HTML, and font-trait runs. Positions and
// ranges are document positions: UTF-16 units of the text, a block break
// counting as one. Main thread only.

#include "Platform/core/ZRange.h"

#include <QList>
#include <QString>
#include <QTextFormat>

class QTextDocument;

namespace zak {

// The character property that marks text made from an HTML document whose
// tree the viewer keeps; such text is not copied as characters.
inline constexpr int ZHTMLTreeRetainProperty = QTextFormat::UserProperty + 0x48;

// The text of the document with one U+2029 per block break, so that its
// indexes are document positions; empty for a null document.
QString documentText(const QTextDocument *document);
// The number of positions that hold text (the final block break left out).
qint64 documentLength(const QTextDocument *document);

// The one-character text U+FFFC that stands for an attachment.
QString attachmentString();
// Whether U+FFFC occurs in the range. False for an empty document; a range
// beyond the text raises NSRangeException.
bool containsAttachmentsInRange(const QTextDocument *document, ZRange range);
// False when text marked with ZHTMLTreeRetainProperty overlaps the range
// (clipped to the text); true otherwise, also for an empty range.
bool canCopyCharactersInRange(const QTextDocument *document, ZRange range);
bool canCopyCharacters(const QTextDocument *document);
// The font runs that overlap the range and whose font has every trait of the
// mask (ZFontTraitMask), each whole, so a run may reach outside the range.
QList<ZRange> rangeValuesWithFontTraits(const QTextDocument *document, quint64 traits, ZRange range);

// Replaces the range with one U+FFFC carrying exactly the attachment's
// format; nothing when the format names no object. A range beyond the text
// raises NSRangeException.
void replaceCharactersInRangeWithAttachment(QTextDocument *document, ZRange range,
                                            const QTextCharFormat &attachment);
void appendAttachment(QTextDocument *document, const QTextCharFormat &attachment);
// Deletes, in one edit block, every U+FFFC of the range that carries no
// object; real attachments stay.
void fixAttachmentCharactersInRange(QTextDocument *document, ZRange range);
// Replaces, in one edit block, every attachment of the range (clipped to the
// text) that has a file wrapper with a new attachment of the same wrapper, so
// its icon is made anew.
void renewTextAttachmentsInRange(QTextDocument *document, ZRange range);
// Gives the text of each range the traits of the mask, in one edit block.
void applyFontTraits(QTextDocument *document, quint64 traits, const QList<ZRange> &ranges);

// Replaces the range with the text in exactly the attributes given. A range
// beyond the text raises NSRangeException.
void replaceCharactersInRange(QTextDocument *document, ZRange range, const QString &string,
                              const QTextCharFormat &attributes);
// Appends or sets plain text, which takes the attributes of the text beside
// it, or text in the attributes given.
void appendString(QTextDocument *document, const QString &string);
void appendString(QTextDocument *document, const QString &string, const QTextCharFormat &attributes);
void setString(QTextDocument *document, const QString &string);
void setString(QTextDocument *document, const QString &string, const QTextCharFormat &attributes);

} // namespace zak
