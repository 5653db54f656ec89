#pragma once
// ZLiteral: something a command argument sends as a literal without copying
// it into one buffer first (a message streamed into an append).

#include <QtGlobal>

class ZStream;

class ZLiteral {
public:
    virtual ~ZLiteral() = default;
    // The exact number of bytes writeToStream writes.
    virtual quint64 length() const = 0;
    virtual void writeToStream(ZStream &stream) = 0;
};
