#pragma once
// ZPartContent is the content of a part read from bytes: the part's body
// with its transfer encoding decoded, and the part's content type, which
// carries the enclosing message's corrected charset for text. It is what the
// content handler of a parsed part holds.
//
// It refers to its part weakly (the part owns its handler, which owns this
// content); once the part is gone it has no type and no bytes. Used by one
// thread at a time.

#include "ZMessage/mime/ZContent.h"

class ZMessageContext;
class ZPart;

class ZPartContent : public ZContent {
    Z_OBJECT(ZPartContent)
public:
    ZPartContent() = default;
    explicit ZPartContent(const std::shared_ptr<ZPart> &part);
    static std::shared_ptr<ZPartContent> contentWithPart(const std::shared_ptr<ZPart> &part);

    std::shared_ptr<ZPart> part() const { return _part.lock(); }
    // The empty text.
    QString name() override;
    // The part's type; for text (and a part without a type) with the
    // enclosing message's corrected charset as its charset, when there is one.
    std::shared_ptr<ZContentType> contentType() override;
    // The body with its transfer encoding decoded. A body that does not
    // decode, or names an encoding this system lacks, is logged and given
    // raw.
    QByteArray content() override;
    // Whether the part has a MIME-Version header.
    bool isMIMEPart();
    // Whether the part lies as deep as multiparts and messages are opened
    // (logged): its structure is then left as raw bytes.
    bool isNestedTooDeeply();
    std::shared_ptr<ZMessageContext> messageContext();

private:
    std::weak_ptr<ZPart> _part;
    std::shared_ptr<ZMessageContext> _messageContext;
};
