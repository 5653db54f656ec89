#pragma once
// ZLoggingOutputStream: a sink that turns each block of bytes written to it
// into one entry of the log, read as text in its encoding. Bytes that are not
// text in that encoding give the entry "(null)". flush and close do nothing.
// One thread at a time.

#include "ZBasic/streams/ZStream.h"

#include <memory>

class ZLoggingOutputStream final : public ZStream {
    Z_OBJECT(ZLoggingOutputStream)
public:
    // Platform encoding numbers this stream reads.
    static constexpr quint64 ASCIIEncoding = 1;
    static constexpr quint64 UTF8Encoding = 4;
    static constexpr quint64 ISOLatin1Encoding = 5;

    // Other encodings raise NSInvalidArgumentException.
    explicit ZLoggingOutputStream(quint64 encoding = UTF8Encoding);
    static std::shared_ptr<ZLoggingOutputStream> stream();
    static std::shared_ptr<ZLoggingOutputStream> streamWithEncoding(quint64 encoding);

    quint64 encoding() const { return _encoding; }
    void writeBytes(const void *bytes, quint64 length) override;

private:
    quint64 _encoding;
};
