// Reads the input as a POP3 reply through the connection's own line stream:
// the first line as a status line with its APOP time stamp, the rest as a
// LIST, a UIDL and a RETR body. Nothing may raise; message data stays within
// its bound; a stamp fit for APOP and every UID are printable ASCII.
#include "Platform/core/ZLog.h"
#include "ZBasic/streams/ZDataInputStream.h"
#include "ZMessage/service/ZResponseInputStream.h"
#include "ZPOP/protocol/ZPOP3ReplyReader.h"
#include "ZPOP/protocol/ZPOP3Response.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

static bool printable(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c > 0x20 && c < 0x7F; });
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (int body = 0; body < 3; ++body) {
        auto input = std::make_shared<ZResponseInputStream>(std::make_shared<ZDataInputStream>(bytes));
        ZPOP3Response status;
        status.initWithBuffer(input->readResponseData());
        const QByteArrayView stamp = status.readTimestampData();
        if (ZPOP3Response::isWellFormedTimestamp(stamp) && !printable(stamp))
            std::abort();
        ZPOP3ReplyReader reader([&input] {
            const QByteArray line = input->readResponseData();
            auto r = ZResponse::byeResponseWithErrorDescription<ZPOP3Response>("EOF");
            if (!line.isNull())
                (r = std::make_shared<ZPOP3Response>())->initMultilineWithBuffer(line);
            return r;
        });
        ZPOP3ListInfoList list;
        ZPOP3UIDInfoList uids;
        QByteArray message;
        body == 0 ? reader.readListInfos(&list) : body == 1 ? reader.readUIDInfos(&uids)
                                                            : reader.readData(&message, 4096);
        for (const auto &info : uids)
            if (!printable(info->UID().toLatin1()))
                std::abort();
        if (message.size() > 4096)
            std::abort();
    }
    return 0;
}
