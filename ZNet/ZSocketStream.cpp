/*
 * Adapts a socket to the stream interface by converting between the stream's unsigned lengths and
 * the socket's signed ones. Reading without a socket looks like the end of input, while writing
 * without one raises.
 */
#include "ZNet/ZSocketStream.h"

#include "Platform/core/ZException.h"
#include "ZNet/ZSocket.h"

Z_DEFINE_CLASS(ZSocketStream, ZStream, 0) {}

ZSocketStream::ZSocketStream(std::shared_ptr<ZSocket> socket) : m_socket(std::move(socket)) {}

ZSocketStream::~ZSocketStream() = default;

std::shared_ptr<ZSocketStream> ZSocketStream::streamWithSocket(std::shared_ptr<ZSocket> socket)
{
    return std::make_shared<ZSocketStream>(std::move(socket));
}

quint64 ZSocketStream::readBytes(void *buffer, quint64 length)
{
    if (!m_socket || length == 0) return 0;
    // A length above INT64_MAX would turn negative in the cast and be taken by the socket as
    // nothing to read.
    const qint64 n = m_socket->readBytes(buffer, qint64(qMin<quint64>(length, quint64(INT64_MAX))));
    return n > 0 ? quint64(n) : 0;
}

void ZSocketStream::writeBytes(const void *bytes, quint64 length)
{
    // Tested before the socket, so an empty write succeeds even without one.
    if (length == 0) return;
    if (!m_socket)
        throw ZException(NSInternalInconsistencyException,
                         QStringLiteral("Writing to a stream without socket"));
    m_socket->writeBytes(bytes, qint64(qMin<quint64>(length, quint64(INT64_MAX))));
}

QByteArray ZSocketStream::availableData()
{
    char buffer[40960];
    const quint64 n = readBytes(buffer, sizeof buffer);
    if (n == 0) return QByteArray();
    return QByteArray(buffer, qsizetype(n));
}
