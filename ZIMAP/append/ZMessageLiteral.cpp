/*
 * Prepares a message in two phases. The first renders it through a CR LF filter into a counter,
 * which yields the length and, for a small message, the bytes. The second sends either those bytes
 * or a fresh rendering through a guard that holds the output to the length found before.
 */
#include "ZIMAP/append/ZMessageLiteral.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/append/ZLengthCounter.h"
#include "ZMessage/service/ZCRLFOutputStream.h"
#include "ZNet/ZNetExceptions.h"

Z_DEFINE_CLASS(ZMessageLiteral, ZObject, 0) {}

namespace {

// Passes bytes to the stream a literal is sent to, never more than the
// length announced for it.
class ZLiteralLengthGuard : public ZStream {
public:
    ZLiteralLengthGuard(ZStream &target, quint64 announced) : m_target(target), m_announced(announced) {}

    void writeBytes(const void *bytes, quint64 length) override
    {
        // m_written does not exceed m_announced, so the subtraction cannot wrap. The block that
        // would go over is refused whole, before any of it reaches the target.
        if (length > m_announced - m_written)
            raiseMismatch(m_written + length);
        m_target.writeBytes(bytes, length);
        m_written += length;
    }
    // Catches a rendering that came out short, which writeBytes cannot notice; call it after the
    // last write.
    void finish() const
    {
        if (m_written != m_announced)
            raiseMismatch(m_written);
    }

private:
    [[noreturn]] void raiseMismatch(quint64 rendered) const
    {
        ZException::raise(ZSocketWriteFailedException,
                          "The message changed while it was sent: %llu bytes were announced, "
                          "%llu%s rendered",
                          m_announced, rendered, rendered > m_announced ? " or more" : "");
    }

    ZStream &m_target;
    quint64 m_announced;
    quint64 m_written = 0;
};

} // namespace

ZMessageLiteral::~ZMessageLiteral() = default;

std::shared_ptr<ZMessageLiteral> ZMessageLiteral::initWithMessage(Writer writer, quint64 maxBufferSize)
{
    auto literal = std::make_shared<ZMessageLiteral>();
    literal->_writer = std::move(writer);
    auto counter = std::make_shared<ZLengthCounter>(maxBufferSize);
    try {
        if (!literal->_writer)
            ZException::raise(NSInvalidArgumentException, "no message to write");
        ZCRLFOutputStream crlf(counter);
        literal->_writer(crlf);
        // The length is read below, so what the filter still holds has to reach the counter first.
        crlf.flush();
    } catch (const ZException &e) {
        if (e.name() == ZUserAbortException)
            throw;
        ZLog("*** -[ZMessageLiteral initWithMessage:maxBufferSize:]: the message could not be written: "
             "%@: %@",
             e.name(), e.reason());
        return nullptr;
    }
    literal->_length = counter->length();
    const QByteArray kept = counter->buffer();
    // An empty result means the bytes were dropped, or the message has none; _buffer stays null
    // and sending calls the writer again.
    if (!kept.isEmpty())
        literal->_buffer = kept;
    return literal;
}

void ZMessageLiteral::writeToStream(ZStream &stream)
{
    ZLiteralLengthGuard guard(stream, _length);
    if (!_buffer.isNull()) {
        guard.writeData(_buffer);
    } else {
        // The guard outlives the filter; the filter holds it without owning it.
        ZCRLFOutputStream crlf(std::shared_ptr<ZStream>(&guard, [](ZStream *) {}));
        _writer(crlf);
    }
    guard.finish();
}
