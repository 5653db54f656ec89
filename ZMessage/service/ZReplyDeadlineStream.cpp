#include "ZMessage/service/ZReplyDeadlineStream.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/runtime/ZClass.h"
#include "ZNet/ZInetSocket.h"
#include "ZNet/ZNetExceptions.h"

Z_DEFINE_CLASS(ZReplyDeadlineStream, ZFilterStream, 0) {}

namespace {
// A receive time-out of zero would mean none at all: what is left of a
// window is never set below this.
constexpr double minSocketTimeoutSeconds = 0.001;
} // namespace

ZReplyDeadlineStream::ZReplyDeadlineStream(std::shared_ptr<ZStream> stream, std::shared_ptr<ZInetSocket> socket)
    : ZFilterStream(std::move(stream)), m_socket(std::move(socket))
{}

ZReplyDeadlineStream::~ZReplyDeadlineStream() = default;

void ZReplyDeadlineStream::checkWindow()
{
    if (m_waitedSeconds < m_timeout)
        return;
    if (m_windowBytes < ZMinReplyBytesPerTimeout)
        throw ZException(ZSocketWouldBlockException,
                         zFormat(ZLocalizedString("Protocol", "Timed out: the server sent fewer than %ld bytes "
                                                              "in %.1f seconds"),
                                 ZMinReplyBytesPerTimeout, m_timeout));
    m_waitedSeconds = 0;
    m_windowBytes = 0;
}

quint64 ZReplyDeadlineStream::readBytes(void *buffer, quint64 length)
{
    if (!(m_timeout > 0) || !m_socket || length == 0)
        return ZFilterStream::readBytes(buffer, length);
    if (m_replyStarts) {
        m_replyStarts = false;
        m_waitedSeconds = 0;
        m_windowBytes = 0;
    }
    for (;;) {
        // Judged before waiting again, so the read that completes a reply is
        // never held against it.
        checkWindow();
        // The read may wait for what is left of the window, no longer.
        setSocketTimeout(qMax(m_timeout - m_waitedSeconds, minSocketTimeoutSeconds));
        m_socketTimeoutShortened = true;
        const Clock::time_point start = Clock::now();
        try {
            const quint64 n = ZFilterStream::readBytes(buffer, length);
            m_waitedSeconds += std::chrono::duration<double>(Clock::now() - start).count();
            m_windowBytes += qint64(n);
            return n;
        } catch (const ZException &e) {
            if (e.name() != ZSocketWouldBlockException)
                throw;
            // The rest of the window went by (or nearly: the system may wake
            // a little early); checkWindow decides.
            m_waitedSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        }
    }
}

void ZReplyDeadlineStream::writeBytes(const void *bytes, quint64 length)
{
    if (m_socketTimeoutShortened && m_timeout > 0) {
        setSocketTimeout(m_timeout);
        m_socketTimeoutShortened = false;
    }
    m_replyStarts = true;
    ZFilterStream::writeBytes(bytes, length);
}

void ZReplyDeadlineStream::setSocketTimeout(double seconds)
{
    if (!m_socket->isConnected())
        return;
    try {
        m_socket->setReceiveTimeout(seconds);
    } catch (const ZException &e) {
        // Closed or aborted from another thread meanwhile: the read or write
        // that follows raises what really happened.
        if (e.name() != ZSocketOptionSetFailedException)
            throw;
    }
}
