#pragma once
// ZMessageLiteral: one message prepared as an APPEND literal. It renders the
// message once, with CR LF line ends, to learn the exact length the command
// announces; it keeps the bytes when they fit the buffer size given, and
// otherwise renders the message again while the literal is sent, so no large
// copy is held. The rendering is counted as it is sent: bytes beyond the
// announced length are never written, and a rendering that comes out longer
// or shorter raises ZSocketWriteFailedException, which the protocol engine
// takes for a broken connection (a synthetic BYE; the socket is closed), so
// the dialogue never goes on out of step with the server.
//
// The message is reached through a writer, a function that writes the
// message's RFC 822 bytes to a stream (ZMessage::writeToStream); the writer
// keeps the message alive. One thread at a time.

#include <QByteArray>
#include <functional>
#include <memory>

#include "Platform/runtime/ZObject.h"
#include "ZMessage/service/ZLiteral.h"

class ZStream;

class ZMessageLiteral : public ZObject, public ZLiteral {
    Z_OBJECT(ZMessageLiteral)
public:
    using Writer = std::function<void(ZStream &stream)>;

    // Renders the message and keeps the bytes when there are at most
    // maxBufferSize of them. Null, with one log line, when the writer raises
    // (ZUserAbortException passes).
    static std::shared_ptr<ZMessageLiteral> initWithMessage(Writer writer, quint64 maxBufferSize);

    ZMessageLiteral() = default;
    ~ZMessageLiteral() override;

    // The length of the CR LF rendering.
    quint64 length() const override { return _length; }
    // Writes the kept bytes, or renders the message again through a CR LF
    // filter into the stream. Raises ZSocketWriteFailedException when the
    // rendering differs in length from length(); the writer's exceptions
    // pass.
    void writeToStream(ZStream &stream) override;
    // True when the bytes are kept.
    bool isBuffered() const { return !_buffer.isNull(); }

private:
    Writer _writer;
    quint64 _length = 0;
    QByteArray _buffer;
};
