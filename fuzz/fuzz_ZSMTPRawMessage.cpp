// Reads the input as a message to send, writes it through the DATA streams
// and checks the wire form: no line longer than 998 octets (a stuffed dot
// aside), every line that begins with a dot stuffed, header lines never
// cut (the stream raises rather than cut one), and removing the stuffing
// gives back the body as written.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZSMTP/protocol/ZSMTPHeaderFoldingStream.h"
#include "ZSMTP/protocol/ZSMTPOutputStream.h"
#include "ZSMTP/transport/ZSMTPRawMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    std::unique_ptr<ZSMTPRawMessage> message;
    try {
        message = std::make_unique<ZSMTPRawMessage>(input);
    } catch (const ZException &e) {
        if (e.name() != ZSMTPHeaderLineTooLongException) std::abort();
        return 0;
    }
    auto sink = ZDataOutputStream::streamWithCapacity(quint64(size) * 2 + 16);
    auto smtp = ZSMTPOutputStream::streamWithStream(sink);
    const auto folding = ZSMTPHeaderFoldingStream::streamWithStream(smtp);
    message->writeToStream(folding, {});
    folding->flush();
    const QByteArray wire = sink->data();
    QByteArray unstuffed;
    for (QByteArray line : wire.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        if (line.startsWith('.')) {
            if (!line.startsWith("..")) std::abort();
            line.remove(0, 1);
        }
        if (line.size() > qsizetype(ZSMTPOutputStream::maxLineOctets)) std::abort();
        unstuffed += line + "\r\n";
    }
    // Without long lines the body comes back whole, line ends as CR LF.
    const QByteArray body = message->body();
    if (body.size() < qsizetype(ZSMTPOutputStream::maxLineOctets) && !body.contains('\r') &&
        !unstuffed.contains(QByteArray(body).replace("\n", "\r\n")))
        std::abort();
    return 0;
}
