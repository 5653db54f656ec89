/*
 * Chooses the picture for a kind of folder row, taking the desktop's icon first and falling back
 * to a bundled image when the desktop gives a null pixmap. The result is kept per kind for the
 * rest of the process, so a later change of icon theme does not reach icons already made.
 */
#include "Ostrel/mainwindow/tree/ZFolderIcons.h"

#include "Ostrel/mainwindow/rows/ZContentTypeIcons.h"
#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/extensions/ZImageExtensions.h"

#include <QHash>

namespace {

// Packs four characters into one number, the first in the highest byte: "macs" gives 0x6D616373.
// The array size of five counts the closing null, so a literal of another length does not compile.
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return quint32(quint8(code[0])) << 24 | quint32(quint8(code[1])) << 16 | quint32(quint8(code[2])) << 8 |
           quint32(quint8(code[3]));
}

QPixmap systemIcon(ZFolderIcons::Kind kind)
{
    switch (kind) {
    case ZFolderIcons::Folder:
        return zak::folderIconWithSize(ZSmallIconSize);
    case ZFolderIcons::OpenFolder:
        return zak::openFolderIconWithSize(ZSmallIconSize);
    case ZFolderIcons::Trash:
        return zak::trashIconWithSize(ZSmallIconSize);
    case ZFolderIcons::FullTrash:
        return zak::fullTrashIconWithSize(ZSmallIconSize);
    case ZFolderIcons::Remote:
        return zak::iconWithSize(ZSmallIconSize, fourCharCode("macs"), fourCharCode("idsk"), QString(), QString());
    }
    // Reached only for a value outside the enum; the null pixmap sends icon on to the named image.
    return QPixmap();
}

QString resourceName(ZFolderIcons::Kind kind)
{
    switch (kind) {
    case ZFolderIcons::Folder:
        return QStringLiteral("SmallFolder");
    case ZFolderIcons::OpenFolder:
        return QStringLiteral("SmallOpenFolder");
    case ZFolderIcons::Trash:
        return QStringLiteral("SmallTrash");
    case ZFolderIcons::FullTrash:
        return QStringLiteral("SmallFullTrash");
    case ZFolderIcons::Remote:
        return QStringLiteral("SmallRemoteFolder");
    }
    return QString();
}

} // namespace

namespace ZFolderIcons {

QIcon icon(Kind kind)
{
    static QHash<int, QIcon> made;
    if (const auto found = made.constFind(kind); found != made.cend())
        return *found;
    const QPixmap fromDesktop = systemIcon(kind);
    QIcon chosen = fromDesktop.isNull() ? named(resourceName(kind)) : QIcon(fromDesktop);
    made.insert(kind, chosen);
    return chosen;
}

QIcon named(const QString &name)
{
    return zak::imageNamed(name, ZBundle::mainBundle());
}

} // namespace ZFolderIcons
