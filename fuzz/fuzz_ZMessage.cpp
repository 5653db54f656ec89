// Reads the input as a message and asks every envelope question (subject,
// senders, recipients, dates, IDs, priority), builds a reply to all and a
// forward, and writes the reply and the message after saveChanges. Only the
// writer's documented errors (messaging, an address that cannot be sent) may
// be raised; a reply answers the message's ID, and what the writer wrote
// reads back to the same bytes.
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/addresses/ZAddressQuoting.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/service/ZMessagingExceptions.h"

namespace {
void askEnvelope(ZMessage &m)
{
    (void)m.subject(), (void)m.organization(), (void)m.importance(), (void)m.xPriority();
    (void)m.fromAddresses(), (void)m.replyToAddresses(), (void)m.allRecipients();
    (void)m.allResentRecipients(), (void)m.resentFromAddresses(), (void)m.isResent();
    (void)m.sentDate(), (void)m.receivedHeaderDate(), (void)m.resentDate();
    (void)m.messageID(), (void)m.inReplyTo(), (void)m.references(), (void)m.resentMessageID();
    (void)m.isMIMEMessage();
}
// The written bytes, read as a message, write the same bytes.
void checkWritten(const QByteArray &written)
{
    if (std::make_shared<ZMessage>(nullptr, written)->data() != written)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const auto message =
        std::make_shared<ZMessage>(nullptr, QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    askEnvelope(*message);
    try {
        const auto reply = message->replyToAll(true);
        (void)message->forward()->data();
        reply->saveChanges();
        const QByteArray written = reply->data();
        checkWritten(written);
        const auto reread = std::make_shared<ZMessage>(nullptr, written);
        askEnvelope(*reread);
        const QString id = message->messageID();
        if (!id.isEmpty() && reread->inReplyTo() != id)
            std::abort();
        message->saveChanges();
        checkWritten(message->data());
    } catch (const ZException &e) {
        // An address from the mail that cannot be sent (a local part that
        // is not ASCII) is refused when written, as documented.
        if (e.name() != ZMessagingException && e.name() != ZInvalidAddressException)
            std::abort();
    }
    return 0;
}
