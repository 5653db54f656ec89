// Reads the input as one server response and takes what the IMAP engine
// takes from it: a CAPABILITY code, the CAPABILITY data and SEARCH numbers.
// Checks what the engine relies on: every name is a non-empty atom stored
// under its upper-case form, every mechanism came from an "AUTH=" name, and
// every search number is not negative.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZLog.h"
#include "ZIMAP/protocol/ZIMAPCapabilities.h"
#include "ZIMAP/wire/ZIMAPResponse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    auto response = ZIMAPResponse::responseWithData(bytes);

    ZIMAPCapabilities capabilities;
    capabilities.setWithResponseCode(*response);
    response->reset();
    capabilities.addWithResponse(*response);
    for (const QString &name : capabilities.names())
        if (name.isEmpty() || !capabilities.contains(name) || name.contains(QLatin1Char(']')))
            std::abort();
    for (const QString &mechanism : capabilities.authTypes())
        if (!capabilities.contains(QStringLiteral("AUTH=") + mechanism))
            std::abort();

    response->reset();
    QList<qint64> numbers;
    zimap::appendSearchNumbers(*response, numbers);
    for (qint64 n : numbers)
        if (n < 0)
            std::abort();
    return 0;
}
