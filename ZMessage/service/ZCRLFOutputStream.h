#pragma once
// ZCRLFOutputStream: writes every line end as CR LF. A CR becomes CR LF; a LF
// right after a CR (also across two writes) is dropped; any other LF becomes
// CR LF. One thread at a time.

#include "ZBasic/streams/ZFilterStream.h"

class ZCRLFOutputStream : public ZFilterStream {
    Z_OBJECT(ZCRLFOutputStream)
public:
    explicit ZCRLFOutputStream(std::shared_ptr<ZStream> stream = nullptr);
    ~ZCRLFOutputStream() override;

    // -1 before the first byte, else the last byte seen.
    int lastByte() const { return _lastByte; }
    void writeBytes(const void *bytes, quint64 length) override;

private:
    int _lastByte = -1;
};
