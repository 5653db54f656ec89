#include "Ostrel/mainwindow/toolbar/ZDesktopIconTheme.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QStandardPaths>
#include <QStringList>

namespace ostrel {

void useDesktopIconTheme()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // hicolor holds only what applications install: naming it is naming none.
    const QString named = QIcon::themeName();
    if (!named.isEmpty() && named != QLatin1String("hicolor"))
        return;
    QStringList paths = QIcon::themeSearchPaths();
    // ~/.local/share/icons and each of XDG_DATA_DIRS' icons, then ~/.icons,
    // where desktops look for icon themes.
    const QStringList dataIcons =
        QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("icons"),
                                  QStandardPaths::LocateDirectory);
    for (const QString &path : dataIcons)
        if (!paths.contains(path))
            paths << path;
    const QString home = QDir::homePath() + QStringLiteral("/.icons");
    if (QFileInfo(home).isDir() && !paths.contains(home))
        paths.prepend(home);
    QIcon::setThemeSearchPaths(paths);
    for (const QString &theme : {QStringLiteral("Adwaita"), QStringLiteral("hicolor")}) {
        for (const QString &path : std::as_const(paths)) {
            if (QFileInfo::exists(path + QLatin1Char('/') + theme + QStringLiteral("/index.theme"))) {
                QIcon::setThemeName(theme);
                return;
            }
        }
    }
}

} // namespace ostrel
