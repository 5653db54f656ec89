#pragma once
// ZDataInputStream: reads a range of a byte array, which it keeps (shared,
// so the bytes never change under it). close does nothing; the stream stays
// readable. It exposes its unread bytes as its read window. One thread at a
// time.

#include "ZBasic/streams/ZStream.h"

class ZDataInputStream final : public ZStream {
    Z_OBJECT(ZDataInputStream)
public:
    explicit ZDataInputStream(const QByteArray &data = QByteArray());
    // Readable: from offset to the smaller of offset + length and the data's
    // size; an offset at or past the end gives a stream already at its end.
    ZDataInputStream(const QByteArray &data, quint64 offset, quint64 length);
    ~ZDataInputStream() override;
    static std::shared_ptr<ZDataInputStream> streamWithData(const QByteArray &data);

    quint64 readBytes(void *buffer, quint64 length) override;
    // Null for a length of 0 or at the end; the bytes share the data.
    QByteArray readDataOfLength(quint64 length) override;
    // Moves forward at most to the end, or back at most to the start of the
    // range; returns the signed distance moved.
    qint64 skipBy(qint64 distance) override;
    void close() override {}

private:
    QByteArray _data;
    const char *_start = nullptr;
};
