#pragma once
// ZDataOutputStream: appends what is written to a growable byte array. The
// array may be the stream's own or one shared with the caller, who then sees
// every write. flush and close do nothing. One thread at a time.

#include <memory>

#include "ZBasic/streams/ZStream.h"

class ZDataOutputStream : public ZStream {
    Z_OBJECT(ZDataOutputStream)
public:
    static constexpr quint64 defaultCapacityBytes = 32;

    ZDataOutputStream() : ZDataOutputStream(defaultCapacityBytes) {}
    // Its own empty array with room for capacity bytes.
    explicit ZDataOutputStream(quint64 capacity);
    // Appends to the given array, after what it already holds. A null
    // pointer gives the stream an array of its own.
    explicit ZDataOutputStream(std::shared_ptr<QByteArray> mutableData);
    ~ZDataOutputStream() override;
    static std::shared_ptr<ZDataOutputStream> streamWithCapacity(quint64 capacity);
    static std::shared_ptr<ZDataOutputStream> streamWithMutableData(std::shared_ptr<QByteArray> data);

    // A copy of everything written so far; later writes do not change it.
    QByteArray data() const { return *_data; }
    // The live array; later writes change it.
    const std::shared_ptr<QByteArray> &mutableData() const { return _data; }
    quint64 length() const { return quint64(_data->size()); }
    // Empties the array.
    void reset() { _data->clear(); }
    // Writes the whole array to another stream.
    void writeToStream(ZStream &stream) const { stream.writeData(*_data); }

    void writeBytes(const void *bytes, quint64 length) override;

private:
    std::shared_ptr<QByteArray> _data;
};
