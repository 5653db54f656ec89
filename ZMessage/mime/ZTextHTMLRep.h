#pragma once
// ZTextHTMLRep represents text/html (and text/htm) bodies as a
// ZAttributedString. Turning HTML into text is the application's: it
// installs its import with setHTMLImport at start-up (the message model
// links no GUI library). Until then, and whenever the import gives nothing,
// the tags are stripped to plain text (zm::plainTextFromHTML). An import
// must never load what the document refers to, remote or local.
//
// HTML is never written back: writing logs "Data output of HTML format not
// supported" and writes nothing. The import may be called on any thread;
// installing it is guarded by its own lock.

#include <functional>

#include "ZMessage/mime/ZTextReps.h"

class ZAttributedString;

// Turns an HTML document into text. charset is the charset the part's
// Content-Type names (null when none); it is the body's charset, whatever the
// document itself declares. Answers null when it cannot read the document.
using ZHTMLImport = std::function<std::shared_ptr<ZAttributedString>(const QByteArray &html,
                                                                     const QString &charset)>;

class ZTextHTMLRep : public ZTextRep {
    Z_OBJECT(ZTextHTMLRep)
public:
    // Installs the application's import; null restores the tag stripper.
    static void setHTMLImport(ZHTMLImport import);

    bool canInitWithContentType(const ZContentType &type) const override;
    QString subType() const override;
    // A ZAttributedString (line ends made LF first); empty for a null
    // content or null bytes.
    QVariant objectWithContent(const std::shared_ptr<ZContent> &content) override;
    void writeObject(const QVariant &object, const std::shared_ptr<ZStream> &stream,
                     const std::shared_ptr<ZContentType> &type) override;
};
