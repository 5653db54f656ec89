#pragma once
// ZMessageHandler collects the messages attached to a message: the
// message/rfc822 parts and every entry of a multipart/digest (only the
// latter with digestOnly). Used by one thread at a time.

#include "ZMessage/mime/ZPartHandler.h"

class ZMessage;

class ZMessageHandler : public ZPartHandler {
    Z_OBJECT(ZMessageHandler)
public:
    explicit ZMessageHandler(std::shared_ptr<ZPart> part = nullptr);
    static std::shared_ptr<ZMessageHandler> handlerWithPart(std::shared_ptr<ZPart> part);

    bool digestOnly() const { return _digestOnly; }
    void setDigestOnly(bool digestOnly);

    void reset() override;
    qint64 numberOfParts() override;
    std::shared_ptr<ZPart> partAtIndex(qint64 index) override;
    // The part's content object when it is a message; null otherwise.
    std::shared_ptr<ZMessage> messageAtIndex(qint64 index);
    // The messages of all collected parts, in order.
    QList<std::shared_ptr<ZMessage>> messages();

protected:
    bool processPart(const std::shared_ptr<ZPart> &part,
                     const std::shared_ptr<ZContentType> &enclosingType) override;

private:
    QList<std::shared_ptr<ZPart>> _parts;
    bool _digestOnly = false;
};
