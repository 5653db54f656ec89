/*
 * Decodes each written block on its own and logs the result as one entry. Nothing is carried over
 * between writes, so a UTF-8 character split across two blocks makes both of them invalid.
 */
#include "ZBasic/streams/ZLoggingOutputStream.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"

#include <QStringDecoder>

Z_DEFINE_CLASS(ZLoggingOutputStream, ZStream, 0) {}

ZLoggingOutputStream::ZLoggingOutputStream(quint64 encoding) : _encoding(encoding)
{
    if (encoding != ASCIIEncoding && encoding != UTF8Encoding && encoding != ISOLatin1Encoding)
        ZException::raise(NSInvalidArgumentException,
                          "*** -[%@ initWithEncoding:]: unsupported encoding %llu", className(),
                          encoding);
}

std::shared_ptr<ZLoggingOutputStream> ZLoggingOutputStream::stream()
{
    return std::make_shared<ZLoggingOutputStream>();
}

std::shared_ptr<ZLoggingOutputStream> ZLoggingOutputStream::streamWithEncoding(quint64 encoding)
{
    return std::make_shared<ZLoggingOutputStream>(encoding);
}

void ZLoggingOutputStream::writeBytes(const void *bytes, quint64 length)
{
    const QByteArrayView view(static_cast<const char *>(bytes), qsizetype(length));
    QString text;
    bool valid = true;
    switch (_encoding) {
    case ASCIIEncoding:
        // fromLatin1 accepts every byte value, so bytes from 0x80 up have to be ruled out before
        // it is called.
        if (std::all_of(view.begin(), view.end(), [](char c) { return uchar(c) < 0x80; }))
            text = QString::fromLatin1(view);
        else
            valid = false;
        break;
    case ISOLatin1Encoding:
        text = QString::fromLatin1(view);
        break;
    // The constructor admits just three encodings, which leaves UTF-8 for this case.
    default: {
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        QString decoded = decoder.decode(view);
        // The decoder puts replacement characters in place of bad sequences and goes on, so only
        // hasError tells that the text is not valid.
        if (!decoder.hasError())
            text = decoded;
        else
            valid = false;
        break;
    }
    }
    // A null text stands for undecodable bytes, so a valid but empty block must become an empty,
    // non-null string.
    if (valid && text.isNull())
        text = QLatin1String("");
    ZLog("%@", text);
}
