// Decodes the input as a body in every transfer encoding, at once and through
// the decoder streams, and checks that encoding then decoding gives the
// input back. Only the Base64 decoder stream may refuse its input.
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
        (void)zm::decodedDataWithMimeEncoding(input, name);
        try {
            (void)zm::decodedStreamWithEncoding(ZDataInputStream::streamWithData(input), name)
                ->availableData();
        } catch (const ZException &e) {
            if (name != ZMimeBase64Encoding || e.name() != NSInternalInconsistencyException)
                std::abort();
        }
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
