/*
 * Keeps one shared bundle object per canonical directory path in a process-wide map, and answers
 * queries from the information dictionary read at construction. A path lookup resolves the
 * directory, tries the map, and on a miss builds the bundle and enters it. Identifier lookup
 * searches only bundles already in that map. Text values pass through the translation function on
 * each query, so the stored dictionary keeps the untranslated text.
 */
#include "Platform/bundle/ZBundle.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>

#include <mutex>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"

namespace {

const QString identifierKey = QStringLiteral("CFBundleIdentifier");
const QString executableKey = QStringLiteral("CFBundleExecutable");
const char infoPlistTable[] = "InfoPlist";

struct Registry {
    std::mutex mutex;
    QHash<QString, std::shared_ptr<ZBundle>> byPath; // guarded by mutex
};

Registry &registry()
{
    // Never deleted, so code running during static destruction can still use the map and its
    // mutex.
    static Registry *r = new Registry;
    return *r;
}

QString programDirectory()
{
    // applicationDirPath needs an application object; before one exists, the /proc link is
    // resolved to the executable's directory instead.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath();
}

bool isPlainName(const QString &name)
{
    return !name.isEmpty() && !name.contains(QLatin1Char('/')) && name != QLatin1String(".") &&
           name != QLatin1String("..");
}

} // namespace

ZBundle::ZBundle(const QString &canonicalPath) : m_path(canonicalPath)
{
    const QString infoPath = m_path + QStringLiteral("/Info.plist");
    if (!QFileInfo::exists(infoPath)) return;
    // A ZException from the reader ends here, leaving a usable bundle with an empty dictionary.
    try {
        const QVariant info = ZPropertyList::readFile(infoPath);
        if (info.typeId() == QMetaType::QVariantMap)
            m_info = info.toMap();
        else
            ZLog("ZBundle: %@ does not hold a dictionary", infoPath);
    } catch (const ZException &e) {
        ZLog("ZBundle: %@", e.reason());
    }
}

std::shared_ptr<ZBundle> ZBundle::mainBundle()
{
    // The directory is settled on the first call; creating the application object later does not
    // change it.
    static const std::shared_ptr<ZBundle> main = bundleWithPath(programDirectory());
    return main;
}

std::shared_ptr<ZBundle> ZBundle::bundleWithPath(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty() || !info.isDir()) return nullptr;
    // Symbolic links and spellings such as "a/../b" reduce to one key, so they share one bundle.
    const QString canonical = info.canonicalFilePath();
    Registry &r = registry();
    {
        std::lock_guard lock(r.mutex);
        if (auto found = r.byPath.value(canonical)) return found;
    }
    // Read Info.plist outside the lock; a racing thread's bundle wins.
    auto bundle = std::make_shared<ZBundle>(canonical);
    std::lock_guard lock(r.mutex);
    // Indexing inserts a null slot on a miss. It is filled under the same lock, so
    // bundleWithIdentifier can dereference entries unchecked.
    auto &slot = r.byPath[canonical];
    if (!slot) slot = std::move(bundle);
    return slot;
}

std::shared_ptr<ZBundle> ZBundle::bundleWithIdentifier(const QString &identifier)
{
    if (identifier.isEmpty()) return nullptr;
    // Must come before the lock: the first call enters bundleWithPath, which takes the same
    // non-recursive mutex. It also lets the main bundle win over others with its identifier.
    const std::shared_ptr<ZBundle> main = mainBundle();
    if (main && main->bundleIdentifier() == identifier) return main;
    Registry &r = registry();
    std::lock_guard lock(r.mutex);
    for (const auto &bundle : std::as_const(r.byPath)) {
        if (bundle->bundleIdentifier() == identifier) return bundle;
    }
    return nullptr;
}

QString ZBundle::bundleIdentifier() const
{
    const QVariant v = m_info.value(identifierKey);
    return v.typeId() == QMetaType::QString ? v.toString() : QString();
}

QVariantMap ZBundle::localizedInfoDictionary() const
{
    QVariantMap localized = m_info;
    // Only top-level strings are translated; texts inside nested dictionaries or arrays stay as
    // they are.
    for (auto it = localized.begin(); it != localized.end(); ++it) {
        if (it->typeId() == QMetaType::QString)
            *it = ZLocalizedString(infoPlistTable, it->toString().toUtf8().constData());
    }
    return localized;
}

QVariant ZBundle::objectForInfoDictionaryKey(const QString &key) const
{
    const QVariant v = m_info.value(key);
    if (v.typeId() == QMetaType::QString)
        return ZLocalizedString(infoPlistTable, v.toString().toUtf8().constData());
    return v;
}

QString ZBundle::resourcePath() const
{
    return m_path + QStringLiteral("/Resources");
}

QString ZBundle::builtInPlugInsPath() const
{
    return m_path + QStringLiteral("/PlugIns");
}

QString ZBundle::executablePath() const
{
    if (this == mainBundle().get() && QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    const QVariant name = m_info.value(executableKey);
    if (name.typeId() != QMetaType::QString || !isPlainName(name.toString())) return QString();
    return m_path + QLatin1Char('/') + name.toString();
}

QString ZBundle::pathForResource(const QString &name, const QString &type) const
{
    const QString file = type.isEmpty() ? name : name + QLatin1Char('.') + type;
    // Both checks are needed: "" with type "png" fails on the name though ".png" would pass, while
    // "a" with type "b/c" fails only on the joined file.
    if (!isPlainName(name) || !isPlainName(file)) return QString();
    const QString path = resourcePath() + QLatin1Char('/') + file;
    return QFileInfo::exists(path) ? path : QString();
}

QString ZLocalizedString(const char *table, const char *englishText)
{
    return QCoreApplication::translate(table, englishText);
}
