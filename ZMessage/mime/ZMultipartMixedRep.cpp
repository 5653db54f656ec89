/*
 * Lets the content machinery treat a multipart body as a ZMultipart: reading wraps the content
 * without splitting it, and writing hands the stream to the multipart itself.
 */
#include "ZMessage/mime/ZMultipartMixedRep.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZContentType.h"
#include "ZMessage/mime/ZMultipart.h"
#include "ZMessage/mime/ZPartContent.h"

Z_DEFINE_CLASS(ZMultipartMixedRep, ZContentRep, 0) {}

bool ZMultipartMixedRep::canInitWithContentType(const ZContentType &type) const
{
    return type.isMediaType(ZMediaTypeMultipart);
}

QString ZMultipartMixedRep::mediaType() const
{
    return ZMediaTypeMultipart;
}

QString ZMultipartMixedRep::subType() const
{
    return QStringLiteral("*");
}

QVariant ZMultipartMixedRep::objectWithContent(const std::shared_ptr<ZContent> &content)
{
    if (!content) return QVariant();
    const auto partContent = std::dynamic_pointer_cast<ZPartContent>(content);
    // Ends the descent at the nesting limit; a content that is not a ZPartContent has no depth to
    // test and is wrapped regardless.
    if (partContent && partContent->isNestedTooDeeply()) return QVariant();
    return zVariant(ZMultipart::multipartWithContent(content));
}

void ZMultipartMixedRep::writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                                     const std::shared_ptr<ZContentType> &type)
{
    Q_UNUSED(type);
    if (!object.isValid() || !stream) return;
    const auto multipart = zObject<ZMultipart>(object);
    // Has to leave by raising, since the null multipart would be dereferenced next.
    if (!multipart) raiseWrongObject(object);
    multipart->writeToStream(stream);
}
