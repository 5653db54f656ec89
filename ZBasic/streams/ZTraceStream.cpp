/*
 * Passes bytes to and from the wrapped stream and, while _trace is set, copies them to a second
 * stream. In sensitive mode a fixed text stands in the trace for the bytes written.
 */
#include "ZBasic/streams/ZTraceStream.h"

#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZFileStream.h"

Z_DEFINE_CLASS(ZTraceStream, ZFilterStream, 0) {}

const QByteArray ZTraceStream::hiddenCredentialsText = QByteArrayLiteral("[credentials hidden]");

ZTraceStream::ZTraceStream(std::shared_ptr<ZStream> stream, std::shared_ptr<ZStream> traceStream)
    : ZFilterStream(std::move(stream)),
      _traceStream(traceStream ? std::move(traceStream) : ZFileStream::streamWithStandardOutput())
{}

ZTraceStream::~ZTraceStream() = default;

std::shared_ptr<ZTraceStream> ZTraceStream::streamWithStream(std::shared_ptr<ZStream> stream,
                                                             std::shared_ptr<ZStream> traceStream)
{
    return std::make_shared<ZTraceStream>(std::move(stream), std::move(traceStream));
}

void ZTraceStream::setSensitive(bool sensitive)
{
    // Only the change from off to on allows the text again, so a run of sensitive writes shows it
    // once.
    if (sensitive && !_sensitive)
        _hiddenShown = false;
    _sensitive = sensitive;
}

void ZTraceStream::writeSensitiveBytes(const void *bytes, quint64 length)
{
    // The earlier mode is restored on both paths, so a call made inside a sensitive stretch does
    // not end it.
    const bool was = _sensitive;
    setSensitive(true);
    try {
        writeBytes(bytes, length);
    } catch (...) {
        setSensitive(was);
        throw;
    }
    setSensitive(was);
}

quint64 ZTraceStream::readBytes(void *buffer, quint64 length)
{
    if (!_stream)
        return 0;
    const quint64 n = _readImp(buffer, length);
    // Copies the n bytes that arrived, not the length asked for.
    if (n > 0 && _trace)
        _traceStream->writeBytes(buffer, n);
    return n;
}

void ZTraceStream::writeBytes(const void *bytes, quint64 length)
{
    // The wrapped stream comes first, so a write that throws there leaves nothing in the trace.
    ZFilterStream::writeBytes(bytes, length);
    if (length == 0 || !_trace)
        return;
    if (!_sensitive) {
        _traceStream->writeBytes(bytes, length);
    } else if (!_hiddenShown) {
        _hiddenShown = true;
        _traceStream->writeData(hiddenCredentialsText);
    }
}
