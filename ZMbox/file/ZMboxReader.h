#pragma once
// ZMboxReader: reads an mbox file without holding it in memory. Scanning
// walks the file once in pieces and yields, message by message, where each
// one lies (its From line and offsets); the header and body bytes of one
// message are read later from those offsets.
//
// The format as read here:
// - A line ends at LF, CR LF or a lone CR.
// - A message starts at any line that begins "From " (so is at least 5
//   bytes long); no blank line is needed before it and the rest of the line
//   is not examined. Text before the first such line belongs to no message.
// - The header runs from the line after the From line up to the first empty
//   line; the body from the line after that up to the next From line or the
//   end of the file, less the one empty line that ends the message.
// - A line of one or more ">" followed by "From " loses one ">".
// Messages are handed out with CR LF after every line.
//
// Any thread, one reader per thread. Read failures raise
// NSFileHandleOperationException.

#include <QByteArray>
#include <QByteArrayView>

#include "ZMbox/file/ZMboxLineReader.h"

// Where one message lies in an mbox file.
struct ZMboxEntry {
    // The From line without its line end, cut to maxFromLineBytes.
    QByteArray fromLine;
    // The first header line.
    quint64 headerOffset = 0;
    // The first body line, just after the first empty line; 0 when the
    // message has no empty line.
    quint64 contentOffset = 0;
    // Where the next message's From line (or the end of the file) was.
    quint64 endOffset = 0;
};

class ZMboxReader {
public:
    static constexpr qsizetype maxFromLineBytes = ZMboxLineReader::maxTruncatedLineBytes;

    // Scans the open file from its start; the descriptor is not owned.
    explicit ZMboxReader(int fd, ZMboxChunks chunks = ZMboxChunks());

    // The next message; false after the last one.
    bool nextMessage(ZMboxEntry &entry);

    // The header lines, unquoted, each followed by CR LF: null when
    // contentOffset is below headerOffset (no empty line), empty when equal.
    static QByteArray headerData(int fd, quint64 headerOffset, quint64 contentOffset,
                                 ZMboxChunks chunks = ZMboxChunks());
    // The body lines, unquoted, each followed by CR LF; null when
    // contentOffset is 0. Of the empty lines that end the body, the last is
    // the separator and is dropped. A caller that knows where the message
    // ends reads it at once with chunksForRange.
    static QByteArray contentData(int fd, quint64 contentOffset, ZMboxChunks chunks = ZMboxChunks());

    // Read sizes that take [offset, endOffset) and the start of the next
    // From line in one read.
    static ZMboxChunks chunksForRange(quint64 offset, quint64 endOffset);

    // Whether a line (without line end) starts a message.
    static bool isFromLine(QByteArrayView line)
    {
        return line.size() >= 5 && line.startsWith(QByteArrayView("From "));
    }
    // The line with one ">" removed when it is ">"... followed by "From ".
    static QByteArrayView unquotedLine(QByteArrayView line);

private:
    ZMboxLineReader m_lines;
    bool m_inMessage = false;
    quint64 m_scannedOffset = 0;
    ZMboxEntry m_current;
};
