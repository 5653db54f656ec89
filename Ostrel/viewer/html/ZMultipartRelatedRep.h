#pragma once
// multipart/related bodies whose root is HTML: the parts the HTML refers to
// by "cid:" are written into a private directory of their own and every
// reference becomes the file's URL; the object is the root's HTML content
// (a ZOHTMLContent). Not registered: the message view makes one per
// related part. Names and Content-IDs come from strangers: each becomes one
// sanitized name, files are created exclusively, 0600, only inside the
// directory. One thread at a time.

#include "ZMessage/mime/ZMultipartMixedRep.h"

class ZMultipartRelatedRep : public ZMultipartMixedRep {
    Z_OBJECT(ZMultipartRelatedRep)
public:
    // multipart/related with type="text/html" or "text/htm" (any case).
    bool canInitWithContentType(const ZContentType &type) const override;
    QString subType() const override;

    // Where the parts go; without one, objectWithContent makes a private
    // directory when a part is to be written.
    const QString &directory() const { return m_directory; }
    void setDirectory(const QString &directory) { m_directory = directory; }

    // The rewritten root's HTML content, or empty (logged) without an HTML
    // root.
    QVariant objectWithContent(const std::shared_ptr<ZContent> &content) override;
    // Writing is not supported: logged, nothing written.
    void writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                     const std::shared_ptr<ZContentType> &type) override;

private:
    QString m_directory;
};
