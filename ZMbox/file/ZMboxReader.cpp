#include "ZMbox/file/ZMboxReader.h"

#include <algorithm>

ZMboxReader::ZMboxReader(int fd, ZMboxChunks chunks)
    : m_lines(fd, 0, ZMboxLineReader::LongLines::Truncate, chunks)
{
}

QByteArrayView ZMboxReader::unquotedLine(QByteArrayView line)
{
    qsizetype quotes = 0;
    while (quotes < line.size() && line[quotes] == '>')
        ++quotes;
    if (quotes > 0 && isFromLine(line.sliced(quotes)))
        return line.sliced(1);
    return line;
}

bool ZMboxReader::nextMessage(ZMboxEntry &entry)
{
    ZMboxLineReader::Line line;
    while (m_lines.nextLine(line)) {
        m_scannedOffset = line.nextOffset;
        if (isFromLine(line.content)) {
            const bool finished = m_inMessage;
            if (finished) {
                m_current.endOffset = line.offset;
                entry = std::move(m_current);
            }
            m_current = ZMboxEntry();
            m_current.fromLine = line.content.first(std::min<qsizetype>(line.content.size(), maxFromLineBytes)).toByteArray();
            m_current.headerOffset = line.nextOffset;
            m_inMessage = true;
            if (finished)
                return true;
        } else if (m_inMessage && line.isEmpty() && m_current.contentOffset == 0) {
            m_current.contentOffset = line.nextOffset;
        }
    }
    if (!m_inMessage)
        return false;
    m_current.endOffset = m_scannedOffset;
    entry = std::move(m_current);
    m_inMessage = false;
    return true;
}

ZMboxChunks ZMboxReader::chunksForRange(quint64 offset, quint64 endOffset)
{
    ZMboxChunks chunks;
    if (endOffset > offset) {
        // The next message's "From " line decides where the body ends; it
        // is taken whole, so most messages need one read.
        constexpr quint64 fromBytes = 1024;
        chunks.first = qsizetype(std::min<quint64>(endOffset - offset + fromBytes, quint64(chunks.max)));
    }
    return chunks;
}

namespace {

void appendLine(QByteArray &data, QByteArrayView line)
{
    data.append(ZMboxReader::unquotedLine(line));
    data.append("\r\n", 2);
}

} // namespace

QByteArray ZMboxReader::headerData(int fd, quint64 headerOffset, quint64 contentOffset,
                                   ZMboxChunks chunks)
{
    if (contentOffset < headerOffset)
        return QByteArray();
    QByteArray data("");
    if (contentOffset == headerOffset)
        return data;
    // The header, with the empty line that ends it, ends at contentOffset:
    // one read of that size finds it.
    const qsizetype size = qsizetype(std::min<quint64>(contentOffset - headerOffset, quint64(chunks.max)));
    data.reserve(size + size / 16);
    chunks.first = size;
    ZMboxLineReader lines(fd, headerOffset, ZMboxLineReader::LongLines::Keep, chunks);
    ZMboxLineReader::Line line;
    while (lines.nextLine(line) && !line.isEmpty())
        appendLine(data, line.content);
    return data;
}

QByteArray ZMboxReader::contentData(int fd, quint64 contentOffset, ZMboxChunks chunks)
{
    if (contentOffset == 0)
        return QByteArray();
    QByteArray data("");
    // Room for the first read's lines with CR LF ends, made once: growing
    // line by line copied most bodies twice more.
    data.reserve(chunks.first + chunks.first / 16);
    ZMboxLineReader lines(fd, contentOffset, ZMboxLineReader::LongLines::Keep, chunks);
    ZMboxLineReader::Line line;
    bool heldBack = false; // an empty line that counts only if a line follows
    while (lines.nextLine(line) && !isFromLine(line.content)) {
        if (heldBack)
            data.append("\r\n", 2);
        heldBack = line.isEmpty();
        if (!heldBack)
            appendLine(data, line.content);
    }
    return data;
}
