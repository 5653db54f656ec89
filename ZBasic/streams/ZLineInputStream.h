#pragma once
// ZLineInputStream: a filter that hands out one line at a time, accepting
// CR, LF and CR LF as line ends. It reads the stream below one byte at a
// time, so put a buffered or in-memory stream under it. After a line that
// ended in a lone CR it inserts a ZPushbackInputStream under itself to give
// back the byte that followed; from then on read only through the line
// stream. A line longer than maxLineBytes raises ZLineTooLongException
// instead of growing without end; the stream is then inside that line and
// should be abandoned. One thread at a time.

#include "ZBasic/streams/ZFilterStream.h"

#include <memory>

// Raised when a line passes the stream's bound. User info "MaxLineBytes".
extern const QString ZLineTooLongException;

class ZLineInputStream : public ZFilterStream {
    Z_OBJECT(ZLineInputStream)
public:
    static constexpr quint64 initialLineBufferBytes = 128;
    static constexpr quint64 defaultMaxLineBytes = quint64(4) << 20;

    explicit ZLineInputStream(std::shared_ptr<ZStream> stream = nullptr);
    ~ZLineInputStream() override;
    static std::shared_ptr<ZLineInputStream> streamWithStream(std::shared_ptr<ZStream> stream);

    // The longest line, line end included, before ZLineTooLongException.
    quint64 maxLineBytes() const { return _maxLineBytes; }
    void setMaxLineBytes(quint64 bytes) { _maxLineBytes = qMax<quint64>(bytes, 2); }

    QByteArray readLineData() { return readLineDataTrimmingNewline(false); }
    // The next line, with its end (LF, CR or CR LF) or, when trimming,
    // without; an empty line is an empty, non-null array. The last line of
    // a stream may lack its end. Null at the end of the stream, and also
    // for a lone CR at the very end when trimming.
    QByteArray readLineDataTrimmingNewline(bool trim);

private:
    void growLineBuffer(quint64 count);
    void pushBack(int byte, bool wasPushback);

    std::unique_ptr<char[]> _lineBuffer;
    quint64 _lineBufferSize = 0;
    quint64 _maxLineBytes = defaultMaxLineBytes;
};
