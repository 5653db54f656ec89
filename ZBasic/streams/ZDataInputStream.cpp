/*
 * Reads a range of an in-memory array by moving one pointer. The constructor sets _start and
 * _readEnd as the bounds, and readBytes, readDataOfLength and skipBy move _readNext between them.
 * The pointers lead into _data, so it must not be changed or replaced while the stream lives.
 */
#include "ZBasic/streams/ZDataInputStream.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZDataInputStream, ZStream, 0) {}

ZDataInputStream::ZDataInputStream(const QByteArray &data)
    : ZDataInputStream(data, 0, quint64(data.size()))
{}

ZDataInputStream::ZDataInputStream(const QByteArray &data, quint64 offset, quint64 length)
    : _data(data)
{
    const quint64 size = quint64(_data.size());
    const quint64 start = qMin(offset, size);
    // Compares with the room left because start + length could wrap around. With 10 bytes, offset
    // 4 and length 100, 100 exceeds 6 and the range ends at 10.
    const quint64 end = length > size - start ? size : start + length;
    _start = _data.constData() + start;
    _readNext = _start;
    _readEnd = _data.constData() + end;
}

ZDataInputStream::~ZDataInputStream() = default;

std::shared_ptr<ZDataInputStream> ZDataInputStream::streamWithData(const QByteArray &data)
{
    return std::make_shared<ZDataInputStream>(data);
}

quint64 ZDataInputStream::readBytes(void *buffer, quint64 length)
{
    const quint64 n = qMin(length, quint64(_readEnd - _readNext));
    if (n == 0)
        return 0;
    std::memcpy(buffer, _readNext, size_t(n));
    _readNext += n;
    return n;
}

QByteArray ZDataInputStream::readDataOfLength(quint64 length)
{
    const quint64 n = qMin(length, quint64(_readEnd - _readNext));
    if (n == 0)
        return QByteArray();
    // Counted from the start of _data, not of the range, as sliced expects.
    const qsizetype from = _readNext - _data.constData();
    _readNext += n;
    return _data.sliced(from, qsizetype(n));
}

qint64 ZDataInputStream::skipBy(qint64 distance)
{
    if (distance > 0) {
        const quint64 n = qMin(quint64(distance), quint64(_readEnd - _readNext));
        _readNext += n;
        return qint64(n);
    }
    if (distance < 0) {
        // The unsigned subtraction gives the magnitude even for the lowest qint64, which has no
        // positive counterpart.
        const quint64 n = qMin(quint64(0) - quint64(distance), quint64(_readNext - _start));
        _readNext -= n;
        return -qint64(n);
    }
    return 0;
}
