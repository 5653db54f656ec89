#pragma once
// ZResponseInputStream: cuts a connection's input into one buffer per
// response; here one line with its line end. A protocol whose responses
// carry literals derives from it to take the literal bytes into the same
// buffer. One thread at a time.

#include <QByteArray>

#include "ZBasic/streams/ZLineInputStream.h"

// The largest literal a server may announce; a larger one is a protocol
// error, never an allocation (memory grows only with bytes that arrive).
inline constexpr quint64 ZMaxLiteralBytes = quint64(512) << 20;

class ZResponseInputStream : public ZLineInputStream {
    Z_OBJECT(ZResponseInputStream)
public:
    explicit ZResponseInputStream(std::shared_ptr<ZStream> stream = nullptr);
    ~ZResponseInputStream() override;

    // The bytes of the next response, line end kept; null at the end of input.
    virtual QByteArray readResponseData();
};
