#pragma once
// ZSocket: the abstract byte-stream socket. Reads, writes, close and abort are
// left to the subclasses; calling them here raises NSGenericException
// (subclass responsibility). Any thread may call abort and close; reads and
// writes belong to one thread at a time.

#include <QtGlobal>

#include "Platform/runtime/ZClass.h"
#include "Platform/runtime/ZObject.h"

// The descriptor value meaning "no descriptor" and the port meaning "none".
inline constexpr int ZSocketInvalidDescriptor = -1;
inline constexpr quint16 ZSocketInvalidPort = 0;

class ZSocket : public ZObject {
    Z_OBJECT(ZSocket)
public:
    ZSocket();
    ~ZSocket() override;

    virtual bool isReadable();
    virtual bool isWritable();
    // Returns the number of bytes read, at most length; 0 at the end of input.
    virtual qint64 readBytes(void *bytes, qint64 length);
    // Writes every byte or raises.
    virtual void writeBytes(const void *bytes, qint64 length);
    virtual void close();
    virtual void abort();

    // The user default "ZSocketShowState", read once per process: logs every
    // system call on descriptors and lookups.
    static bool showState();
};
