#pragma once
// ZBodyPart is a part inside a multipart: a ZPart with a link up to its
// multipart. Inside multipart/digest a body part without a Content-Type is
// a message/rfc822 part.
//
// The link is weak: a body part outlives its multipart only as a part on its
// own. Used by one thread at a time.

#include "ZMessage/mime/ZPart.h"

class ZMultipart;

class ZBodyPart : public ZPart {
    Z_OBJECT(ZBodyPart)
public:
    ZBodyPart() = default;
    explicit ZBodyPart(const QByteArray &messageData) : ZPart(messageData) {}
    ZBodyPart(const std::shared_ptr<ZHeaders> &headers, const QByteArray &content)
        : ZPart(headers, content)
    {
    }
    static std::shared_ptr<ZBodyPart> bodyPartWithMessageData(const QByteArray &messageData);
    static std::shared_ptr<ZBodyPart> bodyPartWithHeaders(const std::shared_ptr<ZHeaders> &headers,
                                                          const QByteArray &content);

    std::shared_ptr<ZMultipart> parent() const { return _parent.lock(); }
    void setParent(const std::weak_ptr<ZMultipart> &parent) { _parent = parent; }

    // The type of a non-empty Content-Type; without one, message/rfc822 in
    // a digest, else none.
    std::shared_ptr<ZContentType> contentType() override;

private:
    std::weak_ptr<ZMultipart> _parent;
};
