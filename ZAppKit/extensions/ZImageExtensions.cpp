/*
 * Looks up icons by name or by file description. imageNamed keeps a cache for the whole process
 * and searches the theme or a bundle's files only on a miss. iconWithSize turns type codes, a MIME
 * type or an extension into theme icon names, preferred one first, and draws the first that the
 * theme has; the folder and trash functions call it with fixed codes.
 */
#include "ZAppKit/extensions/ZImageExtensions.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZThread.h"

#include <QHash>
#include <QMimeDatabase>

namespace {

// Packs four characters with the first in the highest byte, so "APPL" becomes 0x4150504C. The
// quint8 casts keep a negative char from spreading its sign into the other bytes.
constexpr quint32 fourCC(const char (&code)[5])
{
    return quint32(quint8(code[0])) << 24 | quint32(quint8(code[1])) << 16 |
           quint32(quint8(code[2])) << 8 | quint32(quint8(code[3]));
}

QHash<QString, QIcon> &namedImages() // main thread only
{
    static QHash<QString, QIcon> images;
    return images;
}

QIcon imageResource(const ZBundle &bundle, const QString &name)
{
    for (const char *type : {"png", "svg", "jpg", "jpeg", "gif", "xpm"}) {
        const QString path = bundle.pathForResource(name, QString::fromLatin1(type));
        if (!path.isNull())
            return QIcon(path); // loaded when first drawn
    }
    return QIcon();
}

QPixmap themeIcon(const QStringList &names, QSize size)
{
    for (const QString &name : names) {
        const QIcon icon = QIcon::fromTheme(name);
        if (!icon.isNull())
            return icon.pixmap(size);
    }
    return QPixmap();
}

} // namespace

namespace zak {

QIcon imageNamed(const QString &name, const std::shared_ptr<ZBundle> &bundle)
{
    zAssertMainThread("zak::imageNamed");
    if (name.isEmpty())
        return QIcon();
    const std::shared_ptr<ZBundle> main = ZBundle::mainBundle();
    const ZBundle &owner = bundle ? *bundle : *main;
    // A null bundle and the main bundle give the same key, so they share cache entries.
    const QString key = owner.bundleIdentifier() + QLatin1Char('.') + name;
    if (const auto it = namedImages().constFind(key); it != namedImages().cend())
        return *it;
    QIcon image;
    // Other bundles skip the theme, so a theme icon of the same name cannot take the place of
    // their own image.
    if (!bundle || bundle == main)
        image = QIcon::fromTheme(name);
    if (image.isNull())
        image = imageResource(owner, name);
    // A name found nowhere is remembered too: windows ask for the same
    // names each time they are made, and each miss looks through the theme
    // and the bundle's files.
    namedImages().insert(key, image);
    return image;
}

QPixmap iconWithSize(QSize size, quint32 creatorCode, quint32 typeCode, const QString &extension,
                     const QString &MIMEType)
{
    QStringList names;
    if (creatorCode == fourCC("macs")) {
        if (typeCode == fourCC("fldr"))
            names = {QStringLiteral("folder")};
        else if (typeCode == fourCC("ofld"))
            names = {QStringLiteral("folder-open"), QStringLiteral("folder")};
        else if (typeCode == fourCC("trsh"))
            names = {QStringLiteral("user-trash")};
        else if (typeCode == fourCC("ftrh"))
            names = {QStringLiteral("user-trash-full"), QStringLiteral("user-trash")};
    }
    // A 'macs' creator with an unmatched type also gets here without names, so the later rules
    // still apply to it.
    if (names.isEmpty() && typeCode == fourCC("APPL"))
        names = {QStringLiteral("application-x-executable")};
    if (names.isEmpty()) {
        static const QMimeDatabase database;
        QMimeType type = database.mimeTypeForName(MIMEType);
        // The extension "txt" is looked up as the file name "a.txt", by name alone, so no file is
        // opened. An unknown extension yields the database's default type, which is valid too.
        if (!type.isValid() && !extension.isEmpty())
            type = database.mimeTypeForFile(QLatin1String("a.") + extension,
                                            QMimeDatabase::MatchExtension);
        if (type.isValid())
            names = {type.iconName(), type.genericIconName()};
    }
    // With no valid type the list is empty and the result is a null pixmap.
    return themeIcon(names, size);
}

QPixmap folderIconWithSize(QSize size)
{
    return iconWithSize(size, fourCC("macs"), fourCC("fldr"), QString(), QString());
}

QPixmap openFolderIconWithSize(QSize size)
{
    return iconWithSize(size, fourCC("macs"), fourCC("ofld"), QString(), QString());
}

QPixmap trashIconWithSize(QSize size)
{
    return iconWithSize(size, fourCC("macs"), fourCC("trsh"), QString(), QString());
}

QPixmap fullTrashIconWithSize(QSize size)
{
    return iconWithSize(size, fourCC("macs"), fourCC("ftrh"), QString(), QString());
}

} // namespace zak
