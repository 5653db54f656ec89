#include "Ostrel/messagetext/text/ZFlowedFormat.h"

#include "ZMessage/codecs/ZLineWrapping.h"

namespace ostrel {

namespace {

const QString s_flowedLineEnd = QStringLiteral("\r\n");

bool needsSpaceStuffing(QStringView line)
{
    return line.startsWith(u' ') || line.startsWith(u"From ");
}

void appendStuffed(QString &out, QStringView line)
{
    if (needsSpaceStuffing(line))
        out += u' ';
    out += line;
}

// The quote marks of a line and the one space after them; 0 for a line
// that does not begin with ">".
bool isFlowedSourceLineEnd(char16_t unit)
{
    return unit == u'\n' || unit == u'\r' || unit == 0x85 || unit == 0x2028 || unit == 0x2029;
}

// The lines of the text without their line ends (CR, LF, CR LF, U+0085,
// U+2028, U+2029), as views into it: the lines of zb::lines without a copy
// of each. A final line end gives no empty last line.
template <typename Function> void forEachFlowedSourceLine(const QString &text, Function &&function)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(text.constData());
    const qsizetype length = text.size();
    qsizetype start = 0;
    while (start < length) {
        qsizetype stop = start;
        while (stop < length && !isFlowedSourceLineEnd(units[stop]))
            ++stop;
        function(QStringView(units + start, stop - start));
        if (stop < length && units[stop] == u'\r' && stop + 1 < length && units[stop + 1] == u'\n')
            ++stop;
        start = stop + 1;
    }
}

qsizetype flowedQuotePrefixLength(QStringView line)
{
    qsizetype marks = 0;
    while (marks < line.size() && line.at(marks) == u'>')
        ++marks;
    if (marks > 0 && marks < line.size() && line.at(marks) == u' ')
        return marks + 1;
    return marks;
}

void appendWrappedFlowedLine(QString &out, QStringView line, ZWidthContext context,
                             const ZCharacterSet *head, const ZCharacterSet *end)
{
    const qsizetype prefixLength = flowedQuotePrefixLength(line);
    const bool quoted = prefixLength > 0;
    qsizetype marks = 0;
    while (marks < prefixLength && line.at(marks) == u'>')
        ++marks;
    // Continuation sub-lines of a quoted line carry the marks and one
    // stuffed space; the reader drops that space again.
    const QString continuationPrefix = QString(marks, u'>') + u' ';
    const qint64 width = flowedWrappingColumns - (quoted ? continuationPrefix.size() : 0);
    const QString body = line.mid(prefixLength).toString();
    const QString wrapped =
        width > 0 ? zm::stringByWrappingWithLineWidth(body, width, context, head, end, nullptr)
                  : body;
    for (qsizetype start = 0, i = 0; start <= wrapped.size(); ++i) {
        qsizetype stop = wrapped.indexOf(u'\n', start);
        const bool last = stop < 0;
        if (last)
            stop = wrapped.size();
        QStringView subLine = QStringView(wrapped).mid(start, stop - start);
        start = stop + 1;
        if (!quoted)
            appendStuffed(out, last ? withoutTrailingSpaces(subLine) : subLine);
        else {
            out += i == 0 ? line.left(prefixLength) : QStringView(continuationPrefix);
            out += subLine;
        }
        if (!last && needsSoftBreakSpace(subLine, context))
            out += u' ';
        out += s_flowedLineEnd;
    }
}

} // namespace

bool needsSoftBreakSpace(QStringView subLine, ZWidthContext context)
{
    return subLine.isEmpty() ||
           (subLine.back() != u' ' && !ZIsCJKCharacter(wchar_t(subLine.back().unicode()), context));
}

QStringView withoutTrailingSpaces(QStringView line)
{
    while (!line.isEmpty() && line.back() == u' ')
        line.chop(1);
    return line;
}

QString stringBySpaceStuffing(const QString &line)
{
    return needsSpaceStuffing(line) ? QLatin1Char(' ') + line : line;
}

QString stringByEncodingFlowedFormatInEastAsianContext(const QString &text, ZWidthContext context,
                                                       const ZCharacterSet *headKinsokuCharacterSet,
                                                       const ZCharacterSet *endKinsokuCharacterSet)
{
    QString out;
    if (text.isEmpty())
        return out;
    out.reserve(text.size() + text.size() / 16);
    forEachFlowedSourceLine(text, [&](QStringView source) {
        QStringView line = source;
        if (!line.startsWith(u'>'))
            line = withoutTrailingSpaces(line);
        // No unit is wider than two columns: a short line needs no measuring.
        const bool whole = line.size() * 2 < flowedWholeLineLimitColumns ||
                           zm::widthInEastAsianContext(line.toString(), context) < flowedWholeLineLimitColumns;
        if (whole) {
            appendStuffed(out, line);
            out += s_flowedLineEnd;
        } else {
            appendWrappedFlowedLine(out, line, context, headKinsokuCharacterSet,
                                    endKinsokuCharacterSet);
        }
    });
    out.chop(s_flowedLineEnd.size());
    return out;
}

} // namespace ostrel
