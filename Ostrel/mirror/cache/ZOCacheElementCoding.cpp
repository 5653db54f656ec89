// The element's record in a message cache file: 25 big-endian fields, each
// string as a 4-byte length and its bytes (0x7FFFFFFF and no bytes for
// none), the user flags as a count and that many strings.
#include "Ostrel/mirror/cache/ZOCacheElement.h"

#include <QScopeGuard>
#include <QStringList>
#include <QtEndian>
#include <cstring>

#include "Ostrel/mirror/cache/ZOCacheRecordReader.h"
#include "ZMessage/mime/ZFlags.h"

namespace {

void putUInt32(QByteArray &out, quint32 value)
{
    char bytes[4];
    qToBigEndian(value, bytes);
    out.append(bytes, 4);
}

void putInt64(QByteArray &out, qint64 value)
{
    char bytes[8];
    qToBigEndian(value, bytes);
    out.append(bytes, 8);
}

void putDouble(QByteArray &out, double value)
{
    quint64 bits;
    std::memcpy(&bits, &value, sizeof bits);
    char bytes[8];
    qToBigEndian(bits, bytes);
    out.append(bytes, 8);
}

void putString(QByteArray &out, const char *string)
{
    if (!string) {
        putUInt32(out, ZOCacheRecordReader::nullLength);
        return;
    }
    const size_t length = std::strlen(string);
    putUInt32(out, quint32(length));
    out.append(string, qsizetype(length));
}

// The bytes before the first NUL: what the element keeps of a string.
QByteArrayView beforeNul(QByteArrayView bytes)
{
    if (bytes.isNull())
        return bytes;
    const qsizetype nul = bytes.indexOf('\0');
    return nul < 0 ? bytes : bytes.first(nul);
}

} // namespace

void ZOCacheElement::encode(QByteArray &out) const
{
    using F = Field;
    putInt64(out, _uid);
    putString(out, cString(F::POP3UID));
    putString(out, cString(F::FileName));
    putDouble(out, _lastModifiedTimeInterval);
    putUInt32(out, _headerSize);
    putUInt32(out, _size);
    putUInt32(out, systemFlags());
    const QStringList userFlags = _flags ? _flags->userFlags() : QStringList();
    putUInt32(out, quint32(userFlags.size()));
    for (const QString &flag : userFlags)
        putString(out, flag.toUtf8().constData());
    putDouble(out, _sentTimeInterval);
    putDouble(out, _receivedTimeInterval);
    for (int i = int(F::CorrectedCharset); i < fieldCount; ++i)
        putString(out, cString(Field(i)));
}

void ZOCacheElement::decode(ZOCacheRecordReader &reader, ZBulkArena *arena)
{
    std::array<QByteArrayView, fieldCount> fields;
    // Each field is taken as soon as it is read, so what came before a
    // short read stays filled.
    auto keepStringsRead = qScopeGuard([&] { setStrings(fields, arena); });
    _uid = reader.readInt64();
    fields[size_t(Field::POP3UID)] = beforeNul(reader.readString());
    fields[size_t(Field::FileName)] = beforeNul(reader.readString());
    _lastModifiedTimeInterval = reader.readDouble();
    _headerSize = reader.readUInt32();
    _size = reader.readUInt32();
    const quint32 systemFlags = reader.readUInt32();
    const quint32 count = reader.readUInt32();
    QStringList userFlags;
    for (quint32 i = 0; i < count; ++i) {
        const QByteArrayView bytes = reader.readString();
        if (bytes.isNull())
            continue; // no name, no flag (the writer never makes one)
        const QByteArrayView name = beforeNul(bytes);
        const QString text = QString::fromUtf8(name);
        // Bytes that are not UTF-8 make no flag.
        if (text.toUtf8() != name)
            continue;
        userFlags << text;
    }
    _flags = ZFlags::flagsWithSystemFlags(systemFlags, userFlags);
    _sentTimeInterval = reader.readDouble();
    _receivedTimeInterval = reader.readDouble();
    for (int i = int(Field::CorrectedCharset); i < fieldCount; ++i)
        fields[size_t(i)] = beforeNul(reader.readString());
    // Taken here rather than by the guard, so that a failure to take them
    // passes as this call's own.
    keepStringsRead.dismiss();
    setStrings(fields, arena);
}
