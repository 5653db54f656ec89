#pragma once
// ZTextHandler collects the text parts of a message in tree order: parts of
// the text media type (of the listed subtypes, when a list is set) and parts
// without any type. A named text part whose disposition is "attachment" is
// left out unless ignoresAttachment is turned off. Used by one thread at a
// time.

#include <QStringList>
#include <QVariant>

#include "ZMessage/mime/ZPartHandler.h"

class ZTextHandler : public ZPartHandler {
    Z_OBJECT(ZTextHandler)
public:
    explicit ZTextHandler(std::shared_ptr<ZPart> part = nullptr);
    static std::shared_ptr<ZTextHandler> handlerWithPart(std::shared_ptr<ZPart> part);

    // Empty (the default) accepts every text subtype; compared without
    // regard to case.
    const QStringList &subTypes() const { return _subTypes; }
    void setSubTypes(const QStringList &subTypes);
    bool ignoresAttachment() const { return _ignoresAttachment; }
    void setIgnoresAttachment(bool ignores);

    void reset() override;
    qint64 numberOfParts() override;
    std::shared_ptr<ZPart> partAtIndex(qint64 index) override;
    std::shared_ptr<ZContentType> contentTypeAtIndex(qint64 index);
    // The part's content object when it is a QString or a ZAttributedString;
    // empty otherwise.
    QVariant textAtIndex(qint64 index);

protected:
    bool processPart(const std::shared_ptr<ZPart> &part,
                     const std::shared_ptr<ZContentType> &enclosingType) override;

private:
    QStringList _subTypes;
    QList<std::shared_ptr<ZPart>> _parts;
    QList<std::shared_ptr<ZContentType>> _contentTypes;
    bool _ignoresAttachment = true;
};
