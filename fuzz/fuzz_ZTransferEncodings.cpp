// Decodes the input as a body in every transfer encoding, at once and through
// the decoder streams, and checks that encoding then decoding gives the
// input back. No decoder refuses its input; without a pad the Base64 buffer
// and stream decoders give the same bytes (a pad ends the buffer's data but
// only its own group in a stream).
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZMessage/codecs/ZTransferEncodings.h"
#include "ZMessage/codecs/ZUUDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    for (const QString &name : {ZMimeQPEncoding, ZMimeBase64Encoding, ZMimeUUEncodeEncoding}) {
        const QByteArray buffer = zm::decodedDataWithMimeEncoding(input, name);
        const QByteArray stream =
            zm::decodedStreamWithEncoding(ZDataInputStream::streamWithData(input), name)->availableData();
        if (name == ZMimeBase64Encoding && !input.contains('=') && buffer != stream)
            std::abort();
    }
    (void)ZUUDecoder(input).fileName();
    if (input.contains('\r') || input.contains('\n'))
        return 0; // quoted-printable writes every line end as CR LF
    for (const QString &name : {ZMimeQPEncoding, ZMimeBase64Encoding}) {
        if (zm::decodedDataWithMimeEncoding(zm::encodedDataWithMimeEncoding(input, name), name) != input)
            std::abort();
    }
    return 0;
}
