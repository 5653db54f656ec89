// Reads the input, unfolded as a part reads it, as a Content-Type and a
// Content-Disposition value; writes each back and checks that reading the
// output gives the same parameters; sets the input, as text, as a
// parameter value in both encodings and checks that it reads back whole.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZHeaderDataExtensions.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentType.h"

namespace {
template <typename Parse> void roundTrip(const QByteArray &value, Parse parse)
{
    try {
        const auto field = parse(value);
        (void)field->string();
        const QByteArray data = field->data();
        if (data.isNull() || data.contains('\0'))
            return;
        const auto again = parse(zm::unfoldedData(data));
        if (again->string() == field->string() && again->parameters() != field->parameters())
            std::abort();
    } catch (const ZException &e) {
        if (e.name() != ZParseException)
            std::abort();
    }
}

void parameterRoundTrip(const QString &value, ZParameterEncoding encoding)
{
    ZMimeParameterList list;
    try {
        list.setParameter(value, ZStrFilename, encoding);
    } catch (const ZException &e) {
        return; // no charset holds the text
    }
    const QByteArray folded = list.foldedDataWithUsedLength(21);
    if (zm::unfoldedData(folded).contains('\n') || zm::unfoldedData(folded).contains('\r'))
        std::abort();
    if (ZMimeParameterList(zm::unfoldedData(folded)).parameterForName(ZStrFilename) != value)
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input =
        zm::unfoldedData(QByteArray(reinterpret_cast<const char *>(data), qsizetype(size)));
    roundTrip(input, &ZContentType::contentTypeWithData);
    roundTrip(input, &ZContentDisposition::contentDispositionWithData);
    const ZMimeParameterList list(input);
    (void)list.parameters();
    (void)list.parameterForName(ZStrCharset, QStringLiteral("iso-2022-jp"));

    const QString text = QString::fromUtf8(input).left(300);
    // Plain text that looks like an encoded word reads back decoded, and raw
    // control characters in encoded words read back as charsets do.
    if (!text.contains(QLatin1String("=?"))) {
        parameterRoundTrip(text, ZParameterEncoding::RFC2231);
        bool control = false;
        for (QChar c : text)
            control = control || c.unicode() < 0x20 || c.unicode() == 0x7F;
        if (!control)
            parameterRoundTrip(text, ZParameterEncoding::EncodedWords);
    }
    return 0;
}
