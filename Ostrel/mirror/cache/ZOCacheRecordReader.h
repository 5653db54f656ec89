#pragma once
// ZOCacheRecordReader: reads the big-endian fields of a message cache file
// from bytes held in memory, never past their end: a field that does not fit
// in what is left raises NSInternalInconsistencyException "*** End of data
// encountered prematurely", and a string's length is checked against the
// bytes left before anything is copied. The views it hands out point into
// the caller's bytes. One thread at a time.

#include <QByteArrayView>
#include <QtGlobal>

class ZOCacheRecordReader {
public:
    // A string length at or above this means "no string" (and no bytes follow).
    static constexpr quint32 nullLength = 0x7fffffff;

    explicit ZOCacheRecordReader(QByteArrayView bytes) : _bytes(bytes) {}

    qsizetype position() const { return _position; }
    qsizetype bytesLeft() const { return _bytes.size() - _position; }

    quint32 readUInt32();
    qint64 readInt64();
    double readDouble();
    // The bytes of a string field; a null view for "no string". The view
    // holds the bytes as stored (a NUL among them included).
    QByteArrayView readString();
    // Passes over one element record without making anything of it.
    void skipRecord();

    // Raises the short-data failure.
    [[noreturn]] static void raiseEndOfData();

private:
    const char *take(qsizetype length);

    QByteArrayView _bytes;
    qsizetype _position = 0;
};
