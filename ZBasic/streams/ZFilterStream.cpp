/*
 * Forwards reads, writes and flushes to one wrapped stream, and skips them when there is none.
 * Reads go through _readImp, which can copy from the wrapped stream's window without a virtual
 * call, while the other calls go through _stream, so both have to refer to the same object.
 */
#include "ZBasic/streams/ZFilterStream.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZFilterStream, ZStream, 0) {}

ZFilterStream::ZFilterStream(std::shared_ptr<ZStream> stream)
{
    setStream(std::move(stream));
}

ZFilterStream::~ZFilterStream() = default;

std::shared_ptr<ZFilterStream> ZFilterStream::streamWithStream(std::shared_ptr<ZStream> stream)
{
    return std::make_shared<ZFilterStream>(std::move(stream));
}

void ZFilterStream::setStream(std::shared_ptr<ZStream> stream)
{
    // The raw pointer is taken before the move: std::move leaves the parameter null, and _readImp
    // would then be empty while _stream is set.
    _readImp = ZReadImp(stream.get());
    _stream = std::move(stream);
}

quint64 ZFilterStream::readBytes(void *buffer, quint64 length)
{
    if (!_stream)
        return 0;
    return _readImp(buffer, length);
}

void ZFilterStream::writeBytes(const void *bytes, quint64 length)
{
    if (_stream)
        _stream->writeBytes(bytes, length);
}

void ZFilterStream::flush()
{
    if (_stream)
        _stream->flush();
}

void ZFilterStream::close()
{
    if (!_stream)
        return;
    // The close must happen even when the flush cannot: a broken connection
    // still has to give back its socket.
    try {
        _stream->flush();
    } catch (const ZException &e) {
        ZLog("-[%@ close]: flush failed: %@: %@", className(), e.name(), e.reason());
    } catch (const std::exception &e) {
        ZLog("-[%@ close]: flush failed: %s", className(), e.what());
    }
    _stream->close();
}
