#pragma once
// ZLengthCounter: an output stream that counts the bytes written to it and
// keeps them while they number at most maxBufferSize; past that it drops
// them for good and only counts. It measures a message for an APPEND literal
// and keeps a small one for sending. One thread at a time.

#include <QByteArray>

#include "ZBasic/streams/ZStream.h"

class ZLengthCounter : public ZStream {
    Z_OBJECT(ZLengthCounter)
public:
    // The buffer first holds the maximum or 8192 bytes, whichever is less,
    // and grows to exactly what is written; a maximum of 0 keeps nothing.
    static constexpr quint64 initialBufferBytes = 8192;

    explicit ZLengthCounter(quint64 maxBufferSize = 0);
    ~ZLengthCounter() override;

    void writeBytes(const void *bytes, quint64 length) override;

    // The bytes written, while they are kept; null once dropped or when
    // nothing is kept.
    QByteArray buffer() const { return _keeping ? _buffer : QByteArray(); }
    quint64 length() const { return _length; }

private:
    quint64 _length = 0;
    quint64 _maxBufferSize;
    bool _keeping;
    QByteArray _buffer;
};
