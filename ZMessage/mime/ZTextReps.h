#pragma once
// The text representations: ZTextRep (the text media type, abstract),
// ZTextPlainRep (text/plain as a QString) and ZTextEnrichedRep
// (text/enriched and text/richtext as their marked-up QString).
//
// Reading takes the charset parameter of the content's type; without one,
// bytes with an ESC are ISO-2022-JP, a body of a MIME part must be ASCII
// (else there is no text), and any other body is read in the default
// decoding charset. Line ends become LF. Writing encodes in the charset
// parameter (us-ascii without one), escapes "From " lines of stateful
// charsets, and writes CR LF line ends; text the charset cannot hold raises
// ZMessagingException rather than writing a wrong or empty body.

#include "ZMessage/mime/ZContentRep.h"

class ZTextRep : public ZContentRep {
    Z_OBJECT(ZTextRep)
public:
    QString mediaType() const override;
    QString subType() const override { return QString(); }
    // The type's charset parameter; null for a null type or no parameter.
    static QString mimeCharsetForContentType(const std::shared_ptr<ZContentType> &type);

protected:
    // The bytes with every line end as the newline type's, unless they
    // already use only that kind or none.
    static QByteArray dataWithLineEnds(const QByteArray &bytes, qint64 newlineType);
};

class ZTextPlainRep : public ZTextRep {
    Z_OBJECT(ZTextPlainRep)
public:
    bool canInitWithContentType(const ZContentType &type) const override;
    QString subType() const override;
    // A QString; empty for a null content, null bytes, or 8-bit bytes
    // without a charset in a MIME part.
    QVariant objectWithContent(const std::shared_ptr<ZContent> &content) override;
    void writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                     const std::shared_ptr<ZContentType> &type) override;
};

class ZTextEnrichedRep : public ZTextPlainRep {
    Z_OBJECT(ZTextEnrichedRep)
public:
    bool canInitWithContentType(const ZContentType &type) const override;
    QString subType() const override;
};
