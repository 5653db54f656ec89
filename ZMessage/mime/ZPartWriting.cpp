// ZPart: its content, completing its content headers, and writing it.
#include "ZMessage/mime/ZPart.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/codecs/ZEncodedWords.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/codecs/ZTransferEncodings.h"
#include "ZMessage/mime/ZApplefileExtensions.h"
#include "ZMessage/mime/ZContentDisposition.h"
#include "ZMessage/mime/ZContentHandler.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZFileContent.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZPartContent.h"
#include "ZMessage/service/ZMessagingExceptions.h"

namespace {

constexpr quint64 kUnknownSizeCapacityBytes = 8192;

// A null type counts as unstructured. The two structured kinds get no transfer encoding from
// updateHeaders() and are written by their handler straight to the stream, not as one buffer.
bool isStructured(const std::shared_ptr<ZContentType> &type)
{
    return type && (type->isMediaType(ZMediaTypeMultipart) || type->isMediaType(ZMediaTypeMessage));
}

} // namespace

QVariant ZPart::contentObject()
{
    return contentHandler()->contentObject();
}

QByteArray ZPart::contentData()
{
    return contentHandler()->contentData();
}

void ZPart::setContentObject(const QVariant &object, const std::shared_ptr<ZContentType> &type)
{
    if (!object.isValid()) {
        setContentHandler(nullptr);
        return;
    }
    if (const auto multipart = zObject<ZMultipart>(object)) {
        setMultipart(multipart);
        return;
    }
    setContentHandler(ZContentHandler::contentHandlerWithObject(object, type));
}

void ZPart::setContentObject(const QVariant &object, const QString &mediaType,
                             const QString &subType, const ZMimeParameters &parameters)
{
    setContentObject(object,
                     ZContentType::contentTypeWithMediaType(mediaType, subType, parameters));
}

void ZPart::setMultipart(const std::shared_ptr<ZMultipart> &multipart)
{
    if (!multipart) {
        setContentHandler(nullptr);
        return;
    }
    multipart->detachFromContent();
    setContentHandler(
        ZContentHandler::contentHandlerWithObject(zVariant(multipart), multipart->contentType()));
    multipart->setParent(std::static_pointer_cast<ZPart>(sharedSelf()));
}

void ZPart::setText(const QString &text, const QString &mimeCharset)
{
    if (text.isNull()) {
        setContentObject(QVariant(), nullptr);
        return;
    }
    // A charset is chosen before the content is touched, so when none fits the exception leaves
    // the old content in place. A charset named by the caller is not tested against the text here.
    const QString charset = mimeCharset.isNull() ? zm::preferredMimeCharset(text) : mimeCharset;
    ZMimeParameters parameters;
    if (!charset.isNull()) parameters.insert(ZStrCharset, charset);
    setContentObject(QVariant(text), ZMediaTypeText, ZSubTypePlain, parameters);
}

std::shared_ptr<ZContentHandler> ZPart::contentHandler()
{
    if (!_handler) {
        const auto self = std::static_pointer_cast<ZPart>(sharedSelf());
        // The content made below refers to the part weakly, and a weak pointer cannot be had
        // without a shared owner.
        if (!self)
            ZException::raise(NSInternalInconsistencyException,
                              "*** -[%@ contentHandler]: the part is not owned by a shared "
                              "pointer",
                              className());
        _handler = ZContentHandler::contentHandlerWithContent(ZPartContent::contentWithPart(self));
        // Marks the handler as a view of the raw body, so that looking at the content does not
        // keep writesBodyAsRead() from answering true.
        _handlerIsOwnBody = true;
    }
    return _handler;
}

void ZPart::setContentHandler(std::shared_ptr<ZContentHandler> handler)
{
    _handler = std::move(handler);
    _handlerIsOwnBody = false;
    // The old headers described the old content. With them gone, updateHeaders() finds both absent
    // and fills in what the new content needs.
    invalidateContentHeaders();
}

void ZPart::invalidateContentHeaders()
{
    removeHeaderForName(ZStrContentType);
    removeHeaderForName(ZStrContentTransferEncoding);
}

QByteArray ZPart::dataByIgnoringHeaders(const QStringList &ignoredHeaders)
{
    const qint64 known = size();
    const quint64 capacity = known == ZNotFound ? kUnknownSizeCapacityBytes : quint64(known);
    const auto stream = ZDataOutputStream::streamWithCapacity(capacity);
    writeToStream(stream, ignoredHeaders);
    return *stream->mutableData();
}

void ZPart::updateHeaders()
{
    const auto handler = contentHandler();
    auto type = handler->contentType();
    if (!type) type = ZContentType::contentType();
    const bool structured = isStructured(type);
    // A multipart read from the body and never replaced is made anew at
    // each question; completing its parts would change nothing that stays.
    if (type->isMediaType(ZMediaTypeMultipart) && !_handlerIsOwnBody) {
        if (const auto multipart = zObject<ZMultipart>(handler->contentObject()))
            multipart->updateHeaders();
    }
    // A Content-Type already present is left alone, so the disposition's filename is copied into
    // name just when the header is made here.
    if (headersForName(ZStrContentType).isEmpty()) {
        const auto disposition = contentDisposition();
        const QString fileName =
            disposition ? disposition->parameterForName(ZStrFilename) : QString();
        if (!fileName.isNull()) {
            try {
                type->setParameter(fileName, ZStrName, ZParameterEncoding::EncodedWords);
            } catch (const ZException &e) {
                // A file name that cannot be written as encoded words costs the name parameter,
                // not the Content-Type header.
                if (e.name() != ZMessagingException) throw;
                ZLog("%@: %@", "-[ZPart(Protected) updateHeaders]", e);
            }
        }
        setHeader(type->data(), ZStrContentType);
    }
    // RFC 2045 forbids quoted-printable and base64 on multiparts; their body parts carry their own
    // encodings. An encoding already set wins over the choice below.
    if (structured || !headersForName(ZStrContentTransferEncoding).isEmpty()) return;

    const bool text = type->isMediaType(ZMediaTypeText);
    const auto disposition = contentDisposition();
    const bool attachment =
        disposition &&
        disposition->disposition().compare(ZDispositionTypeAttachment, Qt::CaseInsensitive) == 0;
    if (text) {
        const QString preferred =
            ZMimeCharsetManager::sharedMimeCharsetManager().defaultMimeEncodingForMimeCharsetName(
                type->parameterForName(ZStrCharset));
        // The charset's usual encoding is taken without reading the bytes: if it is base64, that
        // is set at once. With none, or 7bit, the data itself decides below.
        if (!preferred.isNull() && preferred.compare(ZMime7BitEncoding, Qt::CaseInsensitive) != 0) {
            setEncoding(preferred);
            return;
        }
    } else if (attachment && type->isBinhex()) {
        // BinHex is ASCII text already, so a second encoding would add nothing.
        setEncoding(ZMime7BitEncoding);
        return;
    }
    const QByteArray data = contentData();
    setEncoding(data.isNull() ? ZMime7BitEncoding
                              : zm::preferredMimeEncodingAsText(data, text, attachment));
}

bool ZPart::writesBodyAsRead()
{
    // Both tests are needed: the content was not replaced, and the header still names the encoding
    // the body was read in. A body read as base64 whose header now says quoted-printable fails the
    // second, as its bytes would contradict the header.
    return (!_handler || _handlerIsOwnBody) &&
           zm::isSameTransferEncoding(headerEncoding(), _bodyEncoding);
}

void ZPart::writeHeaderLines(ZStream &stream, const QStringList &ignoredHeaders)
{
    const auto lines = nonMatchingHeaderLinesEnumeratorForNames(ignoredHeaders);
    // Null ends the lines, not an empty one; without a header block there is no enumerator, and
    // just the separating empty line is written.
    for (QByteArray line; lines && !(line = lines->nextLine()).isNull();) {
        stream.writeData(line);
        stream.writeBytes("\r\n", 2);
    }
    stream.writeBytes("\r\n", 2);
}

void ZPart::writeToStream(const std::shared_ptr<ZStream> &stream, const QStringList &ignoredHeaders)
{
    if (!stream) return;
    if (writesBodyAsRead()) {
        // Fetched before any byte goes out, since a store message may load its body here and fail.
        const QByteArray body = content();
        writeHeaderLines(*stream, ignoredHeaders);
        stream->writeData(body);
        stream->flush();
        return;
    }
    writeWithPartWriter(stream, ignoredHeaders);
}

void ZPart::writeWithPartWriter(const std::shared_ptr<ZStream> &stream,
                                const QStringList &ignoredHeaders)
{
    if (!stream) return;
    // Everything that can fail is done before the first byte is written, so
    // a refused part leaves nothing half-written behind.
    const auto handler = contentHandler();
    const bool streamsObject = isStructured(handler->contentType());
    QByteArray body;
    if (!streamsObject) {
        body = handler->contentData();
        const auto file = std::dynamic_pointer_cast<ZFileContent>(handler->content());
        // Null bytes are an error when the content is a file with a path; other content without
        // bytes is written as an empty body.
        if (body.isNull() && file && !file->path().isNull())
            ZException::raise(ZMessagingException, "The attachment '%@' cannot be read",
                              file->path());
    }
    std::shared_ptr<ZStream> bodyStream;
    try {
        // headerEncoding() and not encoding(), because the body must match the header line written
        // with it, whatever a store message answers.
        bodyStream = zm::encodedStreamWithEncoding(stream, headerEncoding());
    } catch (const ZException &e) {
        if (e.name() != ZUnsupportedEncodingException) throw;
        zb::raise(ZMessagingException, &e, "%@", e.reason());
    }
    writeHeaderLines(*stream, ignoredHeaders);
    if (streamsObject)
        handler->writeToStream(bodyStream);
    else
        bodyStream->writeData(body);
    // The encoder may hold back an incomplete group until it is flushed: base64 takes three bytes
    // at a time, so a 4-byte body leaves one over.
    bodyStream->flush();
}
