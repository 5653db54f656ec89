#pragma once
// Streams for tests: an input that hands out at most N bytes per read and can
// fail at an offset, and an output that records every call. Both expose no
// read window, so readers above them take their slow path.

#include <QByteArray>
#include <QList>

#include "ZBasic/streams/ZStream.h"

class ZChunkedInputStream : public ZStream {
    Z_OBJECT(ZChunkedInputStream)
public:
    static constexpr quint64 noFailure = ~quint64(0);

    // Each read returns at most chunkBytes bytes (at least 1). With failAt
    // set, a read that would pass that offset raises NSGenericException
    // "chunked input failed at %llu" instead.
    explicit ZChunkedInputStream(const QByteArray &data = QByteArray(), quint64 chunkBytes = 1,
                                 quint64 failAt = noFailure);
    quint64 readBytes(void *buffer, quint64 length) override;
    void close() override { ++closeCount; }

    // The number of readBytes calls with a length above 0.
    int readCalls = 0;
    int closeCount = 0;
    quint64 offset() const { return m_offset; }

private:
    QByteArray m_data;
    quint64 m_chunkBytes;
    quint64 m_failAt;
    quint64 m_offset = 0;
};

class ZRecordingOutputStream : public ZStream {
    Z_OBJECT(ZRecordingOutputStream)
public:
    void writeBytes(const void *bytes, quint64 length) override;
    void flush() override;
    void close() override;

    // Every writeBytes call, in order (including empty ones).
    QList<QByteArray> writes;
    QByteArray all() const;
    int flushCount = 0;
    int closeCount = 0;
    // When set, flush raises NSGenericException "flush failed" (after counting).
    bool failFlush = false;
    // When set, writeBytes raises NSGenericException "write failed" and records nothing.
    bool failWrite = false;
};
