#pragma once
// ZMultipartMixedRep represents every multipart type as a ZMultipart read
// lazily from the body, and writes a ZMultipart back. The viewer's
// multipart/related representation derives from it.

#include "ZMessage/mime/ZContentRep.h"

class ZMultipartMixedRep : public ZContentRep {
    Z_OBJECT(ZMultipartMixedRep)
public:
    bool canInitWithContentType(const ZContentType &type) const override;
    QString mediaType() const override;
    QString subType() const override;
    // A ZMultipart; empty for a null content and for a part nested as deep
    // as parts are opened (its body stays raw bytes).
    QVariant objectWithContent(const std::shared_ptr<ZContent> &content) override;
    void writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                     const std::shared_ptr<ZContentType> &type) override;
};
