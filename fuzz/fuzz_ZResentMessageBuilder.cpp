// Reads the input as a received message and builds the message that
// redirects it to one address: building never fails on it except by a
// messaging exception, the copy has no Return-Path or Received, and the
// mailboxes the send would take from the copy are exactly the one given,
// whatever Resent- fields the input carried.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/composer/redirect/ZResentMessageBuilder.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const auto message = std::make_shared<ZMessage>(nullptr, input);
    const auto sender = ZInetAddress::addressesWithString(QStringLiteral("me@example.org")).value(0);
    const auto to = ZInetAddress::addressesWithString(QStringLiteral("z@q.example"));
    if (!sender || to.size() != 1)
        std::abort();
    try {
        (void)message->allResentRecipients();
        (void)ZResentMessageBuilder::resentBlockCount(*message);
        const QList<std::shared_ptr<ZMessage>> messages{message};
        const auto built = ZResentMessageBuilder::createRedirectMessages(&messages, {{QStringLiteral("To"), to}},
                                                                         nullptr, sender);
        if (!built || built->size() != 1)
            std::abort();
        const auto copy = built->first();
        if (!copy->headerForName(QStringLiteral("Received")).isNull() ||
            !copy->headerForName(QStringLiteral("Return-Path")).isNull())
            std::abort();
        // Empty groups stand for fields without recipients; they add none.
        QList<std::shared_ptr<ZInetAddress>> mailboxes;
        for (const auto &address : copy->allResentRecipients())
            mailboxes += address->isGroup() ? address->mailboxes() : QList<std::shared_ptr<ZInetAddress>>{address};
        if (mailboxes.size() != 1 || mailboxes.first()->addrSpec() != QStringLiteral("z@q.example"))
            std::abort();
    } catch (const ZException &) {
        // A message the model cannot read is refused, not built.
    }
    return 0;
}
