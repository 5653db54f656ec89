#include "Ostrel/mirror/cache/ZOCacheRecordReader.h"

#include <QtEndian>
#include <cstring>

#include "Platform/core/ZException.h"

void ZOCacheRecordReader::raiseEndOfData()
{
    ZException::raise(NSInternalInconsistencyException, "*** End of data encountered prematurely");
}

const char *ZOCacheRecordReader::take(qsizetype length)
{
    if (length < 0 || length > bytesLeft())
        raiseEndOfData();
    const char *at = _bytes.data() + _position;
    _position += length;
    return at;
}

quint32 ZOCacheRecordReader::readUInt32()
{
    return qFromBigEndian<quint32>(take(4));
}

qint64 ZOCacheRecordReader::readInt64()
{
    return qFromBigEndian<qint64>(take(8));
}

double ZOCacheRecordReader::readDouble()
{
    const quint64 bits = qFromBigEndian<quint64>(take(8));
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

QByteArrayView ZOCacheRecordReader::readString()
{
    const quint32 length = readUInt32();
    if (length >= nullLength)
        return QByteArrayView();
    const char *at = take(qsizetype(length));
    // A view of no bytes that is not null: the empty string.
    return QByteArrayView(at, qsizetype(length));
}

void ZOCacheRecordReader::skipRecord()
{
    take(8);           // UID
    readString();      // POP3 UID
    readString();      // file name
    take(8 + 4 + 4 + 4); // file time, header size, size, system flags
    const quint32 userFlags = readUInt32();
    for (quint32 i = 0; i < userFlags; ++i)
        readString();
    take(8 + 8);       // sent and received times
    for (int i = 0; i < 14; ++i) // corrected charset and the thirteen headers
        readString();
}
