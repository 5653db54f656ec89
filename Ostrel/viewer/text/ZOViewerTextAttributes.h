#pragma once
// The viewer's text appearance from the user's viewer settings, the URL
// schemes that become links, and the display attributes a message view
// renders under. Main thread (the scheme list is read once, then only read).

#include <QColor>
#include <QFont>
#include <QStringList>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <optional>

class QTextDocument;

namespace ostrel {

// A text style: the font and colour as a character format, the paragraph
// style (made only when there is a font) as a block format with the tab
// interval the document takes.
struct ZOTextAttributes {
    std::optional<QFont> font;
    std::optional<QColor> foregroundColor;
    std::optional<QTextBlockFormat> paragraphStyle;
    qreal tabInterval = 0;

    bool isEmpty() const { return !font && !foregroundColor && !paragraphStyle; }
    // The font and colour as a character format (empty when neither is set).
    QTextCharFormat charFormat() const;
    // Merges the style into all of the document's text, and sets its tab
    // interval when there is one.
    void applyTo(QTextDocument *document) const;
};

// What a message view renders under; a missing key of the old dictionary
// reads as false or empty.
struct ZODisplayAttributes {
    bool showRawSource = false;
    // Shown in this order; exactly {"*"} shows all in message order; empty:
    // no header block.
    QStringList headerNames;
    ZOTextAttributes textAttributes;
    ZOTextAttributes plainTextAttributes;
    // Interpret plain text (flowed, quotes, links); false shows it literally.
    bool addAttributes = false;
    bool showHTML = false;
    bool showImageContents = false;
    // Extensions and Mac type strings of images shown as images.
    QStringList imageTypes;
    bool showImageInfo = false;
};

// Rich text of the viewer (header lines, attachment labels): the viewer font.
ZOTextAttributes ZOViewerTextAttributes();
// Plain-text bodies: the fixed-pitch font when the settings say so.
ZOTextAttributes ZOViewerPlainTextAttributes();
// Detected links get no style of their own: the text views' link style
// applies.
std::optional<QTextCharFormat> ZOLinkTextAttributes();
// Display attributes holding only the two text styles.
ZODisplayAttributes ZOViewerTextAttributesDictionary();

// The schemes of the main bundle's "LinkSchemes" resource, read once; empty
// (and staying empty) when it is missing or unreadable.
const QStringList &ZOLinkSchemes();
// The schemes of a property-list array file; empty when the file is missing,
// unreadable or not an array of texts (texts in it are kept, others dropped).
QStringList linkSchemesFromFile(const QString &path);

} // namespace ostrel
