/*
 * Collects written bytes by appending them to a shared QByteArray. Each constructor makes an array
 * when none is given, so the other methods use _data without a null check.
 */
#include "ZBasic/streams/ZDataOutputStream.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <limits>

Z_DEFINE_CLASS(ZDataOutputStream, ZStream, 0) {}

ZDataOutputStream::ZDataOutputStream(quint64 capacity) : _data(std::make_shared<QByteArray>())
{
    // The capacity is only a hint: it is capped at 1 MiB so that a huge value does not claim
    // memory up front, and the array still grows past it.
    _data->reserve(qsizetype(qMin(capacity, quint64(1) << 20)));
}

ZDataOutputStream::ZDataOutputStream(std::shared_ptr<QByteArray> mutableData)
    : _data(mutableData ? std::move(mutableData) : std::make_shared<QByteArray>())
{}

ZDataOutputStream::~ZDataOutputStream() = default;

std::shared_ptr<ZDataOutputStream> ZDataOutputStream::streamWithCapacity(quint64 capacity)
{
    return std::make_shared<ZDataOutputStream>(capacity);
}

std::shared_ptr<ZDataOutputStream>
ZDataOutputStream::streamWithMutableData(std::shared_ptr<QByteArray> data)
{
    return std::make_shared<ZDataOutputStream>(std::move(data));
}

void ZDataOutputStream::writeBytes(const void *bytes, quint64 length)
{
    if (length == 0)
        return;
    // Compares with the room left, so that neither the new size nor the cast below can overflow.
    if (length > quint64(std::numeric_limits<qsizetype>::max()) - quint64(_data->size()))
        ZException::raise(NSMallocException, "*** -[%@ writeBytes:length:]: length %llu too large",
                          className(), length);
    _data->append(static_cast<const char *>(bytes), qsizetype(length));
}
