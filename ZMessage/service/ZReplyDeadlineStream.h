#pragma once
// ZReplyDeadlineStream: the filter under a connection's trace stream that
// keeps a server from stretching a reply by trickling it. A socket's time-out
// bounds one read only, so a server sending a byte now and then could hold a
// command for ever. Here the time spent waiting for the server while
// reading one reply (the reads after a write) is cut into windows of the
// time-out: a window that ends with fewer than ZMinReplyBytesPerTimeout bytes
// received ends the reply with ZSocketWouldBlockException, as a silent
// server's time-out does. A reply that arrives at any sensible rate is never
// cut, however large, and time the client spends between reads (parsing,
// handing responses on) is not held against the server.
//
// Writes pass unchanged and start the next reply. Without a time-out (0 or
// less) reads pass unchanged. Each read sets the socket's receive time-out
// to what is left of its window; a write sets it back to the whole
// time-out. Used by its engine's thread, like the rest of the stack.

#include <chrono>
#include <memory>

#include "ZBasic/streams/ZFilterStream.h"

class ZInetSocket;

// The least a reply must bring in each time-out window while it is being
// read: far below any real server's rate, far above a trickle's.
inline constexpr qint64 ZMinReplyBytesPerTimeout = 1024;

class ZReplyDeadlineStream final : public ZFilterStream {
    Z_OBJECT(ZReplyDeadlineStream)
public:
    ZReplyDeadlineStream(std::shared_ptr<ZStream> stream, std::shared_ptr<ZInetSocket> socket);
    ~ZReplyDeadlineStream() override;

    double timeout() const { return m_timeout; }
    // Seconds; 0 or less: no deadline.
    void setTimeout(double seconds) { m_timeout = seconds; }

    quint64 readBytes(void *buffer, quint64 length) override;
    void writeBytes(const void *bytes, quint64 length) override;

private:
    using Clock = std::chrono::steady_clock;

    // Raises the time-out when the window is over with too few bytes, opens
    // the next window when it is over with enough.
    void checkWindow();
    void setSocketTimeout(double seconds);

    std::shared_ptr<ZInetSocket> m_socket;
    double m_timeout = -1;
    bool m_replyStarts = true;
    bool m_socketTimeoutShortened = false;
    double m_waitedSeconds = 0; // inside reads, in the current window
    qint64 m_windowBytes = 0;
};
