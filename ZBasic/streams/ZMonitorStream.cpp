/*
 * Counts the bytes that pass and calls the delegate whenever the increment is reached. Both
 * directions cut a transfer with roomBeforeReport, so that a piece ends at a report point at the
 * latest, and then hand its size to count. The arithmetic depends on _counter staying below a
 * nonzero increment.
 */
#include "ZBasic/streams/ZMonitorStream.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZMonitorStream, ZFilterStream, 0) {}
Z_DEFINE_CLASS(ZMonitorInputStream, ZMonitorStream, 0) {}
Z_DEFINE_CLASS(ZMonitorOutputStream, ZMonitorStream, 0) {}

ZMonitorStream::ZMonitorStream(std::shared_ptr<ZStream> stream, quint64 increments)
    : ZFilterStream(std::move(stream)), _monitorIncrements(increments)
{}

void ZMonitorStream::setMonitorIncrements(quint64 increments)
{
    _monitorIncrements = increments;
    // Without this, roomBeforeReport could subtract a larger number from a smaller one and wrap
    // around to a huge value. With 3500 bytes counted, a new increment of 1000 leaves 500. An
    // increment of 0 is left out because the modulo would divide by zero.
    if (increments)
        _counter %= increments;
}

bool ZMonitorStream::count(quint64 r)
{
    _counter += r;
    _length += r;
    if (_counter < _monitorIncrements)
        return false;
    // The total in _length is not touched here, so reports carry a running total while _counter
    // starts on the next increment.
    _counter -= _monitorIncrements;
    return true;
}

ZMonitorInputStream::ZMonitorInputStream(std::shared_ptr<ZStream> stream,
                                         const std::shared_ptr<ZObject> &delegate,
                                         quint64 increments)
    : ZMonitorStream(std::move(stream), increments)
{
    setDelegate(delegate);
}

std::shared_ptr<ZMonitorInputStream>
ZMonitorInputStream::streamWithStream(std::shared_ptr<ZStream> stream,
                                      const std::shared_ptr<ZObject> &delegate, quint64 increments)
{
    return std::make_shared<ZMonitorInputStream>(std::move(stream), delegate, increments);
}

void ZMonitorInputStream::setDelegate(const std::shared_ptr<ZObject> &delegate)
{
    _delegate = delegate;
    // An object that does not implement the report interface is still kept as the delegate, but
    // the cast gives null and reads take the plain path. A null delegate turns reporting off in
    // the same way.
    auto reportTo = std::dynamic_pointer_cast<ZMonitorInputStreamDelegate>(delegate);
    _delRespondsToDidReadData = reportTo != nullptr;
    _reportTo = reportTo;
}

quint64 ZMonitorInputStream::readBytes(void *buffer, quint64 length)
{
    if (!_delRespondsToDidReadData || _monitorIncrements == 0)
        return ZFilterStream::readBytes(buffer, length);
    char *out = static_cast<char *>(buffer);
    quint64 total = 0;
    while (total < length) {
        const quint64 r =
            ZFilterStream::readBytes(out + total, qMin(length - total, roomBeforeReport()));
        // A short read does not end the loop; only a read of 0 bytes does, and the bytes gathered
        // before it are still returned.
        if (r == 0)
            break;
        total += r;
        if (count(r)) {
            // The flag stays true after the delegate has been destroyed. The lock then gives null
            // and counting goes on without a report; otherwise it keeps the delegate alive during
            // the call.
            if (auto d = _reportTo.lock())
                d->streamDidReadDataOfLength(this, _length);
        }
    }
    return total;
}

ZMonitorOutputStream::ZMonitorOutputStream(std::shared_ptr<ZStream> stream,
                                           const std::shared_ptr<ZObject> &delegate,
                                           quint64 increments)
    : ZMonitorStream(std::move(stream), increments)
{
    setDelegate(delegate);
}

std::shared_ptr<ZMonitorOutputStream>
ZMonitorOutputStream::streamWithStream(std::shared_ptr<ZStream> stream,
                                       const std::shared_ptr<ZObject> &delegate, quint64 increments)
{
    return std::make_shared<ZMonitorOutputStream>(std::move(stream), delegate, increments);
}

void ZMonitorOutputStream::setDelegate(const std::shared_ptr<ZObject> &delegate)
{
    _delegate = delegate;
    auto reportTo = std::dynamic_pointer_cast<ZMonitorOutputStreamDelegate>(delegate);
    _delRespondsToDidWriteData = reportTo != nullptr;
    _reportTo = reportTo;
}

void ZMonitorOutputStream::writeBytes(const void *bytes, quint64 length)
{
    if (!_delRespondsToDidWriteData || _monitorIncrements == 0) {
        ZFilterStream::writeBytes(bytes, length);
        return;
    }
    const char *in = static_cast<const char *>(bytes);
    quint64 done = 0;
    while (done < length) {
        // With an increment of 4096 and 4000 bytes counted, a write of 200 is split into 96 bytes,
        // a report, and then 104 bytes that count towards the next one.
        const quint64 piece = qMin(length - done, roomBeforeReport());
        ZFilterStream::writeBytes(in + done, piece);
        done += piece;
        // Counted after the write has returned, so a piece whose write throws is not added to the
        // totals.
        if (count(piece)) {
            if (auto d = _reportTo.lock())
                d->streamDidWriteDataOfLength(this, _length);
        }
    }
}
