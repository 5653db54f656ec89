#pragma once
// ZAttachmentHandler collects the attachments of a message, in tree order,
// with their content types and file names. An attachment is a part with a
// file name (inline or not, unless ignoresInline), a multipart/appledouble
// or multipart/x-folder part as one attachment, an attached message when
// ignoresMessage is off, and a file uuencoded into the text of a part
// without a file name (a part made for it, holding the block as its
// x-uuencode body) or a uuencoded part whose only name is in its "begin"
// line.
//
// File names are as the mail has them: make them safe with
// ZSanitizeFileName before they become a path, and mask a uuencode mode
// before it becomes a file's. Used by one thread at a time.

#include <QStringList>

#include "ZMessage/mime/ZPartHandler.h"

class ZAttachmentHandler : public ZPartHandler {
    Z_OBJECT(ZAttachmentHandler)
public:
    explicit ZAttachmentHandler(std::shared_ptr<ZPart> part = nullptr);
    static std::shared_ptr<ZAttachmentHandler> handlerWithPart(std::shared_ptr<ZPart> part);

    // Attached messages are not attachments (the default).
    bool ignoresMessage() const { return _ignoresMessage; }
    void setIgnoresMessage(bool ignores);
    // Named parts shown inline are not attachments (off by default).
    bool ignoresInline() const { return _ignoresInline; }
    void setIgnoresInline(bool ignores);

    void reset() override;
    qint64 numberOfParts() override;
    std::shared_ptr<ZPart> partAtIndex(qint64 index) override;
    // Null for a part without a type.
    std::shared_ptr<ZContentType> contentTypeAtIndex(qint64 index);
    // The collected name; for an AppleDouble attachment the name of its
    // data-fork part, else of its header part; null without one.
    QString fileNameAtIndex(qint64 index);
    qint64 sizeAtIndex(qint64 index);

protected:
    bool processPart(const std::shared_ptr<ZPart> &part,
                     const std::shared_ptr<ZContentType> &enclosingType) override;

private:
    void collect(const std::shared_ptr<ZPart> &part, const std::shared_ptr<ZContentType> &type,
                 const QString &fileName);
    void collectUUEncodedFiles(const std::shared_ptr<ZPart> &part,
                               const std::shared_ptr<ZContentType> &type);

    QList<std::shared_ptr<ZPart>> _parts;
    QList<std::shared_ptr<ZContentType>> _contentTypes;
    QStringList _fileNames;
    bool _ignoresMessage = true;
    bool _ignoresInline = false;
};
