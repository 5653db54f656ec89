/*
 * Quotes message text for a reply as plain lines, for a forward in a copy of the document, and for
 * display in the document itself. The reply form walks the runs of a ZQuotedText forward and lets
 * ZReplyRunWriter wrap and prefix the lines. The other two collect runs in document positions
 * through formatSegmentsInRange and edit from the last run back, because each insertion shifts
 * what follows it. Prefixes made for display are marked with ZQuotePrefixAttributeName, by which
 * the reply and forward forms leave them out before writing their own.
 */
#include "Ostrel/messagetext/text/ZQuoting.h"

#include "Ostrel/messagetext/text/ZFlowedFormat.h"

#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZBasic/text/ZStringExtensions.h"
#include "ZMessage/codecs/ZLineWrapping.h"

#include <QFontMetricsF>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>

namespace ostrel {

namespace {

// Callers decide this once over the whole text, so its lines are all measured by the same rule.
ZWidthContext quoteWidthContext(const QString &text)
{
    return zm::isEastAsianContext(text) ? ZWidthContext::EastAsian : ZWidthContext::Normal;
}

// The quoting of one run of equal depth; appended to out.
class ZReplyRunWriter {
public:
    // The writer keeps references to out and settings, so both must outlive it.
    ZReplyRunWriter(QString &out, bool flowed, ZWidthContext context, const ZQuotingSettings &settings)
        : m_out(out), m_flowed(flowed), m_context(context), m_settings(settings)
    {}

    // Writes one run, its lines joined by "\n" but with no line end after the last; the caller
    // adds that when more text follows. The prefix takes depth marks and a space from both widths:
    // at depth 2 a wrapWidth of 72 becomes 69.
    void write(QStringView text, qint64 depth, qint64 limit, qint64 wrapWidth)
    {
        m_depth = depth;
        if (depth >= 1) {
            m_barePrefix = QString(depth, u'>');
            m_prefix = m_barePrefix + u' ';
            limit -= depth + 1;
            wrapWidth -= depth + 1;
        }
        const QStringList lines = zb::lines(text.toString(), zb::ZLineEnds::Drop);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            if (i > 0)
                m_out += u'\n';
            QString line = lines.at(i);
            // In flowed text a space left at the end would be read as a soft break and join this
            // line to the next.
            if (m_flowed)
                line.truncate(withoutTrailingSpaces(line).size());
            // Two widths are at work: a line up to limit stays whole, and a longer one is broken
            // at wrapWidth.
            if (zm::widthInEastAsianContext(line, m_context) <= limit)
                writeLine(line);
            else
                writeWrapped(line, wrapWidth);
        }
    }

private:
    void writeLine(const QString &line)
    {
        // A line that already begins with ">" gets the marks without a space, so the levels stay
        // together: at depth 1 "> a" becomes ">> a". At depth 0 flowed text is stuffed instead; in
        // quoted lines the space of the prefix does that work.
        if (m_depth >= 1) {
            m_out += line.startsWith(u'>') ? m_barePrefix : m_prefix;
            m_out += line;
        } else {
            m_out += m_flowed ? stringByStuffingSpace(line) : line;
        }
    }

    // Breaks one long line and sends each piece through writeLine, so every piece carries the full
    // prefix.
    void writeWrapped(const QString &line, qint64 wrapWidth)
    {
        const QString wrapped = zm::stringByWrappingWithLineWidth(
            line, wrapWidth, m_context, m_settings.headKinsoku(),
            m_settings.endKinsoku(), nullptr);
        const QStringList subLines = wrapped.split(u'\n');
        for (qsizetype j = 0; j < subLines.size(); ++j) {
            if (j > 0)
                m_out += u'\n';
            QString subLine = subLines.at(j);
            if (m_flowed) {
                // Pieces before the last end in a soft break, and the last must not, so that a
                // flowed reader joins just this line again. Fixed format adds no spaces, and its
                // breaks stay.
                const bool last = j + 1 == subLines.size();
                if (!last && needsSoftBreakSpace(subLine, m_context))
                    subLine += u' ';
                if (last)
                    subLine.truncate(withoutTrailingSpaces(subLine).size());
            }
            writeLine(subLine);
        }
    }

    QString &m_out;
    const bool m_flowed;
    const ZWidthContext m_context;
    const ZQuotingSettings &m_settings;
    // Set by write for each run. At depth 0 the two prefixes may still hold an earlier run's
    // marks, which writeLine does not read then.
    qint64 m_depth = 0;
    QString m_prefix;
    QString m_barePrefix;
};

void raiseQuoteRangeException(const char *function)
{
    ZException::raise(NSRangeException, "*** %@: Range or index out of bounds",
                      QString::fromLatin1(function));
}

// One piece of text of a single character format: a fragment or a block
// break, cut to a range.
struct ZFormatSegment {
    ZRange range;
    QTextCharFormat format;
};

// Cuts fragments and block breaks to the range, in ascending order. With blocks "ab" and "cd", the
// range from 1 of length 3 gives "b" at 1, the break at 2 and "c" at 3. The list is a snapshot:
// changing formats leaves its positions right, but inserting or removing text shifts those after
// the change.
QList<ZFormatSegment> formatSegmentsInRange(const QTextDocument *document, ZRange range)
{
    QList<ZFormatSegment> segments;
    const qint64 end = range.location + range.length;
    auto add = [&](qint64 start, qint64 length, const QTextCharFormat &format) {
        const qint64 from = std::max(start, range.location);
        const qint64 to = std::min(start + length, end);
        if (from < to)
            segments.append({ZRange(from, to - from), format});
    };
    for (QTextBlock block = document->findBlock(int(range.location)); block.isValid();
         block = block.next()) {
        if (block.position() >= end)
            break;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            add(fragment.position(), fragment.length(), fragment.charFormat());
        }
        const QTextBlock next = block.next();
        // A break's format is held by the block after it, so the last block adds no segment for
        // its end.
        if (next.isValid())
            add(block.position() + block.length() - 1, 1, next.charFormat());
    }
    return segments;
}

void setSegmentFormat(QTextDocument *document, ZRange range, const QTextCharFormat &format)
{
    QTextCursor cursor(document);
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.location + range.length), QTextCursor::KeepAnchor);
    // Replaces the whole format, since merging could not take a property away. Callers therefore
    // pass a full copy of the old format with their change made in it.
    cursor.setCharFormat(format);
}

// The runs of the depth attribute in document positions, neighbours of one
// depth merged; attachments and every other character count.
QList<ZQuoteRun> documentQuoteRuns(const QTextDocument *document, ZRange range)
{
    QList<ZQuoteRun> runs;
    for (const ZFormatSegment &segment : formatSegmentsInRange(document, range)) {
        // Text without the property is left out, and its gap in positions keeps the runs on either
        // side apart. A stored depth of 0 still makes a run, so callers test for depth 1 and up.
        if (!segment.format.hasProperty(ZQuoteAttribute))
            continue;
        const qint64 depth = segment.format.property(ZQuoteAttribute).toLongLong();
        if (!runs.isEmpty() && runs.last().depth == depth &&
            runs.last().range.location + runs.last().range.length == segment.range.location)
            runs.last().range.length += segment.range.length;
        else
            runs.append({segment.range, depth});
    }
    return runs;
}

// Removes from the end back, so the positions of the segments still to come hold.
void deleteDisplayPrefixes(QTextDocument *document)
{
    const QList<ZFormatSegment> segments =
        formatSegmentsInRange(document, ZRange(0, zak::documentLength(document)));
    QTextCursor cursor(document);
    for (auto it = segments.crbegin(); it != segments.crend(); ++it) {
        if (!it->format.hasProperty(ZQuotePrefixAttributeName))
            continue;
        cursor.setPosition(int(it->range.location));
        cursor.setPosition(int(it->range.location + it->range.length), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

// Ends the edit block however the scope is left, so an exception never
// leaves a caller's document inside one.
class ZQuoteEditBlock {
public:
    explicit ZQuoteEditBlock(QTextCursor &cursor) : m_cursor(cursor) { m_cursor.beginEditBlock(); }
    ~ZQuoteEditBlock() { m_cursor.endEditBlock(); }
    ZQuoteEditBlock(const ZQuoteEditBlock &) = delete;
    ZQuoteEditBlock &operator=(const ZQuoteEditBlock &) = delete;

private:
    QTextCursor &m_cursor;
};

bool isQuoteLineBreak(QChar c)
{
    return c == QChar::ParagraphSeparator || c == u'\n' || c == u'\r' || c == QChar::LineSeparator ||
           c.unicode() == 0x85;
}

// Reads the document as it is now, so the line's positions must not have been shifted by earlier
// edits. An empty line gives false.
bool lineHoldsAttachment(const QTextDocument *document, ZRange line)
{
    for (const ZFormatSegment &segment : formatSegmentsInRange(document, line))
        if (segment.format.objectType() != QTextFormat::NoObject)
            return true;
    return false;
}

} // namespace

// Unlike stringBySpaceStuffing, this also stuffs a leading ">", which in unquoted flowed text
// would otherwise be read as a quote mark.
QString stringByStuffingSpace(const QString &line)
{
    if (line.startsWith(u' ') || line.startsWith(u"From ") || line.startsWith(u'>'))
        return QLatin1Char(' ') + line;
    return line;
}

// Splits the text into stretches of one depth, where text outside the runs counts as 0, and writes
// each at its depth plus increase. "a\nb" with a run of depth 1 over "b" and an increase of 1
// gives "> a\n>> b". A line end that closes the whole text is not written.
QString quotedStringUsingFormat(const ZQuotedText &text, qint64 format, qint64 increase,
                                const ZQuotingSettings &settings)
{
    QString out;
    if (text.text.isEmpty())
        return out;
    const bool flowed = format == ZQuoteFormatFlowed;
    const qint64 wrapWidth = flowed ? flowedQuoteWrappingColumns : settings.wrappingLineWidth;
    // Flowed text ignores the wrapping column of the settings. In fixed format a column above
    // ZLineMaxWidth raises the limit too, so lines that fit the column are not broken.
    const qint64 limit = flowed ? ZLineMaxWidth : std::max(ZLineMaxWidth, settings.wrappingLineWidth);
    ZReplyRunWriter writer(out, flowed, quoteWidthContext(text.text), settings);

    const qint64 length = text.text.size();
    qint64 position = 0;
    qsizetype next = 0;
    while (position < length) {
        qint64 end = length;
        qint64 depth = 0;
        // Passes over runs that end at or before the position, empty ones included. What is left
        // ends beyond it, so every turn of the outer loop moves forward.
        while (next < text.quotes.size() &&
               text.quotes.at(next).range.location + text.quotes.at(next).range.length <= position)
            ++next;
        if (next < text.quotes.size() && text.quotes.at(next).range.location <= position) {
            depth = text.quotes.at(next).depth;
            end = std::min(length, text.quotes.at(next).range.location +
                                       text.quotes.at(next).range.length);
            // Neighbouring runs of one depth are one run.
            while (next + 1 < text.quotes.size() && text.quotes.at(next + 1).depth == depth &&
                   text.quotes.at(next + 1).range.location == end) {
                ++next;
                end = std::min(length, text.quotes.at(next).range.location +
                                           text.quotes.at(next).range.length);
            }
            ++next;
        } else if (next < text.quotes.size()) {
            // Unquoted text stops where the next run starts.
            end = std::min(length, text.quotes.at(next).range.location);
        }
        writer.write(QStringView(text.text).mid(position, end - position), depth + increase, limit,
                     wrapWidth);
        position = end;
        // The writer dropped the stretch's own line end; this puts it back. A stretch that ended
        // in the middle of a line gets one too, so a new depth starts on a new line.
        if (position < length)
            out += u'\n';
    }
    return out;
}

QString quotedStringUsingFormat(const QTextDocument *document, qint64 format, qint64 increase)
{
    return quotedStringUsingFormat(quotedTextOfDocument(document), format, increase,
                                   ZComposeTextSettings::fromComposeProperty());
}

// Works on a clone and rewrites only text that carries the depth attribute; the rest stays as it
// was. Display prefixes are deleted before the runs and the text are read, or their marks would be
// quoted as content and the positions would be wrong. A null document gives null.
std::unique_ptr<QTextDocument> quotedAttributedStringForForward(const QTextDocument *document,
                                                                const ZQuotingSettings &settings)
{
    if (!document)
        return nullptr;
    std::unique_ptr<QTextDocument> copy(document->clone());
    const QString wholeText = zak::documentText(copy.get());
    const ZWidthContext context = quoteWidthContext(wholeText);
    QTextCursor cursor(copy.get());
    const ZQuoteEditBlock editBlock(cursor);
    deleteDisplayPrefixes(copy.get());
    const QList<ZQuoteRun> runs =
        documentQuoteRuns(copy.get(), ZRange(0, zak::documentLength(copy.get())));
    // From the last run back, so the positions of the earlier runs, and the
    // text before the one being changed, hold.
    const QString text = zak::documentText(copy.get());
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        // The written marks now stand for the depth, so the attribute is cleared. This comes
        // before the formats are read below, which keeps it out of the inserted text, and it moves
        // no positions.
        replaceAttribute(copy.get(), ZQuoteAttribute, run->depth, QVariant(), run->range);
        const QString prefix = run->depth >= 1 ? QString(run->depth, u'>') + u' ' : QString();
        // The prefix is part of the line's width: depth 2 writes ">> " and leaves ZLineMaxWidth
        // less 3 for the text.
        const qint64 width = ZLineMaxWidth - prefix.size();
        QList<ZRange> lines;
        const qint64 runEnd = run->range.location + run->range.length;
        // Collects the lines without their breaks. A run "a", break, break, "b" starting at 10
        // gives 10 with length 1, 12 with length 0 and 13 with length 1. A break at the run's end
        // adds no empty line after it.
        for (qint64 start = run->range.location; start < runEnd;) {
            qint64 end = start;
            while (end < runEnd && !isQuoteLineBreak(text.at(end)))
                ++end;
            lines.append(ZRange(start, end - start));
            start = end + 1;
        }
        for (auto line = lines.crbegin(); line != lines.crend(); ++line) {
            cursor.setPosition(int(line->location));
            // Replacing this line's text would delete the attachment, so it gets the prefix and is
            // not wrapped.
            if (lineHoldsAttachment(copy.get(), *line)) {
                cursor.insertText(prefix);
                continue;
            }
            const QString content = text.mid(line->location, line->length);
            QString replacement = prefix;
            if (!content.isEmpty()) {
                const QString wrapped = zm::stringByWrappingWithLineWidth(
                    content, width, context, settings.headKinsoku(),
                    settings.endKinsoku(), nullptr);
                replacement = zb::stringByInsertingPrefix(wrapped, prefix, ZRange(0, wrapped.size()));
                // A cursor reports the format of the character before it, so one step in reads the
                // line's first character. The whole rewritten line takes that format; an empty
                // line uses the format at its start.
                cursor.setPosition(int(line->location + 1));
            }
            const QTextCharFormat format = cursor.charFormat();
            cursor.setPosition(int(line->location));
            // The selection leaves out the break after the line, so the block that follows is not
            // joined to this one. Line ends inside the replacement start new blocks.
            cursor.setPosition(int(line->location + line->length), QTextCursor::KeepAnchor);
            cursor.insertText(replacement, format);
        }
    }
    return copy;
}

std::unique_ptr<QTextDocument> quotedAttributedStringForForward(const QTextDocument *document)
{
    return quotedAttributedStringForForward(document, ZComposeTextSettings::fromComposeProperty());
}

ZQuoteDisplayStyle ZQuoteDisplayStyle::fromViewerProperty(const QTextCharFormat &plainTextAttributes)
{
    ZQuoteDisplayStyle style;
    style.plainTextAttributes = plainTextAttributes;
    const auto viewer = ZViewProperty::sharedProperty()->messageViewerProperty();
    // Without a viewer property the style keeps its defaults apart from the plain text attributes.
    if (viewer) {
        style.usesColorQuotedText = viewer->usesColorQuotedText();
        style.foregroundColor = viewer->foregroundColor();
        // The lambda keeps its own copy of viewer and asks for a depth's colour when called, while
        // the foreground colour is read here once.
        style.colorForQuotedDepth = [viewer](qint64 depth) { return viewer->colorForQuotedDepth(depth); };
    }
    return style;
}

// Changes the document in place, as one undo step. An empty range returns before the bounds are
// checked; a range outside the document raises before anything changes. Each run of depth 1 or
// more gets one prefix at its start, not one per line.
void prepareQuoteForDisplayWithRange(QTextDocument *document, ZRange range,
                                     const ZQuoteDisplayStyle &style)
{
    if (!document || range.length == 0)
        return;
    if (range.location < 0 || range.length < 0 ||
        range.location + range.length > zak::documentLength(document))
        raiseQuoteRangeException("prepareQuoteForDisplayWithRange");
    const QList<ZQuoteRun> runs = documentQuoteRuns(document, range);
    QTextCursor cursor(document);
    const ZQuoteEditBlock editBlock(cursor);
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        if (run->depth < 1)
            continue;
        const QString prefix = QString(run->depth, u'>') + u' ';
        QTextCharFormat prefixFormat = style.plainTextAttributes;
        // This mark is what lets reply and forward quoting drop the prefix again.
        prefixFormat.setProperty(ZQuotePrefixAttributeName, true);
        cursor.setPosition(int(run->range.location));
        cursor.insertText(prefix, prefixFormat);
        // Covers the inserted prefix as well, so it is coloured and indented with the run.
        const ZRange grown(run->range.location, run->range.length + prefix.size());

        // Only characters in the plain foreground colour take the depth's colour; text with a
        // colour of its own keeps it.
        if (style.usesColorQuotedText && style.colorForQuotedDepth)
            replaceAttribute(document, QTextFormat::ForegroundBrush, QBrush(style.foregroundColor),
                             QBrush(style.colorForQuotedDepth(run->depth)), grown);

        // A hanging indent: with a prefix 14 units wide the margin is 14 and the first block
        // starts at -14, so the prefix stands at 0 and the text, wrapped lines and later blocks
        // line up at 14.
        const qreal indent = QFontMetricsF(prefixFormat.font()).horizontalAdvance(prefix);
        const qint64 grownEnd = grown.location + grown.length;
        for (QTextBlock block = document->findBlock(int(grown.location)); block.isValid();
             block = block.next()) {
            const bool first = block.contains(int(grown.location));
            // A run that includes its line end stops here, because the next block starts exactly
            // at grownEnd and belongs to other text.
            if (!first && block.position() >= grownEnd)
                break;
            QTextBlockFormat format = block.blockFormat();
            format.setLeftMargin(indent);
            format.setTextIndent(first ? -indent : 0);
            QTextCursor(block).setBlockFormat(format);
        }
    }
}

// Changes the property only where it equals value. An invalid value matches text without the
// property, and an invalid newValue removes it, so one function can add, swap or clear. Text and
// positions stay as they are.
void replaceAttribute(QTextDocument *document, int property, const QVariant &value,
                      const QVariant &newValue, ZRange range)
{
    if (!document)
        return;
    for (const ZFormatSegment &segment : formatSegmentsInRange(document, range)) {
        const QVariant current = segment.format.property(property);
        const bool equal = (!current.isValid() && !value.isValid()) ||
                           (current.isValid() && value.isValid() && current == value);
        if (!equal)
            continue;
        QTextCharFormat format = segment.format;
        if (newValue.isValid())
            format.setProperty(property, newValue);
        else
            format.clearProperty(property);
        setSegmentFormat(document, segment.range, format);
    }
}

ZPlainTextParagraphStyle defaultParagraphStyleWithTabIntervalForFont(const QFont &font,
                                                                     qreal lineSpacingMultiple,
                                                                     quint64 tabWidth)
{
    ZPlainTextParagraphStyle style;
    // No fixed tab stops are set, which leaves the spacing of tabs to tabInterval.
    style.blockFormat.setTabPositions({});
    // The product is extra distance between lines, not their height: 12 points at 0.5 adds 6.
    style.blockFormat.setLineHeight(font.pointSizeF() * lineSpacingMultiple,
                                    QTextBlockFormat::LineDistanceHeight);
    // A tab width of 8 with a space 4 units wide gives 32; a width of 0 keeps the style's default
    // interval.
    if (tabWidth > 0)
        style.tabInterval = qreal(tabWidth) * QFontMetricsF(font).horizontalAdvance(u' ');
    return style;
}

} // namespace ostrel
