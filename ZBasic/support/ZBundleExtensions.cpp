#include "ZBasic/support/ZBundleExtensions.h"

#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>
#include <sys/stat.h>

#include <mutex>
#include <string>
#include <unordered_map>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"

namespace {
bool isPlainName(const QString &name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
           && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// The programs loaded so far, by path: the handle, or null for a program
// whose load failed because it registers a class name that is taken. Never
// closed: classes and functions of a plug-in must outlive every object made
// from them, and a refused program's static objects are alive too.
std::mutex s_loadLock;
std::unordered_map<std::string, void *> &loadedPrograms()
{
    static auto *const programs = new std::unordered_map<std::string, void *>;
    return *programs;
}

bool isWritableByOthers(const QString &path)
{
    struct stat status;
    return ::stat(QFile::encodeName(path).constData(), &status) != 0 || (status.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// The one loading rule of bundle programs: the program lies inside its
// bundle, and neither it nor a folder from it up to the folder that holds
// the bundle may be written by its group or by others, who could otherwise
// put their code in its place. Null when it may load, else why not.
QString refusal(const ZBundle &bundle, const QString &program)
{
    const QString bundlePath = QFileInfo(bundle.bundlePath()).canonicalFilePath();
    const QString programPath = QFileInfo(program).canonicalFilePath();
    if (programPath.isEmpty())
        return QString(); // missing: loading says so
    if (bundlePath.isEmpty() || !programPath.startsWith(bundlePath + QLatin1Char('/')))
        return zFormat("it lies outside its bundle %@", bundle.bundlePath());
    const QString top = QFileInfo(bundlePath).path();
    for (QString path = programPath;; path = QFileInfo(path).path()) {
        if (isWritableByOthers(path))
            return zFormat("%@ is writable by its group or by others", path);
        if (path == top || path == QLatin1String("/"))
            return QString();
    }
}

// The handle of the bundle's program, loading it on first use; null when the
// bundle names no program or it does not load.
void *loadProgram(const ZBundle &bundle)
{
    const QString path = bundle.executablePath();
    if (path.isEmpty())
        return nullptr;
    const std::string file = QFile::encodeName(path).toStdString();
    std::lock_guard<std::mutex> guard(s_loadLock);
    auto &programs = loadedPrograms();
    if (const auto found = programs.find(file); found != programs.end())
        return found->second;
    if (const QString why = refusal(bundle, path); !why.isNull()) {
        ZLog("cannot load %@: %@", path, why);
        return nullptr;
    }
    // Static initialisers of the program register its classes here, on
    // this thread; a class name already taken is refused (and logged).
    const quint64 refusedBefore = ZClass::refusedRegistrationsOnThisThread();
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char *error = dlerror();
        ZLog("cannot load %@: %s", path, error ? error : "unknown error");
        return nullptr;
    }
    if (ZClass::refusedRegistrationsOnThisThread() != refusedBefore) {
        // Its code would find the program's classes under its own names.
        ZLog("cannot load %@: it defines a class whose name is taken", path);
        programs.emplace(file, nullptr);
        return nullptr;
    }
    programs.emplace(file, handle);
    return handle;
}
} // namespace

namespace zb {

QVariantMap ZB_localizedInfoDictionary(const ZBundle &bundle)
{
    return bundle.localizedInfoDictionary();
}

QVariant ZB_objectForInfoDictionaryKey(const ZBundle &bundle, const QString &key)
{
    return bundle.objectForInfoDictionaryKey(key);
}

void *ZB_functionPointerForName(const ZBundle &bundle, const QString &name)
{
    if (name.isEmpty())
        return nullptr;
    void *handle = loadProgram(bundle);
    if (!handle)
        return nullptr;
    return dlsym(handle, name.toUtf8().constData());
}

std::shared_ptr<ZBundle> pluginBundleNamed(const QString &name, const QString &plugInsFolder)
{
    if (!isPlainName(name) || plugInsFolder.isEmpty())
        return nullptr;
    for (const char *suffix : {"", ".plugin", ".bundle"}) {
        const QString path = plugInsFolder + QLatin1Char('/') + name + QLatin1String(suffix);
        if (QFileInfo::exists(path))
            return ZBundle::bundleWithPath(path);
    }
    return nullptr;
}

std::shared_ptr<ZBundle> pluginBundleNamed(const QString &name)
{
    return pluginBundleNamed(name, ZBundle::mainBundle()->builtInPlugInsPath());
}

ZClass *pluginClassNamed(const QString &className, const QString &bundleName,
                         const QString &plugInsFolder)
{
    const std::shared_ptr<ZBundle> bundle = pluginBundleNamed(bundleName, plugInsFolder);
    if (!bundle || !loadProgram(*bundle))
        return nullptr;
    return ZClass::named(className);
}

ZClass *pluginClassNamed(const QString &className, const QString &bundleName)
{
    return pluginClassNamed(className, bundleName, ZBundle::mainBundle()->builtInPlugInsPath());
}

} // namespace zb
