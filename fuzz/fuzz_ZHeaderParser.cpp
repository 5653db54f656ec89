// Tokenizes the input under both special sets, with and without comments,
// and checks that every token is made of bytes of the input, in order.
#include <QByteArray>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZLog.h"
#include "ZMessage/codecs/ZHeaderParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray value(reinterpret_cast<const char *>(data), qsizetype(size));
    for (auto delimiters : {ZHeaderParser::Delimiters::RFC2822, ZHeaderParser::Delimiters::MIME}) {
        for (bool skipsComment : {false, true}) {
            ZHeaderParser parser(value, delimiters, skipsComment);
            qsizetype from = 0;
            for (qsizetype count = 0;; ++count) {
                if (count > value.size())
                    std::abort(); // every token takes at least one byte
                (void)parser.peek();
                const auto token = parser.next();
                if (token->type() == ZToken::End)
                    break;
                const qsizetype at = value.indexOf(token->value(), from);
                if (at < 0)
                    std::abort();
                from = at;
                (void)parser.remainder();
            }
        }
    }
    return 0;
}
