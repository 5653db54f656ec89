/*
 * Turns folders into pane bundles and a bundle into a live pane. Paths are made canonical before
 * they are compared, so symbolic links and ".." are resolved first. A folder or module that fails
 * a check is skipped, and the module's code is loaded only after its location and permissions have
 * passed.
 */
#include "ZAppKit/preferences/ZPreferencePaneLoader.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/preferences/ZPreferencePane.h"

#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>
#include <sys/stat.h>

ZPreferencePane::~ZPreferencePane() = default;
ZPreferencePaneFactory::~ZPreferencePaneFactory() = default;

namespace zak {

namespace {

bool isInside(const QString &path, const QString &folder)
{
    // The added slash keeps siblings apart: "/opt/app-extra" starts with "/opt/app" but not with
    // "/opt/app/".
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

// Writable by the group or by everybody: somebody else could put code there.
bool isWritableByOthers(const QString &path)
{
    struct stat st;
    // A path that stat cannot examine counts as writable, so it is refused. Mode 0775 has the
    // group write bit and is refused too; 0755 passes.
    return ::stat(QFile::encodeName(path).constData(), &st) != 0
        || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

std::vector<std::shared_ptr<ZBundle>> findPreferencePaneBundles(const QStringList &searchPaths)
{
    const QString programFolder = QFileInfo(ZBundle::mainBundle()->bundlePath()).canonicalFilePath();
    std::vector<std::shared_ptr<ZBundle>> bundles;
    for (const QString &searchPath : searchPaths) {
        const QString joined = QDir::isRelativePath(searchPath)
            ? programFolder + QLatin1Char('/') + searchPath : searchPath;
        const QString folder = QFileInfo(QDir::cleanPath(joined)).canonicalFilePath();
        // canonicalFilePath() is empty for a path that does not exist.
        if (folder.isEmpty())
            continue;
        if (!isInside(folder, programFolder)) {
            ZLog("Preference panes are not loaded from %@: it is not inside the program's folder",
                 folder);
            continue;
        }
        const QStringList entries = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot,
                                                           QDir::Name);
        for (const QString &entry : entries) {
            // Only the name's last extension is compared, so "Mail.PREFPANE" is taken.
            if (QFileInfo(entry).suffix().compare(QLatin1String("prefPane"), Qt::CaseInsensitive) != 0)
                continue;
            auto bundle = ZBundle::bundleWithPath(folder + QLatin1Char('/') + entry);
            if (bundle && std::find(bundles.begin(), bundles.end(), bundle) == bundles.end())
                bundles.push_back(bundle);
        }
    }
    return bundles;
}

std::unique_ptr<ZPreferencePane> makePreferencePane(const std::shared_ptr<ZBundle> &bundle)
{
    const QString bundlePath = QFileInfo(bundle->bundlePath()).canonicalFilePath();
    const QString module = QFileInfo(bundle->executablePath()).canonicalFilePath();
    if (module.isEmpty() || !isInside(module, bundlePath)) {
        ZLog("The preference pane %@ has no module inside its bundle", bundle->bundlePath());
        return nullptr;
    }
    // The folder is checked as well because write access to it is enough to replace the file.
    if (isWritableByOthers(module) || isWritableByOthers(QFileInfo(module).path())) {
        ZLog("Refusing the preference pane module %@: it is writable by its group or by others",
             module);
        return nullptr;
    }
    // Destroying a QPluginLoader does not unload its module, so the factory and the pane's code
    // outlive this local object.
    QPluginLoader loader(module);
    QObject *root = loader.instance();
    auto *factory = qobject_cast<ZPreferencePaneFactory *>(root);
    if (!factory) {
        // Without a root object the loader has the reason; with one, the module loaded but its
        // root is no pane factory.
        ZLog("The preference pane module %@ does not load: %@", module,
             root ? QStringLiteral("it makes no panes") : loader.errorString());
        return nullptr;
    }
    return factory->createPane(bundle);
}

} // namespace zak
