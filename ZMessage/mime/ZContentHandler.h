#pragma once
// ZContentHandler holds a part's body either as raw content (a ZContent) or
// as an object with a content type (text, a multipart, a message), and
// converts between the two through the content representation its type
// chooses. Content form converts anew at each contentObject() call; callers
// that need the object repeatedly keep it.
//
// Used by one thread at a time.

#include <QByteArray>
#include <QString>
#include <QVariant>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZContent;
class ZContentRep;
class ZContentType;
class ZStream;

class ZContentHandler : public ZObject {
    Z_OBJECT(ZContentHandler)
public:
    ZContentHandler() = default;
    // Content form.
    explicit ZContentHandler(std::shared_ptr<ZContent> content);
    // Object form: a QString, a ZObjectRef (ZMultipart, ZMessage,
    // ZAttributedString) or any object a registered representation writes.
    ZContentHandler(const QVariant &object, std::shared_ptr<ZContentType> contentType);
    static std::shared_ptr<ZContentHandler>
    contentHandlerWithContent(std::shared_ptr<ZContent> content);
    static std::shared_ptr<ZContentHandler>
    contentHandlerWithObject(const QVariant &object, std::shared_ptr<ZContentType> contentType);

    // The content, null in object form.
    const std::shared_ptr<ZContent> &content() const { return _content; }
    // The content's name; null in object form.
    QString name() const;
    // The content's type in content form, else the type given.
    std::shared_ptr<ZContentType> contentType() const;
    // The representation for contentType(), found on first use and kept;
    // null while no registered class accepts the type.
    std::shared_ptr<ZContentRep> contentRep();
    // Content form: the representation's object of the content (empty
    // without a representation). Object form: the object given.
    QVariant contentObject();
    // Content form: the content's bytes. Object form: what the
    // representation writes of the object; null without a representation.
    QByteArray contentData();
    // Writes contentData()'s bytes to the stream (object form streams them
    // through the representation). Nothing for a null stream.
    void writeToStream(const std::shared_ptr<ZStream> &stream);

private:
    std::shared_ptr<ZContent> _content;
    QVariant _contentObject;
    std::shared_ptr<ZContentType> _contentType;
    std::shared_ptr<ZContentRep> _contentRep;
};
