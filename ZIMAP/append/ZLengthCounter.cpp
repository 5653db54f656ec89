/*
 * Adds up the size of all writes and copies the bytes aside until the total first exceeds the
 * maximum.
 */
#include "ZIMAP/append/ZLengthCounter.h"

#include "Platform/runtime/ZClass.h"

#include <algorithm>

Z_DEFINE_CLASS(ZLengthCounter, ZStream, 0) {}

ZLengthCounter::ZLengthCounter(quint64 maxBufferSize)
    : _maxBufferSize(maxBufferSize), _keeping(maxBufferSize > 0)
{
    if (_keeping)
        _buffer.reserve(qsizetype(std::min(maxBufferSize, initialBufferBytes)));
}

ZLengthCounter::~ZLengthCounter() = default;

void ZLengthCounter::writeBytes(const void *bytes, quint64 length)
{
    _length += length;
    if (!_keeping)
        return;
    // Tested before the append, so the buffer does not outgrow the maximum. Assigning a new array
    // gives the memory back.
    if (_length > _maxBufferSize) {
        _keeping = false;
        _buffer = QByteArray();
        return;
    }
    if (quint64(_buffer.capacity()) < _length)
        _buffer.reserve(qsizetype(_length));
    _buffer.append(static_cast<const char *>(bytes), qsizetype(length));
}
