/*
 * Turns a received plain text body into paragraphs with quote depths. interpretPlainText takes the
 * text line by line: it counts and strips the quote marks, removes stuffing, and adds the rest to
 * one open paragraph, which is closed at a hard line end or a change of depth. Closing a paragraph
 * appends it to the result and records its run, so runs come out in text order. The document form
 * passes that result on to documentWithQuotedText.
 */
#include "Ostrel/messagetext/text/ZPlainTextInterpretation.h"

#include "Platform/text/ZCharacterSet.h"
#include "ZBasic/text/ZStringExtensions.h"

#include <QTextDocument>

namespace ostrel {

const QString ZPlainTextFormatKey = QStringLiteral("Format");
const QString ZPlainTextDelSpKey = QStringLiteral("DelSp");
const QString ZPlainTextQuoteMarksKey = QStringLiteral("QuoteMarks");

namespace {

// The paragraph being joined. The open flag is separate from the text because an empty line also
// opens a paragraph, one with no characters.
struct ZOpenParagraph {
    QString text;
    qint64 depth = 0;
    bool open = false;
};

class ZQuoteMarks {
public:
    ZQuoteMarks(bool flowed, const QVariant &extra)
    {
        if (flowed || !extra.isValid())
            return;
        // The exact type test keeps QVariant from converting some other type into a character set.
        if (extra.canConvert<ZCharacterSet>() && extra.metaType() == QMetaType::fromType<ZCharacterSet>())
            m_extra = extra.value<ZCharacterSet>();
        else if (extra.metaType() == QMetaType::fromType<QString>())
            m_extra = ZCharacterSet::characterSetWithCharactersInString(extra.toString());
    }
    bool isMark(char16_t unit) const { return unit == u'>' || m_extra.characterIsMember(unit); }

private:
    ZCharacterSet m_extra;
};

void closeInterpretedParagraph(ZOpenParagraph &paragraph, ZQuotedText &result, bool atEnd)
{
    // The run is recorded before the text is appended, while the result's size is still the
    // paragraph's start. The extra 1 counts the line end.
    if (paragraph.depth >= 1) {
        const qint64 length = paragraph.text.size() + (atEnd ? 0 : 1);
        result.quotes.append({ZRange(result.text.size(), length), paragraph.depth});
    }
    result.text += paragraph.text;
    result.text += u'\n';
    paragraph = ZOpenParagraph();
}

} // namespace

ZQuotedText interpretPlainText(const QString &text, const QVariantMap &parameters)
{
    ZQuotedText result;
    if (text.isEmpty())
        return result;
    const bool flowed =
        zb::isEqualToStringCaseInsensitive(parameters.value(ZPlainTextFormatKey).toString(),
                                           QStringLiteral("flowed"));
    const bool delSp =
        flowed && zb::isEqualToStringCaseInsensitive(parameters.value(ZPlainTextDelSpKey).toString(),
                                                     QStringLiteral("yes"));
    const ZQuoteMarks marks(flowed, parameters.value(ZPlainTextQuoteMarksKey));
    const bool endsWithNewline =
        ZCharacterSet::newlineCharacterSet().characterIsMember(text.back().unicode());

    ZOpenParagraph paragraph;
    result.text.reserve(text.size() + 1);
    const QStringList lines = zb::lines(text, zb::ZLineEnds::Drop);
    for (const QString &line : lines) {
        qint64 depth = 0;
        qsizetype prefixEnd = 0;
        // Without flowed, spaces between marks are passed over but do not move prefixEnd: "> > hi"
        // gives depth 2, prefixEnd 3 and, after the one space is dropped below, "hi". In flowed
        // text the first character that is not ">" ends the count.
        if (!line.isEmpty() && marks.isMark(line.front().unicode())) {
            for (qsizetype i = 0; i < line.size(); ++i) {
                const char16_t unit = line.at(i).unicode();
                if (marks.isMark(unit)) {
                    ++depth;
                    prefixEnd = i + 1;
                } else if (flowed || unit != u' ') {
                    break;
                }
            }
        }
        QStringView content = QStringView(line).mid(prefixEnd);
        bool softBroken = false;
        if (flowed) {
            if (content.startsWith(u' '))
                content = content.mid(1);
            // A trailing space means the paragraph goes on in the next line, except in the
            // signature separator "-- ", which must stay a line of its own. The stuffed space has
            // to go first, or a stuffed separator would not match.
            if (!content.isEmpty() && content.back() == u' ' && content != u"-- ") {
                softBroken = true;
                if (delSp)
                    content.chop(1);
            }
        } else if (depth >= 1 && content.startsWith(u' ')) {
            content = content.mid(1);
        }

        // A change of depth ends the paragraph even after a soft break, so text of two depths is
        // not joined.
        if (paragraph.open && paragraph.depth != depth)
            closeInterpretedParagraph(paragraph, result, false);
        if (!paragraph.open) {
            paragraph.open = true;
            paragraph.depth = depth;
        }
        paragraph.text += content;
        if (!softBroken)
            closeInterpretedParagraph(paragraph, result, false);
    }
    if (paragraph.open)
        closeInterpretedParagraph(paragraph, result, true);

    // Each closed paragraph added a line end, so one is too many when the input had none at its
    // end. Flowed "> a \n> b" first gives "a b\n" with a run of 4, then "a b" with a run of 3. A
    // run left with no characters is removed.
    if (!endsWithNewline && result.text.endsWith(u'\n')) {
        result.text.chop(1);
        // The last closed paragraph's run counted the line end just removed.
        if (!result.quotes.isEmpty()) {
            ZRange &last = result.quotes.last().range;
            if (last.location + last.length > result.text.size())
                last.length = result.text.size() - last.location;
            if (last.length <= 0)
                result.quotes.removeLast();
        }
    }
    return result;
}

std::unique_ptr<QTextDocument> attributedStringByInterpretingPlainText(
    const QString &text, const QVariantMap &parameters)
{
    if (text.isNull())
        return nullptr;
    return documentWithQuotedText(interpretPlainText(text, parameters));
}

} // namespace ostrel
