// Reads received plain text as the viewer does: the first byte picks flowed,
// DelSp and an extra quote mark, the rest is the body (UTF-8). The runs must
// lie in the text, in order, at depth 1 and up; the result ends with a line
// end when the body did. The result is then quoted for a reply,
// written as flowed text and read again, as a reply to a reply would be.
#include "Ostrel/messagetext/text/ZFlowedFormat.h"
#include "Ostrel/messagetext/text/ZPlainTextInterpretation.h"
#include "Ostrel/messagetext/text/ZQuoting.h"
#include "Platform/core/ZLog.h"
#include "Platform/text/ZCharacterSet.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const bool silenced = [] { zAddLogSink([](const QString &) {}, ZLogEcho::No); return true; }();
    (void)silenced;
    if (size < 1)
        return 0;
    QVariantMap parameters;
    if (data[0] & 1)
        parameters.insert(QStringLiteral("Format"), QStringLiteral("flowed"));
    if (data[0] & 2)
        parameters.insert(QStringLiteral("DelSp"), QStringLiteral("Yes"));
    if (data[0] & 4)
        parameters.insert(QStringLiteral("QuoteMarks"), QStringLiteral("|:"));
    const QString body = QString::fromUtf8(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    const ostrel::ZQuotedText read = ostrel::interpretPlainText(body, parameters);
    qint64 end = 0;
    for (const ostrel::ZQuoteRun &run : read.quotes) {
        if (run.depth < 1 || run.range.location < end || run.range.length <= 0 ||
            run.range.location + run.range.length > read.text.size())
            std::abort();
        end = run.range.location + run.range.length;
    }
    // A body that ends with a line end keeps it (one that does not may still
    // end in an empty line).
    if (!body.isEmpty() && ZCharacterSet::newlineCharacterSet().characterIsMember(body.back().unicode()) &&
        !read.text.endsWith(u'\n'))
        std::abort();
    const QString reply = ostrel::quotedStringUsingFormat(read, data[0] & 8 ? 1 : 0, 1, {});
    const QString flowed = ostrel::stringByEncodingFlowedFormatInEastAsianContext(
        reply, ZWidthContext::Normal, nullptr, nullptr);
    if (flowed.endsWith(QStringLiteral("\r\n")))
        std::abort();
    ostrel::interpretPlainText(flowed, {{QStringLiteral("Format"), QStringLiteral("flowed")}});
    return 0;
}
