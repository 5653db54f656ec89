// Reads the input as a server's replies, line by line through the response
// stream the protocol reads with: each line becomes a reply line, each reply
// (up to its last line) an extension table. Checks what the client relies
// on: codes in range, a line without code never ends a reply, and the table
// holds upper-case keywords with printable parameters, each once.
#include <QByteArray>
#include <QSet>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZBasic/streams/ZLineInputStream.h"
#include "ZMessage/service/ZResponseInputStream.h"
#include "ZSMTP/protocol/ZSMTPExtensions.h"
#include "ZSMTP/protocol/ZSMTPResponse.h"

namespace {
void check(const ZSMTPExtensions &extensions)
{
    for (auto it = extensions.map().cbegin(); it != extensions.map().cend(); ++it) {
        if (it.key().isEmpty() || it.key() != it.key().toUpper() ||
            it.key().startsWith(QLatin1Char('-')))
            std::abort();
        QSet<QString> seen;
        for (const QString &parameter : it.value()) {
            if (parameter.isEmpty() || seen.contains(parameter)) std::abort();
            seen.insert(parameter);
            for (QChar c : parameter)
                if (c.unicode() < 33 || c.unicode() > 126) std::abort();
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    ZResponseInputStream lines(ZDataInputStream::streamWithData(
        QByteArray(reinterpret_cast<const char *>(data), qsizetype(size))));
    QList<std::shared_ptr<ZResponse>> reply;
    for (;;) {
        QByteArray line;
        try {
            line = lines.readResponseData();
        } catch (const ZException &e) {
            if (e.name() != ZLineTooLongException) std::abort();
            break;
        }
        if (line.isNull()) break;
        auto r = std::make_shared<ZSMTPResponse>();
        r->initWithBuffer(line);
        if (r->code() < -1 || r->code() > 0x7FFFFFFF ||
            (r->code() < 0 && (r->isLast() || r->type() != 0)))
            std::abort();
        reply << r;
        if (r->isLast()) {
            check(ZSMTPExtensions::fromReply(reply));
            reply.clear();
        }
    }
    check(ZSMTPExtensions::fromReply(reply));
    return 0;
}
