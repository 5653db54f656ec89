#pragma once
// The viewer's representation of text/html (and text/htm) bodies. Its object
// is a ZOHTMLContent: the HTML bytes the view imports, with the charset they
// are in, and, for readers that want text (search), the document's plain
// text through the installed HTML import. Registered ahead of the model's
// own representation by the program's wiring.

#include "ZMessage/mime/ZAttributedString.h"
#include "ZMessage/mime/ZTextHTMLRep.h"

#include <QByteArray>
#include <QVariantMap>
#include <mutex>

class ZContentType;

class ZOHTMLContent : public ZAttributedString {
    Z_OBJECT(ZOHTMLContent)
public:
    ZOHTMLContent() = default;
    ZOHTMLContent(const QByteArray &htmlData, const QString &textEncodingName);

    const QByteArray &htmlData() const { return m_htmlData; }
    // A MIME charset name; null when none is known.
    const QString &textEncodingName() const { return m_textEncodingName; }
    // {"HTMLData": bytes, "TextEncodingName": name when known}.
    QVariantMap dictionary() const;
    // The document's text, imported once on first use (any thread).
    QString string() const override;

private:
    QByteArray m_htmlData;
    QString m_textEncodingName;
    mutable std::once_flag m_textOnce;
    mutable QString m_text;
};

namespace ostrel {

// "HTMLData" and "TextEncodingName": the keys of the HTML content.
extern const QString ZOHTMLDataKey;
extern const QString ZOTextEncodingNameKey;


// The HTML content of body bytes of the type: line ends made LF (unless they
// are LF or absent already), the charset of the type ("auto-detect-jp"
// replaced by the guessed Japanese charset). Null for null bytes.
std::shared_ptr<ZOHTMLContent> htmlContentWithBytes(const QByteArray &bytes,
                                                    const std::shared_ptr<ZContentType> &type);

} // namespace ostrel

class ZOTextHTMLRep : public ZTextHTMLRep {
    Z_OBJECT(ZOTextHTMLRep)
public:
    // A ZOHTMLContent; empty for a null content or null bytes.
    QVariant objectWithContent(const std::shared_ptr<ZContent> &content) override;
};
