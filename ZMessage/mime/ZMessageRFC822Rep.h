#pragma once
// ZMessageRFC822Rep represents every message type (message/rfc822,
// message/delivery-status, message/partial, ...) as a ZMessage read from the
// body, and writes a ZMessage back. A message attached inside a message gets
// the enclosing message's session and corrected charset.

#include "ZMessage/mime/ZContentRep.h"

class ZMessageRFC822Rep : public ZContentRep {
    Z_OBJECT(ZMessageRFC822Rep)
public:
    bool canInitWithContentType(const ZContentType &type) const override;
    QString mediaType() const override;
    QString subType() const override;
    // A ZMessage; empty for a null content or null bytes, and for a part
    // nested as deep as parts are opened (its body stays raw bytes).
    QVariant objectWithContent(const std::shared_ptr<ZContent> &content) override;
    void writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                     const std::shared_ptr<ZContentType> &type) override;
};
