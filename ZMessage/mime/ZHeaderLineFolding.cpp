#include "ZMessage/mime/ZHeaderLineFolding.h"

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The end of the physical line starting at start (its line break excluded).
qsizetype lineEnd(const char *bytes, qsizetype n, qsizetype start)
{
    while (start < n && bytes[start] != '\r' && bytes[start] != '\n')
        ++start;
    return start;
}

// Appends the physical line [start, end) broken within maxOctets; false
// when it cannot be.
bool appendFolded(QByteArray &out, const char *bytes, qsizetype start, qsizetype end,
                  qsizetype maxOctets)
{
    qsizetype lastText = end - 1; // the last non-blank byte of the line
    while (lastText >= start && isBlank(bytes[lastText]))
        --lastText;
    qsizetype segment = start;
    while (end - segment > maxOctets) {
        qsizetype firstText = segment; // the first non-blank byte of this piece
        while (firstText < end && isBlank(bytes[firstText]))
            ++firstText;
        // The break goes before a blank with text on both sides of it.
        qsizetype at = qMin(segment + maxOctets, lastText - 1);
        while (at > firstText && !isBlank(bytes[at]))
            --at;
        if (at <= firstText) return false;
        out.append(bytes + segment, at - segment);
        out.append("\r\n");
        segment = at;
    }
    out.append(bytes + segment, end - segment);
    return true;
}
} // namespace

namespace zm {

QByteArray foldedHeaderLine(const QByteArray &line, qsizetype maxOctets)
{
    if (maxOctets < 1) return QByteArray();
    const char *bytes = line.constData();
    const qsizetype n = line.size();
    bool tooLong = false;
    for (qsizetype start = 0; start < n && !tooLong;) {
        const qsizetype end = lineEnd(bytes, n, start);
        tooLong = end - start > maxOctets;
        start = end + 1;
    }
    if (!tooLong) return line;

    QByteArray out;
    out.reserve(n + n / maxOctets * 2 + 2);
    qsizetype start = 0;
    while (start < n) {
        const qsizetype end = lineEnd(bytes, n, start);
        if (!appendFolded(out, bytes, start, end, maxOctets)) return QByteArray();
        // The existing line break, CR LF or a lone CR or LF, is kept as it is.
        qsizetype next = end;
        if (next < n && bytes[next] == '\r') ++next;
        if (next < n && bytes[next] == '\n' && (next == end || bytes[next - 1] == '\r')) ++next;
        out.append(bytes + end, next - end);
        start = next;
    }
    return out;
}

} // namespace zm
