/*
 * Feeds a command's progress counters from the literals read off the store's response stream. The
 * constructor puts a reporter on the stream in place of its delegate, and the destructor puts the
 * old one back. In between, the caller brackets each message with beginMessage and endMessage.
 */
#include "Ostrel/accountcommands/imap/ZIMAPByteProgress.h"

#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZIMAP/wire/ZIMAPResponseInputStream.h"

namespace {

class ZLiteralReporter : public ZObject, public ZIMAPLiteralProgressDelegate {
public:
    explicit ZLiteralReporter(ZIMAPAccountCommand &command) : m_command(command) {}

    void streamDidReadLiteralOfLength(ZIMAPResponseInputStream &, quint64 length, quint64) override
    {
        // Capped at the message's size: with a size of 5000, a report of 8000 bytes sets 5000.
        m_command.setProcess(std::min(length, m_command.size()));
        m_command.notifyStatusDidChange();
    }

private:
    ZIMAPAccountCommand &m_command;
};

} // namespace

ZIMAPByteProgress::ZIMAPByteProgress(ZIMAPAccountCommand &command, const std::shared_ptr<ZIMAPStore> &store,
                                     quint64 total)
    : m_command(command)
{
    m_command.resetProgressCounters();
    m_command.setTotal(total);
    const auto protocol = store ? store->imapProtocol() : nullptr;
    m_stream = protocol ? std::dynamic_pointer_cast<ZIMAPResponseInputStream>(protocol->responseInputStream())
                        : nullptr;
    // With no reporter made, the destructor leaves the stream's delegate and increments alone.
    if (!m_stream || m_command.total() == 0)
        return;
    m_previousDelegate = m_stream->delegate();
    m_previousIncrements = m_stream->monitorIncrements();
    m_reporter = std::make_shared<ZLiteralReporter>(command);
    m_stream->setDelegate(m_reporter);
    m_stream->setMonitorIncrements(m_command.progressIncrements());
}

ZIMAPByteProgress::~ZIMAPByteProgress()
{
    if (m_reporter) {
        m_stream->setDelegate(m_previousDelegate);
        m_stream->setMonitorIncrements(m_previousIncrements);
    }
    m_command.resetProgressCounters();
    m_command.notifyStatusDidChange();
}

void ZIMAPByteProgress::beginMessage(quint64 size)
{
    m_command.setProcess(0);
    m_command.setSize(size);
}

void ZIMAPByteProgress::endMessage()
{
    m_command.setProcess(0);
    // The size must be added before it is cleared: a subtotal of 3000 and a size of 1500 give
    // 4500.
    m_command.setSubtotal(m_command.subtotal() + m_command.size());
    m_command.setSize(0);
}
