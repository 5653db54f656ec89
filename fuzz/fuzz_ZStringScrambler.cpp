// Unscrambles the input as a stored setting value under a key taken from
// its first byte; any text must scramble and read back to itself.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZLog.h"
#include "ZMessage/codecs/ZStringScrambler.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    if (size == 0)
        return 0;
    const QString key = size % 3 ? QString(QChar(data[0] + 1)) + "host.example" : QString();
    const QByteArray stored(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));
    const QString text = zm::stringByDecryptingData(stored, key);
    const QString clear = QString::fromUtf8(stored);
    for (const QString &t : {text, clear}) {
        if (zm::stringByDecryptingData(zm::dataByEncryptingWithKey(t, key), key) != (t.isNull() ? "" : t))
            std::abort();
    }
    return 0;
}
