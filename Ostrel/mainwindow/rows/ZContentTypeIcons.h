#pragma once
// The small icon of a message's content type in the message list's Type
// column: plain text has none, multipart and message content have the
// program's own images, everything else the desktop's icon for the file
// type, found by the part's file-name extension or else its MIME type. The
// icon theme answers nothing in a session without one (offscreen runs, bare
// window managers), so a type without a theme icon falls back to the
// program's generic document image.
//
// The lookup's inputs and the image names are pure functions (any thread);
// the images themselves come from the icon theme and the bundle, main thread
// only.

#include <QPixmap>
#include <QSize>
#include <QString>
#include <optional>

class ZContentType;

// The small icon size of lists, 16 by 16.
inline constexpr QSize ZSmallIconSize(16, 16);

// Names of the program's images (Resources/).
extern const QString ZImageMultipart;     // "Multipart"
extern const QString ZImageMessageSmall;  // "MessageSmall"
extern const QString ZImageDocumentSmall; // "DocumentSmall": no theme icon for the type

// What the desktop's icon lookup is given for one content type.
struct ZSmallIconQuery {
    quint32 creatorCode = 0;
    quint32 typeCode = 0;
    QString extension;
    QString MIMEType; // null whenever there is an extension

    bool operator==(const ZSmallIconQuery &) const = default;
};

namespace ostrel {

// The program's image for the type: "Multipart" for multipart, "MessageSmall"
// for message content; null for every other type and for none.
QString smallImageName(const ZContentType *contentType);
// The desktop lookup's inputs when the type shows the desktop's icon: none
// for no type, an empty media type, plain text, a text type without subtype,
// and the types with an image of their own. The codes are read from
// "x-mac-creator" and "x-mac-type" (0 when absent), the extension from the
// "name" parameter's file name; rich text, enriched text and HTML without
// either use the extension "html", RTF "rtf". The MIME type is handed over
// only when no extension was found.
std::optional<ZSmallIconQuery> smallIconQuery(const ZContentType *contentType);
// The icon at ZSmallIconSize: the program's image, else the desktop's icon,
// else "DocumentSmall"; a null pixmap when the type shows none.
QPixmap smallImage(const ZContentType *contentType);

} // namespace ostrel
