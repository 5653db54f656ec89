#include "ZBasic/streams/ZStream.h"

#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"

#include <memory>

namespace {
// A request up to this size is one read into a buffer of exactly that size.
constexpr quint64 singleReadMaxBytes = 65536;
// Larger requests (availableData asks for 4 GiB) grow in pieces of this size.
constexpr quint64 readPieceBytes = 40960;
constexpr quint64 availableDataBytes = 4294967295u;
} // namespace

Z_DEFINE_CLASS(ZStream, ZObject, 0)
{
    cls.addMethod("flush", &ZStream::flush);
    cls.addMethod("close", &ZStream::close);
    cls.addMethod("availableData", &ZStream::availableData);
}

ZStream::~ZStream() = default;

quint64 ZStream::readBytes(void *, quint64)
{
    zb::subclassResponsibility(this, zsel("readBytes:length:"));
}

void ZStream::writeBytes(const void *, quint64)
{
    zb::subclassResponsibility(this, zsel("writeBytes:length:"));
}

int ZStream::readByteSlowly()
{
    unsigned char c;
    return readBytes(&c, 1) == 1 ? c : -1;
}

QByteArray ZStream::readDataOfLength(quint64 length)
{
    if (length == 0)
        return QByteArray();
    if (length <= singleReadMaxBytes) {
        QByteArray data(qsizetype(length), Qt::Uninitialized);
        const quint64 n = readBytesFast(data.data(), length);
        if (n == 0)
            return QByteArray();
        data.truncate(qsizetype(n));
        return data;
    }
    // Read straight into the result's tail; its room doubles as it fills,
    // so a large result is copied a logarithmic number of times.
    QByteArray data;
    data.reserve(qsizetype(readPieceBytes));
    quint64 remaining = length;
    while (remaining > 0) {
        const quint64 want = qMin(remaining, readPieceBytes);
        const qsizetype old = data.size();
        if (old + qsizetype(want) > data.capacity())
            data.reserve(qMax(data.capacity() * 2, old + qsizetype(want)));
        data.resize(old + qsizetype(want));
        const quint64 n = readBytesFast(data.data() + old, want);
        data.resize(old + qsizetype(n));
        if (n == 0)
            break;
        remaining -= n;
    }
    return data.isEmpty() ? QByteArray() : data;
}

QByteArray ZStream::availableData()
{
    return readDataOfLength(availableDataBytes);
}

qint64 ZStream::skipBy(qint64 distance)
{
    if (distance <= 0)
        return 0;
    auto scratch = std::make_unique<char[]>(readPieceBytes);
    quint64 remaining = quint64(distance);
    while (remaining > 0) {
        const quint64 n = readBytesFast(scratch.get(), qMin(remaining, readPieceBytes));
        if (n == 0)
            break;
        remaining -= n;
    }
    return distance - qint64(remaining);
}

void ZStream::flush() {}

void ZStream::close() {}
