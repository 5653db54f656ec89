#pragma once
// ZMonitorInputStream and ZMonitorOutputStream: filters that count the bytes
// passing through and tell a delegate each time a further fixed number of
// bytes (the increment, 4096 by default) has gone by, with the running total
// (progress reporting). Without a delegate that implements the report, or
// with an increment of 0, they pass bytes through as a plain filter and count
// nothing. The delegate is not owned. Exceptions of the stream below and of
// the delegate reach the caller. One thread at a time; the delegate is called
// on that thread.

#include "ZBasic/streams/ZFilterStream.h"

#include <memory>

// Implemented by a delegate that wants read reports.
class ZMonitorInputStreamDelegate {
public:
    virtual ~ZMonitorInputStreamDelegate() = default;
    // length: the total read so far.
    virtual void streamDidReadDataOfLength(ZStream *stream, quint64 length) = 0;
};

// Implemented by a delegate that wants write reports.
class ZMonitorOutputStreamDelegate {
public:
    virtual ~ZMonitorOutputStreamDelegate() = default;
    // length: the total written so far.
    virtual void streamDidWriteDataOfLength(ZStream *stream, quint64 length) = 0;
};

// The counting shared by both directions.
class ZMonitorStream : public ZFilterStream {
    Z_OBJECT(ZMonitorStream)
public:
    static constexpr quint64 defaultMonitorIncrements = 4096;

    std::shared_ptr<ZObject> delegate() const { return _delegate.lock(); }
    quint64 monitorIncrements() const { return _monitorIncrements; }
    // A count already past a smaller new increment is kept below it.
    void setMonitorIncrements(quint64 increments);
    // Total bytes passed since creation or the last resetLength.
    quint64 length() const { return _length; }
    // Restarts the total only; the count towards the next report is kept.
    void resetLength() { _length = 0; }

protected:
    ZMonitorStream(std::shared_ptr<ZStream> stream, quint64 increments);
    // Counts a piece of r bytes; true when a report is due.
    bool count(quint64 r);
    // Bytes the next piece may hold before a report is due.
    quint64 roomBeforeReport() const { return _monitorIncrements - _counter; }

    std::weak_ptr<ZObject> _delegate;
    quint64 _monitorIncrements;
    quint64 _length = 0;
    quint64 _counter = 0;
};

class ZMonitorInputStream final : public ZMonitorStream {
    Z_OBJECT(ZMonitorInputStream)
public:
    explicit ZMonitorInputStream(std::shared_ptr<ZStream> stream = nullptr,
                                 const std::shared_ptr<ZObject> &delegate = nullptr,
                                 quint64 increments = defaultMonitorIncrements);
    static std::shared_ptr<ZMonitorInputStream>
    streamWithStream(std::shared_ptr<ZStream> stream, const std::shared_ptr<ZObject> &delegate,
                     quint64 increments = defaultMonitorIncrements);

    void setDelegate(const std::shared_ptr<ZObject> &delegate);
    // With a reporting delegate, reads on until length bytes or the end.
    quint64 readBytes(void *buffer, quint64 length) override;

private:
    std::weak_ptr<ZMonitorInputStreamDelegate> _reportTo;
    bool _delRespondsToDidReadData = false;
};

class ZMonitorOutputStream final : public ZMonitorStream {
    Z_OBJECT(ZMonitorOutputStream)
public:
    explicit ZMonitorOutputStream(std::shared_ptr<ZStream> stream = nullptr,
                                  const std::shared_ptr<ZObject> &delegate = nullptr,
                                  quint64 increments = defaultMonitorIncrements);
    static std::shared_ptr<ZMonitorOutputStream>
    streamWithStream(std::shared_ptr<ZStream> stream, const std::shared_ptr<ZObject> &delegate,
                     quint64 increments = defaultMonitorIncrements);

    void setDelegate(const std::shared_ptr<ZObject> &delegate);
    // With a reporting delegate, writes in pieces that end where reports fall.
    void writeBytes(const void *bytes, quint64 length) override;

private:
    std::weak_ptr<ZMonitorOutputStreamDelegate> _reportTo;
    bool _delRespondsToDidWriteData = false;
};
