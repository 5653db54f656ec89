/*
 * Queries and edits the styled text of a QTextDocument by position ranges. documentText and
 * documentLength count in the same way as the document's cursors, so an index found in the string
 * can be handed straight to a cursor. Replacements check their range and raise, while the trait
 * and attachment passes clip it to the text instead. The queries about copying and fonts walk the
 * document's fragments and judge each by its character format. No state is kept between calls.
 */
#include "ZAppKit/text/ZAttributedStringExtensions.h"

#include "Platform/core/ZException.h"
#include "ZAppKit/extensions/ZFontExtensions.h"
#include "ZAppKit/text/ZTextAttachmentCell.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr char16_t attachmentCharacter = 0xFFFC;

// A null document counts as length 0, so only the empty range at 0 passes for it. The end of the
// text is a valid place to insert: with 5 characters {5, 0} passes, while {5, 1} ends at 6 and
// raises.
void checkRange(const QTextDocument *document, ZRange range, const char *method)
{
    if (range.location < 0 || range.length < 0 || range.maxRange() > zak::documentLength(document))
        ZException::raise(NSRangeException, "*** %@: Range or index out of bounds", QString::fromLatin1(method));
}

QTextCursor selecting(QTextDocument *document, ZRange range)
{
    // insertText on a cursor with a selection replaces that selection, so one helper serves for
    // replacing and, given an empty range, for inserting. Callers check or clip the range first.
    QTextCursor cursor(document);
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.maxRange()), QTextCursor::KeepAnchor);
    return cursor;
}

// Calls visit(range, format) for every fragment of the document, in order.
template <typename Visit> void forEachFragment(const QTextDocument *document, Visit visit)
{
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            visit(ZRange(fragment.position(), fragment.length()), fragment.charFormat());
        }
    }
}

// Calls visit(cursor) inside one edit block for every U+FFFC of the range
// (clipped to the text), the last first, the cursor just after it; the
// visit may delete or reformat that character.
template <typename Visit> void forEachAttachmentCharacter(QTextDocument *document, ZRange range, Visit visit)
{
    range = ZIntersectionRange(range, ZRange(0, zak::documentLength(document)));
    if (range.length <= 0)
        return;
    // A snapshot whose indexes below the current one stay valid although the visit edits the
    // document. Deleting the character at 7 moves only what follows it, so one at 3 is still found
    // at 3.
    const QString text = zak::documentText(document);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (qint64 at = range.maxRange() - 1; at >= range.location; --at) {
        if (text[at] != QChar(attachmentCharacter))
            continue;
        // charFormat() describes the character before the cursor, hence the position after the
        // match. Setting it also drops a selection left by the previous visit.
        cursor.setPosition(int(at + 1));
        visit(cursor);
    }
    cursor.endEditBlock();
}

// A trait missing from the mask demands nothing, so mask 0 accepts any font, while a mask with
// both bold and unbold accepts none. Bold begins at QFont::Bold, so a DemiBold font counts as
// unbold.
bool hasTraits(const QFont &font, quint64 traits)
{
    const bool bold = font.weight() >= QFont::Bold;
    return (!(traits & ZBoldFontMask) || bold) && (!(traits & ZUnboldFontMask) || !bold) &&
           (!(traits & ZItalicFontMask) || font.italic()) && (!(traits & ZUnitalicFontMask) || !font.italic()) &&
           (!(traits & ZFixedPitchFontMask) || zak::isFixedPitch(font));
}

} // namespace

namespace zak {

QString documentText(const QTextDocument *document)
{
    // toRawText keeps block breaks and no-break spaces as they are, where toPlainText would turn
    // them into newlines and plain spaces.
    return document ? document->toRawText() : QString();
}

qint64 documentLength(const QTextDocument *document)
{
    // characterCount includes the final block break that even an empty document has, so an empty
    // document gives 1 - 1 = 0.
    return document ? document->characterCount() - 1 : 0;
}

QString attachmentString()
{
    return QString(QChar(attachmentCharacter));
}

bool containsAttachmentsInRange(const QTextDocument *document, ZRange range)
{
    if (documentLength(document) == 0)
        return false;
    // sliced() demands a range within the text, so the check has to come first.
    checkRange(document, range, "zak::containsAttachmentsInRange");
    return QStringView(documentText(document)).sliced(range.location, range.length).contains(QChar(attachmentCharacter));
}

bool canCopyCharactersInRange(const QTextDocument *document, ZRange range)
{
    if (!document || range.length <= 0)
        return true;
    // The walk cannot be stopped early, so the flag spares later fragments the test once one is
    // marked. The presence of the property counts, not its value: a stored false blocks copying
    // too.
    bool canCopy = true;
    forEachFragment(document, [&](ZRange fragment, const QTextCharFormat &format) {
        if (canCopy && ZIntersectionRange(fragment, range).length > 0 &&
            format.property(ZHTMLTreeRetainProperty).isValid())
            canCopy = false;
    });
    return canCopy;
}

bool canCopyCharacters(const QTextDocument *document)
{
    return canCopyCharactersInRange(document, ZRange(0, documentLength(document)));
}

QList<ZRange> rangeValuesWithFontTraits(const QTextDocument *document, quint64 traits, ZRange range)
{
    QList<ZRange> runs;
    if (!document)
        return runs;
    QList<std::pair<ZRange, QFont>> fonts;
    forEachFragment(document, [&](ZRange fragment, const QTextCharFormat &format) {
        // Attributes the format leaves open come from the document's default font. Without this,
        // unformatted text under a bold default font would not be found as bold.
        const QFont font = format.font().resolve(document->defaultFont());
        // Fragments also split where only the colour changes, for example. Touching ones with
        // equal fonts are joined: {0, 3} and {3, 2} become {0, 5}.
        if (!fonts.isEmpty() && fonts.back().second == font && fonts.back().first.maxRange() == fragment.location)
            fonts.back().first.length += fragment.length;
        else
            fonts.append({fragment, font});
    });
    for (const auto &[run, font] : fonts) {
        // A run that only holds the final block break lies beyond the text.
        const ZRange text = ZIntersectionRange(run, ZRange(0, documentLength(document)));
        // Strict comparisons leave out runs that merely touch the range. An empty range at 3 finds
        // the run {0, 5}, but one at 5, between {0, 5} and {5, 2}, finds neither.
        if (run.location < range.maxRange() && run.maxRange() > range.location && text.length > 0 &&
            hasTraits(font, traits))
            runs.append(text);
    }
    return runs;
}

void replaceCharactersInRangeWithAttachment(QTextDocument *document, ZRange range,
                                            const QTextCharFormat &attachment)
{
    if (!document)
        return;
    // Checked before the format is looked at, so a bad range raises even when there is nothing to
    // insert.
    checkRange(document, range, "zak::replaceCharactersInRangeWithAttachment");
    if (attachment.objectType() == QTextFormat::NoObject)
        return;
    selecting(document, range).insertText(attachmentString(), attachment);
}

void appendAttachment(QTextDocument *document, const QTextCharFormat &attachment)
{
    replaceCharactersInRangeWithAttachment(document, ZRange(documentLength(document), 0), attachment);
}

void fixAttachmentCharactersInRange(QTextDocument *document, ZRange range)
{
    forEachAttachmentCharacter(document, range, [](QTextCursor &cursor) {
        if (cursor.charFormat().objectType() == QTextFormat::NoObject)
            cursor.deletePreviousChar();
    });
}

void renewTextAttachmentsInRange(QTextDocument *document, ZRange range)
{
    forEachAttachmentCharacter(document, range, [](QTextCursor &cursor) {
        if (const auto wrapper = fileWrapperOfAttachment(cursor.charFormat())) {
            // Selects the character itself, since setCharFormat works on the selection. It
            // replaces the whole format, so properties that only the old attachment had are gone.
            cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor);
            cursor.setCharFormat(textAttachmentWithFileWrapper(wrapper));
        }
    });
}

void applyFontTraits(QTextDocument *document, quint64 traits, const QList<ZRange> &ranges)
{
    if (!document || ranges.isEmpty())
        return;
    // Starts empty and is merged later, so family, size and colour of the text stay. With
    // contradicting traits the later test wins: bold and unbold together give Normal.
    QTextCharFormat format;
    if (traits & ZBoldFontMask)
        format.setFontWeight(QFont::Bold);
    if (traits & ZUnboldFontMask)
        format.setFontWeight(QFont::Normal);
    if (traits & ZItalicFontMask)
        format.setFontItalic(true);
    if (traits & ZUnitalicFontMask)
        format.setFontItalic(false);
    if (traits & ZFixedPitchFontMask) {
        format.setFontFixedPitch(true);
        format.setFontStyleHint(QFont::TypeWriter);
    }
    // An edit block belongs to the document, so the changes made by the separate cursors below
    // join it and are undone in one step. Only formats change, so the remaining ranges keep their
    // positions.
    QTextCursor batch(document);
    batch.beginEditBlock();
    for (const ZRange &range : ranges) {
        const ZRange text = ZIntersectionRange(range, ZRange(0, documentLength(document)));
        if (text.length > 0)
            selecting(document, text).mergeCharFormat(format);
    }
    batch.endEditBlock();
}

void replaceCharactersInRange(QTextDocument *document, ZRange range, const QString &string,
                              const QTextCharFormat &attributes)
{
    if (!document)
        return;
    checkRange(document, range, "zak::replaceCharactersInRange");
    // A newline in the string becomes a block break of the document.
    selecting(document, range).insertText(string, attributes);
}

void appendString(QTextDocument *document, const QString &string)
{
    if (!document)
        return;
    QTextCursor cursor(document);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(string);
}

void appendString(QTextDocument *document, const QString &string, const QTextCharFormat &attributes)
{
    replaceCharactersInRange(document, ZRange(documentLength(document), 0), string, attributes);
}

void setString(QTextDocument *document, const QString &string)
{
    if (!document)
        return;
    // Replacing through a cursor keeps the undo history, which setPlainText would reset.
    QTextCursor cursor = selecting(document, ZRange(0, documentLength(document)));
    cursor.insertText(string);
}

void setString(QTextDocument *document, const QString &string, const QTextCharFormat &attributes)
{
    replaceCharactersInRange(document, ZRange(0, documentLength(document)), string, attributes);
}

} // namespace zak
