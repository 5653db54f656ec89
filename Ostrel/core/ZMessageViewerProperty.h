#pragma once
// ZMessageViewerProperty: the appearance of the message viewer (and of
// printing and the composer's text): fixed-pitch plain text, the printer
// font, links, the widest image, quote colours by depth, quote characters,
// tab width and line spacing. It also writes the style sheet the web views
// apply to HTML mail: the template resource "userStyleSheet.css" with its
// placeholders filled from these settings, written as ISO Latin-1 into
// "userStyleSheet.css" of the temporary folder (mode 0600, atomically), and
// rewritten whenever one of its inputs changes while the file exists.
//
// Placeholders are whole tokens (letters, digits, "-" and "_" around them
// end a token): "body-color", "body-background-color", "link-color" (six
// lower-case hexadecimal digits, or nothing), "link-text-decoration"
// ("underline" or "none"), "image-max-width", and "blockquote-color1",
// "blockquote-color2", ... as long as the template holds the next one.
//
// Main thread only for the caches and the file; values are guarded by the
// holder's lock.

#include <QList>
#include <QUrl>
#include <optional>

#include "Ostrel/core/ZViewBasicProperty.h"
#include "Platform/text/ZCharacterSet.h"

class ZMessageViewerProperty : public ZViewBasicProperty {
    Z_OBJECT(ZMessageViewerProperty)
public:
    explicit ZMessageViewerProperty(const QVariantMap &properties = {});

    void getDefaultProperties(QVariantMap &defaults) const override;

    bool usesFixedPitchFontForPlainText() const;
    void setUsesFixedPitchFontForPlainText(bool uses);
    QString printerFontName() const;
    void setPrinterFontName(const QString &name);
    double printerFontSize() const;
    void setPrinterFontSize(double size);
    // The printer font; the desktop's fixed-pitch font when its family is
    // not installed.
    QFont printerFont() const;
    QColor linkColor();
    void setLinkColor(const QColor &color);
    bool underlinesLinks() const;
    void setUnderlinesLinks(bool underlines);
    // A CSS length ("100%").
    QString imageMaxWidth() const;
    void setImageMaxWidth(const QString &width);
    bool usesColorQuotedText() const;
    void setUsesColorQuotedText(bool uses);
    QString quoteCharacters() const;
    void setQuoteCharacters(const QString &characters);
    ZCharacterSet quoteCharacterSet();
    quint64 tabWidth() const;
    void setTabWidth(quint64 width);
    double lineSpacingMultiple() const;
    void setLineSpacingMultiple(double multiple);

    // Invalid for a negative depth; the foreground colour for 0; with N the
    // colours stored (or defaulted) for depths 1..N without a gap: invalid
    // when N is 0, the depth's own colour up to N, and beyond it the colour
    // of the depth modulo N (a remainder of 0 meaning N).
    QColor colorForQuotedDepth(qint64 depth);
    // Nothing when the depth answers that colour already, or for a depth
    // below 1. Otherwise stores it (an invalid colour removes the stored
    // one, and a default takes its place); when the depth lies within the
    // colours in use or right after them, they are read again and the style
    // sheet is rewritten when it exists.
    void setColor(const QColor &color, qint64 depth);

    // Also rewrite the style sheet when it exists and the value changed.
    void setForegroundColor(const QColor &color) override;
    void setBackgroundColor(const QColor &color) override;

    // The file URL of the style sheet, written first when it does not
    // exist; empty when it cannot be written (no template, no temporary
    // folder, a failed write).
    QUrl userStyleSheetLocation();
    // The template with the placeholders filled in from these settings.
    QString userStyleSheetWithTemplate(const QString &templateText);

private:
    // The template resource as text; null when it is missing.
    static QString userStyleSheetTemplate();
    static QString userStyleSheetPath();
    // Writes the filled template; on success empties the web engine's cache.
    bool updateUserStyleSheetWithPath(const QString &path);
    void updateUserStyleSheetIfPresent();
    const QList<QColor> &quoteColorCache();

    std::optional<QColor> _linkColor;
    // A placeholder at index 0, then the colours of depths 1, 2, ...
    std::optional<QList<QColor>> _quoteColorCache;
    std::optional<ZCharacterSet> _quoteCharacterSetCache;
};
