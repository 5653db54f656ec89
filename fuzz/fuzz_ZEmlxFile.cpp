// Reads the input as a message file of the system mail application. The
// layout either holds (a count of at least 1, the message inside the data,
// at least six bytes after it beginning "<?xml" in any case) or names its
// problem; a message comes exactly when it holds, is read from exactly the
// bytes of its range (a message reads malformed header lines its own way, so
// the bytes it gives back are compared with a message read from the range)
// and answers its envelope questions.
#include <cstdint>
#include <cstdlib>

#include "Ostrel/commands/transfer/ZEmlxFile.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/mime/ZMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    const ZEmlxFile::Layout layout = ZEmlxFile::layoutOfData(bytes);
    const auto message = ZEmlxFile::messageWithData(bytes, QStringLiteral("fuzz.emlx"));
    if ((layout.problem == ZEmlxFile::Problem::None) != (message != nullptr))
        std::abort();
    if ((layout.problem == ZEmlxFile::Problem::Empty) != bytes.isEmpty())
        std::abort();
    if (layout.problem == ZEmlxFile::Problem::IllegalSize && layout.count >= 1)
        std::abort();
    if (!message)
        return 0;
    const ZRange range = layout.message;
    if (range.length != layout.count || range.location < 0 || range.length < 1
        || range.length > qint64(size) - range.location - ZEmlxFile::minTrailerBytes
        || bytes.mid(range.maxRange(), 5).toLower() != "<?xml")
        std::abort();
    if (message->data() != ZMessage(nullptr, bytes.mid(range.location, range.length)).data())
        std::abort();
    (void)message->subject(), (void)message->fromAddresses(), (void)message->sentDate();
    (void)message->contentData();
    return 0;
}
