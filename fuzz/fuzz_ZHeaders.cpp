// Splits the input into header block and body, reads the block, writes its
// lines back and checks that reading them again gives the same lines; sets
// every header read on a new block and checks that no value ever adds a
// line of its own; decodes every header for display.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdlib>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZMessage/mime/ZHeader.h"
#include "ZMessage/mime/ZHeaders.h"

namespace {
QList<QByteArray> linesOf(const ZHeaders &headers)
{
    QList<QByteArray> lines;
    const auto enumerator = headers.allHeaderLinesEnumerator();
    for (QByteArray line; enumerator && !(line = enumerator->nextLine()).isNull();)
        lines.append(line);
    return lines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const int quiet = zAddLogSink([](const QString &) {}, ZLogEcho::No);
    (void)quiet;
    const QByteArray input(reinterpret_cast<const char *>(data), qsizetype(size));
    ZRange header, body, loadedBody;
    ZHeaders::getHeaderRange(&header, &body, input);
    const ZHeaders headers(input, &loadedBody);
    if (header.location != 0 || header.length > body.location || body.maxRange() != input.size() ||
        loadedBody != body)
        std::abort();

    const QList<QByteArray> lines = linesOf(headers);
    QByteArray written;
    for (const QByteArray &line : lines)
        written += line + "\r\n";
    if (linesOf(ZHeaders(written + "\r\n")) != lines)
        std::abort();

    ZHeaders seeded;
    const auto enumerator = headers.allHeadersEnumerator();
    while (const auto field = enumerator ? enumerator->nextHeader() : nullptr) {
        (void)field->description(ZAddressDisplay::NamesOnly, QString());
        (void)field->decodedValueUsingMimeCharset(QStringLiteral("iso-2022-jp"));
        try {
            seeded.addHeader(field->value(), field->name());
        } catch (const ZException &e) {
            if (e.name() != NSInvalidArgumentException)
                std::abort();
        }
    }
    for (const QByteArray &line : linesOf(seeded)) {
        for (qsizetype at = line.indexOf('\n'); at >= 0; at = line.indexOf('\n', at + 1))
            if (at == 0 || line.at(at - 1) != '\r' || at + 1 == line.size() ||
                (line.at(at + 1) != ' ' && line.at(at + 1) != '\t'))
                std::abort();
        if (line.count('\r') != line.count('\n'))
            std::abort();
    }
    return 0;
}
