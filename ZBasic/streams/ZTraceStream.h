#pragma once
// ZTraceStream: a filter that, while tracing is on, copies every byte read
// from or written to the stream below into a second stream (a connection's
// protocol log). It changes nothing that passes. A write made while the
// stream is marked sensitive (a password, an authentication exchange) reaches
// the stream below unchanged, but the trace shows "[credentials hidden]" in
// its place, once per sensitive span. Flush and close reach the stream below
// only; the trace stream is neither flushed nor closed. One thread at a time.

#include "ZBasic/streams/ZFilterStream.h"

#include <memory>

class ZTraceStream final : public ZFilterStream {
    Z_OBJECT(ZTraceStream)
public:
    // The text the trace shows in place of sensitive bytes.
    static const QByteArray hiddenCredentialsText;

    // A null trace stream copies to standard output.
    explicit ZTraceStream(std::shared_ptr<ZStream> stream = nullptr,
                          std::shared_ptr<ZStream> traceStream = nullptr);
    ~ZTraceStream() override;
    static std::shared_ptr<ZTraceStream> streamWithStream(std::shared_ptr<ZStream> stream,
                                                          std::shared_ptr<ZStream> traceStream = nullptr);

    bool trace() const { return _trace; }
    void setTrace(bool trace) { _trace = trace; }
    const std::shared_ptr<ZStream> &traceStream() const { return _traceStream; }

    // Marks the writes that follow as sensitive until switched off.
    void setSensitive(bool sensitive);
    bool isSensitive() const { return _sensitive; }
    // One write marked sensitive.
    void writeSensitiveBytes(const void *bytes, quint64 length);

    // One read of the stream below; the bytes read are copied to the trace.
    quint64 readBytes(void *buffer, quint64 length) override;
    // Writes below first; the copy follows only when that succeeded.
    void writeBytes(const void *bytes, quint64 length) override;

private:
    bool _trace = false;
    bool _sensitive = false;
    bool _hiddenShown = false;
    std::shared_ptr<ZStream> _traceStream;
};
