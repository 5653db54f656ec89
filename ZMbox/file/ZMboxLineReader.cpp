/*
 * Splits a file into lines over one sliding buffer. nextLine() looks for the nearest LF and CR
 * from m_begin and calls fill() when the answer lies beyond the bytes held; fill() slides the
 * consumed bytes out, reads on, and the loop searches again. Buffer positions count from
 * m_bufferOffset, so all of them must shift together when the front is dropped.
 */
#include "ZMbox/file/ZMboxLineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "Platform/core/ZException.h"

ZMboxLineReader::ZMboxLineReader(int fd, quint64 offset, LongLines longLines, ZMboxChunks chunks)
    : m_fd(fd),
      m_longLines(longLines),
      m_bufferOffset(offset),
      m_chunk(std::max<qsizetype>(1, chunks.first)),
      m_maxChunk(std::max(m_chunk, chunks.max))
{
}

qsizetype ZMboxLineReader::find(char c, Search &search, qsizetype from)
{
    if (search.at < from || search.end < from)
        search.at = search.end = from;
    // Equal at and end mean that no hit was found before end. After a miss over 16 bytes, a fill
    // to 32 searches only positions 16 to 31.
    if (search.at == search.end && search.end < m_end) {
        const char *base = m_buffer.constData();
        const void *hit = std::memchr(base + search.end, c, size_t(m_end - search.end));
        search.at = hit ? static_cast<const char *>(hit) - base : m_end;
        search.end = m_end;
    }
    return search.at;
}

void ZMboxLineReader::dropFront(qsizetype count)
{
    if (count <= 0)
        return;
    char *base = m_buffer.data();
    std::memmove(base, base + count, size_t(m_end - count));
    m_end -= count;
    m_begin -= count;
    m_bufferOffset += quint64(count);
    m_lf.at -= count;
    m_lf.end -= count;
    m_cr.at -= count;
    m_cr.end -= count;
}

bool ZMboxLineReader::fill()
{
    if (m_atEnd)
        return false;
    dropFront(m_begin);
    // A line that outgrows the largest chunk (and is well past the head a
    // caller may look at) is cut when the caller only wants its start.
    const qsizetype truncateAt = std::max(m_maxChunk, 2 * maxTruncatedLineBytes);
    if (m_longLines == LongLines::Truncate && m_end >= truncateAt) {
        // dropFront() has just moved the line's first byte to position 0, so m_bufferOffset is the
        // line's offset. Later cuts of the same line keep this head and only add to m_longDropped.
        if (!m_inLongLine) {
            m_inLongLine = true;
            m_longOffset = m_bufferOffset;
            m_longDropped = 0;
            m_longHead = QByteArray(m_buffer.constData(), maxTruncatedLineBytes);
        }
        // A CR at the very end may pair with an LF still unread: keep it.
        const qsizetype keep = m_buffer.at(m_end - 1) == '\r' ? 1 : 0;
        m_longDropped += quint64(m_end - keep);
        m_begin = m_end - keep;
        dropFront(m_begin);
    }
    const qsizetype needed = m_end + m_chunk;
    if (m_buffer.size() < needed) {
        // Grow geometrically: a kept line of any length costs linear time.
        if (m_buffer.capacity() < needed)
            m_buffer.reserve(std::max(needed, m_buffer.capacity() * 2));
        m_buffer.resize(needed);
    }
    for (;;) {
        const ssize_t n = ::pread(m_fd, m_buffer.data() + m_end, size_t(m_chunk),
                                  off_t(m_bufferOffset + quint64(m_end)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            ZException::raise(NSFileHandleOperationException, "pread: %s", std::strerror(errno));
        if (n == 0) {
            m_atEnd = true;
            return false;
        }
        // A short read is accepted as it is; only a read of 0 bytes marks the end.
        m_end += n;
        m_chunk = std::min(m_chunk * 2, m_maxChunk);
        return true;
    }
}

bool ZMboxLineReader::nextLine(Line &line)
{
    for (;;) {
        const qsizetype lf = find('\n', m_lf, m_begin);
        const qsizetype cr = find('\r', m_cr, m_begin);
        // In "ab\r\ncd" cr is 2 and lf is 3, so stop is 2 and endLength becomes 2. The next line
        // then begins at 4, and the LF does not yield an empty line of its own.
        qsizetype stop = std::min(lf, cr);
        qsizetype endLength = 1;
        if (stop < m_end && stop == cr) {
            if (cr + 1 == m_end && !m_atEnd) {
                fill(); // the byte after the CR decides between CR and CR LF
                continue;
            }
            if (cr + 1 < m_end && m_buffer.at(cr + 1) == '\n')
                endLength = 2;
        }
        if (stop == m_end) {
            if (!m_atEnd) {
                fill();
                continue;
            }
            // A cut line may have left the buffer empty at the end of the file; it must still be
            // handed out.
            if (m_begin == m_end && !m_inLongLine)
                return false;
            endLength = 0; // the last line, without line end
        }
        // Taken only after the last fill(), which may move or reallocate the buffer.
        const char *base = m_buffer.constData();
        const qsizetype length = stop - m_begin;
        if (m_inLongLine) {
            line.offset = m_longOffset;
            line.length = m_longDropped + quint64(length);
            line.content = QByteArrayView(m_longHead);
            m_inLongLine = false;
        } else {
            line.offset = m_bufferOffset + quint64(m_begin);
            line.length = quint64(length);
            line.content = QByteArrayView(base + m_begin, length);
        }
        m_begin = stop + endLength;
        line.nextOffset = m_bufferOffset + quint64(m_begin);
        return true;
    }
}
