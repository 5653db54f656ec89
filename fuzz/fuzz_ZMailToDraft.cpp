// Reads the input as a mailto URL: a draft or a script error results, and no
// value of a draft holds CR, LF or NUL.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Ostrel/desktop/scripting/ZMailToDraft.h"
#include "Platform/core/ZLog.h"

namespace {

bool fuzzHasBreak(const QString &text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n')) || text.contains(QChar(0));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QString text = QString::fromUtf8(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    const ZMailToResult result = ostrel::mailToDraft(text, {});
    if (bool(result.draft) != (result.errorNumber == 0))
        std::abort();
    if (!result.draft)
        return 0;
    QStringList values = result.draft->to + result.draft->cc + result.draft->bcc;
    values << result.draft->subject << result.draft->body.value_or(QString());
    for (const auto &header : result.draft->headers)
        values << header.second;
    for (const QString &value : values)
        if (fuzzHasBreak(value))
            std::abort();
    return 0;
}
