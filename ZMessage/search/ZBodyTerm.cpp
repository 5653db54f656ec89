/*
 * Runs a string pattern over four views of a message: its plain text bodies, those bodies plus its
 * headers, its written-out source, and its attachment file names. Helpers turn bodies and headers
 * into lists of strings for the inherited string test; the source term instead writes the message
 * to memory and decodes it as one string. The terms cache nothing, so each match gathers its texts
 * again.
 */
#include "ZMessage/search/ZBodyTerm.h"

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>

#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZAttributedString.h"
#include "ZMessage/mime/ZHeader.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZTextHandler.h"

Z_DEFINE_CLASS(ZBodyTerm, ZStringTerm, 0) {}
Z_DEFINE_CLASS(ZTextTerm, ZStringTerm, 0) {}
Z_DEFINE_CLASS(ZSourceTerm, ZStringTerm, 0) {}
Z_DEFINE_CLASS(ZAttachmentNameTerm, ZStringTerm, 0) {}

namespace zm {

// The filter on plain still lets in parts without a content type, while the handler's default
// leaves named attachments out.
QStringList plainBodyTexts(const std::shared_ptr<ZMessage> &message)
{
    QStringList texts;
    if (!message)
        return texts;
    auto handler = ZTextHandler::handlerWithPart(message);
    handler->setSubTypes(QStringList{QStringLiteral("plain")});
    const qint64 count = handler->numberOfParts();
    for (qint64 i = 0; i < count; ++i) {
        const QVariant text = handler->textAtIndex(i);
        if (text.metaType() == QMetaType::fromType<QString>())
            texts.append(text.toString());
        else if (auto styled = zObject<ZAttributedString>(text))
            texts.append(styled->string());
    }
    return texts;
}

// Each header is a separate entry, described with the message's corrected charset.
QStringList headerDescriptions(const std::shared_ptr<ZMessage> &message)
{
    QStringList texts;
    if (!message)
        return texts;
    auto headers = message->allHeadersEnumerator();
    if (!headers)
        return texts;
    const QString charset = message->correctedCharset();
    while (auto header = headers->nextHeader())
        texts.append(header->descriptionUsingMimeCharset(charset));
    return texts;
}

} // namespace zm

namespace {

// UTF-8 when the bytes are valid UTF-8, else Latin-1, which reads any byte.
QString sourceText(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes count as an error.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Converting to QString performs the decoding, so hasError is meaningful only after this line.
    // The choice covers the whole input: the bytes C3 A9 read as é, and so does a lone E9, which
    // is invalid UTF-8 and goes through Latin-1.
    QString text = utf8.decode(bytes);
    if (!utf8.hasError())
        return text;
    return QString::fromLatin1(bytes);
}

} // namespace

std::shared_ptr<ZBodyTerm> ZBodyTerm::termWithPattern(const QString &pattern, qint64 matchStyle)
{
    return std::make_shared<ZBodyTerm>(pattern, matchStyle);
}

bool ZBodyTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    return matchesAnyString(zm::plainBodyTexts(message));
}

std::shared_ptr<ZTextTerm> ZTextTerm::termWithPattern(const QString &pattern, qint64 matchStyle)
{
    return std::make_shared<ZTextTerm>(pattern, matchStyle);
}

bool ZTextTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    // Headers are gathered only when no body matches.
    return matchesAnyString(zm::plainBodyTexts(message))
        || matchesAnyString(zm::headerDescriptions(message));
}

std::shared_ptr<ZSourceTerm> ZSourceTerm::termWithPattern(const QString &pattern,
                                                          qint64 matchStyle)
{
    return std::make_shared<ZSourceTerm>(pattern, matchStyle);
}

bool ZSourceTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!message)
        return false;
    const qint64 size = message->size();
    // A negative size must not reach the unsigned cast below, where -1 would become a huge
    // capacity; a known size is capped.
    const qint64 capacity = size == ZNotFound || size < 0
                                ? unknownSizeCapacityBytes
                                : std::min(size, maxInitialCapacityBytes);
    auto stream = ZDataOutputStream::streamWithCapacity(quint64(capacity));
    message->writeToStream(stream);
    return matchesString(sourceText(*stream->mutableData()));
}

std::shared_ptr<ZAttachmentNameTerm> ZAttachmentNameTerm::termWithPattern(const QString &pattern,
                                                                          qint64 matchStyle)
{
    return std::make_shared<ZAttachmentNameTerm>(pattern, matchStyle);
}

bool ZAttachmentNameTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!message)
        return false;
    auto handler = ZAttachmentHandler::handlerWithPart(message);
    const qint64 count = handler->numberOfParts();
    for (qint64 i = 0; i < count; ++i) {
        // Names are tried one at a time, and a message without attachments gives false.
        if (matchesString(handler->fileNameAtIndex(i)))
            return true;
    }
    return false;
}
