// Standard folders: the platform's folder type codes mapped to XDG places.
#include "ZBasic/files/ZFileManagerExtensions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <sys/stat.h>

namespace zb {
namespace {

// Packs four characters with the first in the highest byte, so "docs" gives 0x646F6373. The array
// size of 5 admits only literals of four characters and their terminator; the step through uchar
// keeps a negative char from filling the higher bytes.
constexpr quint32 fourCharCode(const char (&code)[5])
{
    return (quint32(uchar(code[0])) << 24) | (quint32(uchar(code[1])) << 16) |
           (quint32(uchar(code[2])) << 8) | quint32(uchar(code[3]));
}

// Several codes may share a place, as "docs" and "pdoc" do. An unknown code gives a null string,
// which the caller treats as no folder.
QString locationFor(quint32 type)
{
    struct Mapping {
        quint32 type;
        QStandardPaths::StandardLocation location;
    };
    static const Mapping mappings[] = {
        {fourCharCode("asup"), QStandardPaths::GenericDataLocation},
        {fourCharCode("dlib"), QStandardPaths::GenericDataLocation},
        {fourCharCode("pref"), QStandardPaths::GenericConfigLocation},
        {fourCharCode("cach"), QStandardPaths::GenericCacheLocation},
        {fourCharCode("temp"), QStandardPaths::TempLocation},
        {fourCharCode("docs"), QStandardPaths::DocumentsLocation},
        {fourCharCode("desk"), QStandardPaths::DesktopLocation},
        {fourCharCode("down"), QStandardPaths::DownloadLocation},
        {fourCharCode("pdoc"), QStandardPaths::DocumentsLocation},
        {fourCharCode("mdoc"), QStandardPaths::MusicLocation},
        {fourCharCode("pict"), QStandardPaths::PicturesLocation},
        {fourCharCode("moov"), QStandardPaths::MoviesLocation},
    };
    for (const Mapping &m : mappings)
        if (m.type == type)
            return QStandardPaths::writableLocation(m.location);
    return QString();
}

} // namespace

// Gives an empty string for a domain other than the user's, an unknown code, a missing folder that
// may not be created, or a failed creation.
QString ZBSearchPathForFolderInDomain(quint32 folderType, qint16 domain, ZCreate create)
{
    if (domain != kUserDomain)
        return QString();
    const QString path = locationFor(folderType);
    if (path.isEmpty())
        return QString();
    if (QFileInfo::exists(path))
        return path;
    if (create == ZCreate::No)
        return QString();
    // Create each missing level with our own mode; mkpath would use the mask's.
    const QStringList parts = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString current;
    for (const QString &part : parts) {
        current += QLatin1Char('/') + part;
        // Levels that exist are passed over with the mode they have; new ones are open to the
        // owner only. The first failure ends the walk, and the levels made before it stay.
        if (!QFileInfo::exists(current) && ::mkdir(QFile::encodeName(current).constData(), 0700) != 0)
            return QString();
    }
    return path;
}

} // namespace zb
