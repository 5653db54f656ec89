// Decodes the input as header text, as one word and as an RFC 2231 value,
// plain and with forced charsets; encodes what it decoded and checks that
// decoding that gives the same text back.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    const QString charsets[] = {QString(), QStringLiteral("iso-2022-jp"), QStringLiteral("utf-8"),
                                QStringLiteral("auto-detect-jp"), QStringLiteral("x-mac-japanese")};
    for (const QString &charset : charsets) {
        QString text;
        try {
            text = zm::stringByDecodingText(input, charset);
        } catch (const ZException &e) {
            if (e.name() != ZUnsupportedEncodingException)
                std::abort();
        }
        (void)zm::stringByDecodingTextOrAsIs(input, charset, "fuzz"); // never raises
        try {
            (void)zm::stringByDecodingWord(input, charset);
            (void)zm::stringByDecodingValue(input, charset);
        } catch (const ZException &e) {
            if (e.name() != ZUnsupportedEncodingException && e.name() != ZParseException)
                std::abort();
        }
        if (text.isEmpty() || text.contains(QChar(0xFFFD)) || text.size() > 512)
            continue;
        // Control characters other than line breaks are written as they are,
        // and an ESC then reads as ISO-2022-JP: leave such texts out.
        bool control = false;
        for (QChar c : text)
            control = control || (c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F;
        // Literal "=?" in a text reads back as the start of an encoded word;
        // a lone surrogate (UTF-7 can decode to one) has no UTF-8 form.
        if (control || text.contains(QLatin1String("=?")) || !text.isValidUtf16())
            continue;
        // Round trip through utf-8 words: every text survives it, except that
        // blanks around encoded runs may be written differently.
        const QByteArray encoded = zm::dataByEncodingTextWithMimeCharset(text, QStringLiteral("utf-8"), 0);
        const QString back = zm::stringByDecodingText(zm::unfoldedData(encoded), QString());
        if (back.simplified() != text.simplified())
            std::abort();
    }
    (void)zm::foldedDataWithUsedLength(input, size % 80);
    (void)zm::dataByUnquoting(zm::dataByQuoting(input));
    return 0;
}
