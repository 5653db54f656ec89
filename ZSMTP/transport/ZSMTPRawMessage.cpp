#include "ZSMTP/transport/ZSMTPRawMessage.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "ZBasic/streams/ZStream.h"
#include "ZMessage/mime/ZHeaderLineFolding.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZSMTP/protocol/ZSMTPOutputStream.h"

namespace {
// How much of a header name a failure shows.
constexpr qsizetype maxShownNameChars = 80;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QByteArray nameOfLine(const QByteArray &line)
{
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
        if (isBlank(line.isEmpty() ? 'x' : line[0]) && !m_lines.isEmpty())
            m_lines.last() += "\r\n" + line;
        else
            m_lines << line;
        start = lineEnd;
        if (start < end && bytes[start] == '\r') ++start;
        if (start < end && bytes[start] == '\n' && bytes[start - 1] != '\n') ++start;
    }
    for (QByteArray &line : m_lines) {
        const QByteArray folded =
            zm::foldedHeaderLine(line, qsizetype(ZSMTPOutputStream::maxLineOctets));
        if (folded.isNull())
            throw ZException(
                ZSMTPHeaderLineTooLongException,
                zFormat(
                    ZLocalizedString("Protocol",
                                     "The header \"%@\" holds a word longer than %lu octets, so "
                                     "it cannot be folded for sending; the message was not sent"),
                    QString::fromLatin1(nameOfLine(line).left(maxShownNameChars)),
                    quint64(ZSMTPOutputStream::maxLineOctets)));
        line = folded;
        m_names << nameOfLine(line);
    }
}

std::shared_ptr<ZSMTPRawMessage> ZSMTPRawMessage::messageWithData(const QByteArray &data)
{
    return std::make_shared<ZSMTPRawMessage>(data);
}

void ZSMTPRawMessage::writeToStream(ZStream &stream, const QStringList &ignoringHeaders) const
{
    for (qsizetype i = 0; i < m_lines.size(); ++i) {
        const QString name = QString::fromLatin1(m_names[i]);
        if (ignoringHeaders.contains(name, Qt::CaseInsensitive)) continue;
        stream.writeData(m_lines[i] + "\r\n");
    }
    stream.writeData("\r\n");
    stream.writeData(m_body);
}
