#pragma once
// ZSocketStream: a byte stream over one socket, at the bottom of a protocol's
// stream stack. Reads and writes go straight to the socket, with its
// exceptions; the stream keeps its own reference to the socket. Closing the
// stream leaves the socket open: its owner closes it. One thread at a time,
// as every stream (the socket's abort and close may come from any thread).

#include <memory>

#include "ZBasic/streams/ZStream.h"

class ZSocket;

class ZSocketStream : public ZStream {
    Z_OBJECT(ZSocketStream)
public:
    // A null socket gives a stream at its end that refuses writes.
    explicit ZSocketStream(std::shared_ptr<ZSocket> socket = nullptr);
    ~ZSocketStream() override;

    static std::shared_ptr<ZSocketStream> streamWithSocket(std::shared_ptr<ZSocket> socket);

    const std::shared_ptr<ZSocket> &socket() const { return m_socket; }

    quint64 readBytes(void *buffer, quint64 length) override;
    void writeBytes(const void *bytes, quint64 length) override;
    // One read of at most 40960 bytes; null at the end of the stream.
    QByteArray availableData() override;

private:
    std::shared_ptr<ZSocket> m_socket;
};
