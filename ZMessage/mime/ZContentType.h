#pragma once
// ZContentType is the value of a Content-Type field: media type, subtype and
// parameters. Types compare without regard to case, a subtype beginning with
// "*" matching any subtype; the spelling given or read is the one written.
//
// Used by one thread at a time.

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

#include "ZMessage/mime/ZMimeHeader.h"

// Media types.
extern const QString ZMediaTypeText;        // "text"
extern const QString ZMediaTypeMultipart;   // "multipart"
extern const QString ZMediaTypeMessage;     // "message"
extern const QString ZMediaTypeApplication; // "application"
extern const QString ZMediaTypeImage;       // "image"
extern const QString ZMediaTypeAudio;       // "audio"
extern const QString ZMediaTypeVideo;       // "video"
extern const QString ZMediaTypeModel;       // "model"
// Subtypes.
extern const QString ZSubTypePlain;                   // "plain"
extern const QString ZSubTypeHTML;                    // "html"
extern const QString ZSubTypeEnriched;                // "enriched"
extern const QString ZSubTypeRichtext;                // "richtext"
extern const QString ZSubTypeMixed;                   // "mixed"
extern const QString ZSubTypeAlternative;             // "alternative"
extern const QString ZSubTypeRelated;                 // "related"
extern const QString ZSubTypeParallel;                // "parallel"
extern const QString ZSubTypeRFC822;                  // "rfc822"
extern const QString ZSubTypePartial;                 // "partial"
extern const QString ZSubTypeExternalBody;            // "external-body"
extern const QString ZSubTypeDeliveryStatus;          // "delivery-status"
extern const QString ZSubTypeDispositionNotification; // "disposition-notification"
extern const QString ZMimeTypeTextPlain;              // "text/plain"

class ZContentType : public ZMimeHeader {
    Z_OBJECT(ZContentType)
public:
    // No media type, no subtype, no parameters.
    ZContentType() = default;
    ZContentType(const QString &mediaType, const QString &subType,
                 const ZMimeParameters &parameters = {});

    // text/plain; charset=us-ascii.
    static std::shared_ptr<ZContentType> contentType();
    // Parses a raw field value (without the field name). Raises
    // ZParseException when it holds no "/".
    static std::shared_ptr<ZContentType> contentTypeWithData(const QByteArray &data);
    // "type/subtype", each half trimmed of white space. A null or empty text
    // gives no type; a text without "/" raises ZParseException.
    static std::shared_ptr<ZContentType>
    contentTypeWithMimeType(const QString &mimeType, const ZMimeParameters &parameters = {});
    static std::shared_ptr<ZContentType>
    contentTypeWithMediaType(const QString &mediaType, const QString &subType,
                             const ZMimeParameters &parameters = {});

    const QString &mediaType() const { return m_mediaType; }
    void setMediaType(const QString &mediaType) { m_mediaType = mediaType; }
    const QString &subType() const { return m_subType; }
    void setSubType(const QString &subType) { m_subType = subType; }
    // Case ignored; false for a null argument.
    bool isMediaType(const QString &mediaType) const;
    bool isSubType(const QString &subType) const;
    // "type/subtype" as stored; null when either half is null.
    QString mimeType() const;
    // Whether the "type/subtype" text names an equal type; false for a null,
    // empty or slash-less text.
    bool isMimeType(const QString &mimeType) const;
    bool isEqualToMimeType(const QString &mimeType) const { return isMimeType(mimeType); }

    // Same class, media types equal ignoring case, and subtypes equal
    // ignoring case unless either begins with "*". Parameters never count.
    bool isEqual(const ZObject &other) const override;
    // Agrees with isEqual: the media type's folded case alone.
    size_t hash() const override;

    // Mac files: application/applefile, multipart/appledouble and
    // application/mac-binhex40 (case ignored).
    bool isApplefile() const;
    bool isAppleDouble() const;
    bool isBinhex() const;
    // The x-mac-type and x-mac-creator codes, read as base-16 numbers; none
    // when the parameter is absent. Setting none removes the parameter.
    std::optional<quint32> xMacType() const;
    void setXMacType(std::optional<quint32> code);
    std::optional<quint32> xMacCreator() const;
    void setXMacCreator(std::optional<quint32> code);
    // x-mac-hide-extension: "yes" in any case; false removes the parameter.
    bool xMacHideExtension() const;
    void setXMacHideExtension(bool hidden);

    // mimeType and the decoded parameters, for display and logs.
    QString string() const override;
    // The field value for output, folded after "Content-Type: "; null
    // without a mimeType.
    QByteArray data() const override;

private:
    void parse(const QByteArray &data);
    void setMimeType(const QString &mimeType);

    QString m_mediaType;
    QString m_subType;
};
