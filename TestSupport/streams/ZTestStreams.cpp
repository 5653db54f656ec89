/*
 * Test doubles for both directions of a stream. The input copies its data out in bounded chunks
 * and moves its offset only after a successful read; the output keeps a copy of each write and
 * counts flushes and closes, so a test can check the calls afterwards.
 */
#include "TestSupport/streams/ZTestStreams.h"

#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <cstring>

Z_DEFINE_CLASS(ZChunkedInputStream, ZStream, 0) {}
Z_DEFINE_CLASS(ZRecordingOutputStream, ZStream, 0) {}

// A chunk size of 0 is raised to 1, since reads would otherwise return 0 bytes with data still
// left.
ZChunkedInputStream::ZChunkedInputStream(const QByteArray &data, quint64 chunkBytes,
                                         quint64 failAt)
    : m_data(data), m_chunkBytes(qMax<quint64>(chunkBytes, 1)), m_failAt(failAt)
{}

quint64 ZChunkedInputStream::readBytes(void *buffer, quint64 length)
{
    if (length == 0)
        return 0;
    ++readCalls;
    quint64 n = qMin(qMin(length, m_chunkBytes), quint64(m_data.size()) - m_offset);
    // With 10 bytes, chunks of 4 and failAt 6, the first read gives 4 bytes and the second raises,
    // as 4 + 4 > 6, leaving the offset at 4. Counting at least one byte lets failAt 10 raise at
    // the end of the data, where n is 0.
    if (m_failAt != noFailure && m_offset + qMax<quint64>(n, 1) > m_failAt)
        ZException::raise(NSGenericException, "chunked input failed at %llu", m_failAt);
    std::memcpy(buffer, m_data.constData() + m_offset, size_t(n));
    m_offset += n;
    return n;
}

void ZRecordingOutputStream::writeBytes(const void *bytes, quint64 length)
{
    if (failWrite)
        ZException::raise(NSGenericException, "write failed");
    writes.append(QByteArray(static_cast<const char *>(bytes), qsizetype(length)));
}

void ZRecordingOutputStream::flush()
{
    ++flushCount;
    if (failFlush)
        ZException::raise(NSGenericException, "flush failed");
}

void ZRecordingOutputStream::close()
{
    ++closeCount;
}

QByteArray ZRecordingOutputStream::all() const
{
    QByteArray result;
    for (const QByteArray &w : writes)
        result += w;
    return result;
}
