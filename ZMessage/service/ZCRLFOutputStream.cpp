/*
 * Turns a lone CR, a lone LF and CR LF alike into CR LF on the way to the wrapped stream,
 * remembering the last byte between calls so that a pair split over two writes gives one line end.
 */
#include "ZMessage/service/ZCRLFOutputStream.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZCRLFOutputStream, ZFilterStream, 0) {}

ZCRLFOutputStream::ZCRLFOutputStream(std::shared_ptr<ZStream> stream)
    : ZFilterStream(std::move(stream))
{}

ZCRLFOutputStream::~ZCRLFOutputStream() = default;

void ZCRLFOutputStream::writeBytes(const void *bytes, quint64 length)
{
    const char *p = static_cast<const char *>(bytes);
    const char *end = p + length;
    const char *run = p;
    for (; p < end; ++p) {
        const char c = *p;
        if (c != '\r' && c != '\n') {
            _lastByte = quint8(c);
            continue;
        }
        if (p > run)
            ZFilterStream::writeBytes(run, quint64(p - run));
        run = p + 1;
        if (c == '\n' && _lastByte == '\r') {
            _lastByte = '\n'; // the CR already went out as CR LF
            continue;
        }
        ZFilterStream::writeBytes("\r\n", 2);
        // Records the CR read and not the LF just written, so a following LF is dropped: CR CR LF
        // gives two line ends.
        _lastByte = quint8(c);
    }
    if (end > run)
        ZFilterStream::writeBytes(run, quint64(end - run));
}
