#pragma once
// ZMboxLineReader: the lines of an open file from an offset, read in pieces
// with pread (the descriptor's own position is never used or moved), so a
// file of any size is read with a bounded buffer. A line ends at LF, CR LF
// or a lone CR; the last line of the file may have no line end.
//
// Lines longer than the largest chunk are kept whole (Keep: the caller wants
// their bytes) or cut to their first maxTruncatedLineBytes bytes (Truncate:
// the caller only looks at their start), so Truncate reads a file with a
// line of any length in a few chunks of memory.
//
// Used by one thread at a time. Read failures raise
// NSFileHandleOperationException with the system's text.

#include <QByteArray>
#include <QByteArrayView>

// How much is read at a time: first, doubling up to max (tests make them
// small to put piece boundaries everywhere). With Truncate, lines longer than
// max (and than twice maxTruncatedLineBytes) are cut.
struct ZMboxChunks {
    qsizetype first = 16 * 1024;
    qsizetype max = 1024 * 1024;
};

class ZMboxLineReader {
public:
    enum class LongLines { Keep, Truncate };

    static constexpr qsizetype maxTruncatedLineBytes = 4096;

    struct Line {
        quint64 offset = 0;     // of the line's first byte
        quint64 nextOffset = 0; // just after its line end
        quint64 length = 0;     // of its content, line end not counted
        // The content without line end; with Truncate, only its first
        // maxTruncatedLineBytes bytes when it is longer. Valid until the next
        // call.
        QByteArrayView content;
        bool isEmpty() const { return length == 0; }
    };

    // The descriptor is not owned.
    ZMboxLineReader(int fd, quint64 offset, LongLines longLines, ZMboxChunks chunks = ZMboxChunks());

    // The next line; false at the end of the file.
    bool nextLine(Line &line);

private:
    // Where the next byte c lies at or after from in the buffer (m_end when
    // none); remembers how far it looked so no byte is searched twice.
    struct Search {
        qsizetype at = 0;
        qsizetype end = 0;
    };
    qsizetype find(char c, Search &search, qsizetype from);
    // Makes room and reads more; false at the end of the file.
    bool fill();
    void dropFront(qsizetype count);

    int m_fd;
    LongLines m_longLines;
    QByteArray m_buffer;
    quint64 m_bufferOffset; // file offset of m_buffer[0]
    qsizetype m_begin = 0;  // start of the current line in the buffer
    qsizetype m_end = 0;    // bytes held
    qsizetype m_chunk;
    qsizetype m_maxChunk;
    bool m_atEnd = false;
    Search m_lf, m_cr;
    // A line cut short (Truncate): its start, its kept head and the content
    // bytes already dropped.
    bool m_inLongLine = false;
    quint64 m_longOffset = 0;
    quint64 m_longDropped = 0;
    QByteArray m_longHead;
};
