/*
 * Serves a body as an object or as bytes, whichever form it was given in. A non-null content
 * decides the form in each accessor; otherwise the stored object and type are used. Conversions go
 * through contentRep(), which picks a representation from the content type.
 */
#include "ZMessage/mime/ZContentHandler.h"

#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZDataOutputStream.h"
#include "ZMessage/mime/ZContent.h"
#include "ZMessage/mime/ZContentRep.h"
#include "ZMessage/mime/ZContentType.h"

Z_DEFINE_CLASS(ZContentHandler, ZObject, 0) {}

namespace {
constexpr quint64 kObjectDataCapacityBytes = 8192;
} // namespace

ZContentHandler::ZContentHandler(std::shared_ptr<ZContent> content) : _content(std::move(content))
{
}

ZContentHandler::ZContentHandler(const QVariant &object, std::shared_ptr<ZContentType> contentType)
    : _contentObject(object), _contentType(std::move(contentType))
{
}

std::shared_ptr<ZContentHandler>
ZContentHandler::contentHandlerWithContent(std::shared_ptr<ZContent> content)
{
    return std::make_shared<ZContentHandler>(std::move(content));
}

std::shared_ptr<ZContentHandler>
ZContentHandler::contentHandlerWithObject(const QVariant &object,
                                          std::shared_ptr<ZContentType> contentType)
{
    return std::make_shared<ZContentHandler>(object, std::move(contentType));
}

QString ZContentHandler::name() const
{
    return _content ? _content->name() : QString();
}

std::shared_ptr<ZContentType> ZContentHandler::contentType() const
{
    return _content ? _content->contentType() : _contentType;
}

std::shared_ptr<ZContentRep> ZContentHandler::contentRep()
{
    // Only a found representation is kept. After a null result the next call looks again, so a
    // class registered meanwhile is picked up; once one is kept, a change of type no longer
    // changes it.
    if (!_contentRep) _contentRep = ZContentRep::contentRepWithContentType(contentType());
    return _contentRep;
}

QVariant ZContentHandler::contentObject()
{
    if (!_content) return _contentObject;
    const auto rep = contentRep();
    return rep ? rep->objectWithContent(_content) : QVariant();
}

QByteArray ZContentHandler::contentData()
{
    if (_content) return _content->content();
    const auto rep = contentRep();
    if (!rep) return QByteArray();
    const auto stream = ZDataOutputStream::streamWithCapacity(kObjectDataCapacityBytes);
    // The type may be null here: the lookup then chose the representation for text/plain, but
    // writeObject still receives the null.
    rep->writeObject(_contentObject, stream, _contentType);
    return stream->data();
}

void ZContentHandler::writeToStream(const std::shared_ptr<ZStream> &stream)
{
    if (!stream) return;
    if (_content) {
        stream->writeData(_content->content());
        return;
    }
    // Without a representation the object form writes nothing and raises nothing, so the caller
    // cannot tell this from an empty body.
    if (const auto rep = contentRep()) rep->writeObject(_contentObject, stream, _contentType);
}
