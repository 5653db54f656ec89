#pragma once
// Images by name and system icons. Named images come from a bundle's
// resources (PNG, SVG, JPEG, GIF, XPM, in that order of preference) or, for
// the main bundle, from the icon theme and then its resources; an image once
// found is kept under "<bundle identifier>.<name>", so later calls do not
// touch the file. System icons come from the icon theme by the MIME type of
// a file, or by the four-character codes of the folder, open folder, trash
// and full trash icons. A lookup that finds nothing answers a null image.
// Main thread only.

#include <QIcon>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <memory>

class ZBundle;

namespace zak {

// Null for an empty name.
QIcon imageNamed(const QString &name, const std::shared_ptr<ZBundle> &bundle);

// The icon of a file description: creator 'macs' with type 'fldr', 'ofld',
// 'trsh' or 'ftrh' names the folder, open folder, trash and full trash icons;
// type 'APPL' an application; otherwise the MIME type, else the extension
// decides. A null pixmap when the theme has no such icon.
QPixmap iconWithSize(QSize size, quint32 creatorCode, quint32 typeCode, const QString &extension,
                     const QString &MIMEType);
QPixmap folderIconWithSize(QSize size);
QPixmap openFolderIconWithSize(QSize size);
QPixmap trashIconWithSize(QSize size);
QPixmap fullTrashIconWithSize(QSize size);

} // namespace zak
