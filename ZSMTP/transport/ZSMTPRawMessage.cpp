/*
 * Splits raw message bytes into header lines and a body, then writes them back without the headers
 * the transport names. Parsing and folding happen once in the constructor, so a line that cannot
 * be folded raises there. Names and lines are parallel lists, and the writer matches names without
 * regard to case.
 */
#include "ZSMTP/transport/ZSMTPRawMessage.h"

#include "ZBasic/streams/ZStream.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZSMTP/protocol/ZSMTPHeaderFoldingStream.h"

namespace {
bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray nameOfLine(const QByteArray &line)
{
    // A line without a colon is its own name in full.
    const qsizetype colon = line.indexOf(':');
    return (colon < 0 ? line : line.first(colon)).trimmed();
}
} // namespace

ZSMTPRawMessage::ZSMTPRawMessage(const QByteArray &data)
{
    ZRange headerRange, bodyRange;
    ZHeaders::getHeaderRange(&headerRange, &bodyRange, data);
    if (headerRange.location == ZNotFound) return;
    m_body = data.mid(qsizetype(bodyRange.location));
    const char *bytes = data.constData();
    const qsizetype end = qsizetype(headerRange.location + headerRange.length);
    for (qsizetype start = 0; start < end;) {
        qsizetype lineEnd = start;
        while (lineEnd < end && bytes[lineEnd] != '\r' && bytes[lineEnd] != '\n')
            ++lineEnd;
        const QByteArray line(bytes + start, lineEnd - start);
        // The 'x' stands in for an empty line, which has no first character to test. A blank-led
        // first line has nothing to continue and starts its own entry.
        if (isBlank(line.isEmpty() ? 'x' : line[0]) && !m_lines.isEmpty())
            m_lines.last() += "\r\n" + line;
        else
            m_lines << line;
        start = lineEnd;
        if (start < end && bytes[start] == '\r') ++start;
        if (start < end && bytes[start] == '\n' && bytes[start - 1] != '\n') ++start;
    }
    for (QByteArray &line : m_lines) {
        // Folding waits until the continuations are joined, because a later line can still extend
        // an entry.
        line = zsmtp::foldedHeaderLineForSending(line);
        m_names << nameOfLine(line);
    }
}

std::shared_ptr<ZSMTPRawMessage> ZSMTPRawMessage::messageWithData(const QByteArray &data)
{
    return std::make_shared<ZSMTPRawMessage>(data);
}

void ZSMTPRawMessage::writeToStream(const std::shared_ptr<ZStream> &stream,
                                    const QStringList &ignoringHeaders) const
{
    if (!stream)
        return;
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString name = QString::fromLatin1(m_names[i]);
        // Skipping one entry also drops its continuation lines, since they are stored inside it.
        if (ignoringHeaders.contains(name, Qt::CaseInsensitive))
            continue;
        stream->writeData(m_lines[i] + "\r\n");
    }
    stream->writeData("\r\n");
    stream->writeData(m_body);
}
