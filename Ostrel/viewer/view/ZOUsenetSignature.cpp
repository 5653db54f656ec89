/*
 * Cuts the text into lines and walks them from the last one up, so of several markers the one
 * nearest the end decides. Offsets count the UTF-16 units of the text as given, so the range
 * applies to it directly.
 */
#include "Ostrel/viewer/view/ZOUsenetSignature.h"

#include <QList>

namespace ostrel {

namespace {

// Lines after the marker past which it is taken for a stray "-- ".
constexpr int maxSignatureLines = 20;

struct Line {
    qint64 start = 0;
    qint64 contentsEnd = 0; // where the line end begins
    qint64 end = 0;         // after the line end
};

QList<Line> linesOf(const QString &text)
{
    QList<Line> lines;
    const qint64 length = text.size();
    qint64 start = 0;
    while (start < length) {
        qint64 i = start;
        while (i < length) {
            const char16_t c = text.at(i).unicode();
            if (c == u'\n' || c == u'\r' || c == 0x85 || c == 0x2028 || c == 0x2029)
                break;
            ++i;
        }
        qint64 end = i;
        // CR LF is one line end: "a\r\nb" gives {0, 1, 3} and {3, 4, 4}. A last line without a
        // line end has end equal to contentsEnd.
        if (i < length)
            end = (text.at(i) == u'\r' && i + 1 < length && text.at(i + 1) == u'\n') ? i + 2 : i + 1;
        lines.append({start, i, end});
        start = end;
    }
    return lines;
}

} // namespace

ZRange usenetSignatureRange(const QString &text)
{
    if (text.isEmpty())
        return ZRange(0, 0);
    const qint64 length = text.size();
    const QList<Line> lines = linesOf(text);
    const ZRange none(length, 0);
    int counted = 0;
    for (qsizetype index = lines.size() - 1; index >= 0; --index) {
        const Line &marker = lines.at(index);
        if (QStringView(text).mid(marker.start, marker.contentsEnd - marker.start) != u"-- ") {
            if (++counted >= maxSignatureLines)
                return none;
            continue;
        }
        qint64 start = marker.start;
        if (index == 0)
            return ZRange(start, length - start);
        const Line &before = lines.at(index - 1);
        if (before.contentsEnd == before.start)
            start = before.start;
        // Returning here skips the step below, so the line end before the block stays and keeps
        // the attachment off the text above.
        const qint64 attachment = text.indexOf(QChar(0xFFFC), start);
        if (attachment >= 0)
            return ZRange(start, attachment - start);
        // In "Hi\n\n-- \nBob" start is 3 by now, at the blank line; taking off the LF after "Hi"
        // gives the range (2, 9).
        if (index - 1 > 0) {
            // The line end that closes the text before the block goes with it.
            const Line &earlier = lines.at(index - 2);
            start -= earlier.end - earlier.contentsEnd;
        }
        return ZRange(start, length - start);
    }
    return none;
}

} // namespace ostrel
