// Decodes the input as a BinHex text, with and without a charset for the
// name, and checks what the answers promise of one another: a header gives
// all its fields or none, a resource fork only comes with a data fork, and
// no fork holds more than run-length decoding of the input can make.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZLog.h"
#include "ZMessage/codecs/ZBinHexDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &charset : {QString(), QStringLiteral("utf-8")}) {
        ZBinHexDecoder decoder(input, charset);
        // Forks first, so the header is decoded on the way to them.
        const QByteArray dataFork = decoder.dataFork();
        const QByteArray resourceFork = decoder.resourceFork();
        const bool header = !decoder.fileName().isNull();
        if (header != !decoder.version().isNull() || header != !decoder.finderInfo().isNull())
            std::abort();
        if ((!dataFork.isNull() && !header) || (!resourceFork.isNull() && dataFork.isNull()))
            std::abort();
        // Three bytes per four characters, a run at most 255 bytes per two.
        const qsizetype most = (input.size() * 3 / 4 + 1) * 255 / 2 + 255;
        if (dataFork.size() + resourceFork.size() > most)
            std::abort();
        if (decoder.dataFork() != dataFork || decoder.resourceFork() != resourceFork)
            std::abort(); // decoded once, kept
    }
    return 0;
}
