/*
 * Answers settings from three layers of maps, searched in order: application, global, then
 * registered defaults. The first two are loaded from property list files and written back whole
 * after a change; the third stays in memory. Changes are made under m_mutex, which is released
 * before store() writes the file under m_writeMutex. A failed write leaves a dirty flag that
 * synchronize() uses to try again.
 */
#include "Platform/core/ZUserDefaults.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStandardPaths>
#include <algorithm>
#include <vector>

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"

const QString ZUserDefaults::globalDomainName = QStringLiteral("NSGlobalDomain");
const QString ZUserDefaults::languagesKey = QStringLiteral("AppleLanguages");

namespace {

// The shared instance and the instances it replaced. Never freed: references
// handed out by standardUserDefaults() stay valid until the process ends, and
// threads may read the slot during static destruction.
struct StandardSlot {
    std::mutex mutex;
    std::shared_ptr<ZUserDefaults> current;              // guarded by mutex
    std::vector<std::shared_ptr<ZUserDefaults>> retired; // guarded by mutex
};

StandardSlot &standardSlot()
{
    static auto *slot = new StandardSlot;
    return *slot;
}

QString checkedIdentifier(const QString &identifier)
{
    // The identifier becomes a file name, so a slash or a leading dot, as in "../x", must not
    // steer the path elsewhere or hide the file.
    bool bad = identifier.isEmpty() || identifier.startsWith(QLatin1Char('.')) ||
               identifier.contains(QLatin1Char('/'));
    for (const QChar c : identifier)
        bad = bad || c.unicode() < 0x20 || c.unicode() == 0x7F;
    if (bad)
        ZException::raise(NSInvalidArgumentException,
                          "ZUserDefaults: \"%@\" cannot name a settings file", identifier);
    return identifier;
}

QString directoryOrDefault(const QString &directory)
{
    return directory.isEmpty() ? ZUserDefaults::settingsDirectory() : directory;
}

// The languages of the system locale, as the platform lists them.
QStringList systemLanguages()
{
    QStringList languages = QLocale::system().uiLanguages();
    for (QString &language : languages) {
        // The C locale is English.
        if (language == QLatin1String("C") || language == QLatin1String("POSIX"))
            language = QStringLiteral("en");
    }
    // Done after the replacement, which can itself create duplicates: "C", "en" becomes "en", "en"
    // and then one "en".
    languages.removeDuplicates();
    if (languages.isEmpty()) languages << QStringLiteral("en");
    return languages;
}

} // namespace

ZUserDefaults::ZUserDefaults() = default;

// The identifier is checked while m_path is being built, so a bad one raises before any file is
// read or moved.
ZUserDefaults::ZUserDefaults(const QString &bundleIdentifier, const QString &directory)
    : m_path(directoryOrDefault(directory) + QLatin1Char('/') +
             checkedIdentifier(bundleIdentifier) + QStringLiteral(".plist")),
      m_globalPath(directoryOrDefault(directory) + QLatin1Char('/') + globalDomainName +
                   QStringLiteral(".plist"))
{
    m_application = loadDomain(m_path);
    m_global = loadDomain(m_globalPath);
}

ZUserDefaults::~ZUserDefaults() = default;

QString ZUserDefaults::settingsDirectory()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/Ostrel");
}

QVariantMap ZUserDefaults::loadDomain(const QString &path)
{
    // A missing file is the normal state before the first write, so it gives an empty domain
    // without a log entry.
    if (!QFile::exists(path)) return QVariantMap();
    QString problem;
    try {
        const QVariant root = ZPropertyList::readFile(path);
        if (root.typeId() == QMetaType::QVariantMap) return root.toMap();
        problem = QStringLiteral("it does not hold a dictionary");
    } catch (const ZException &e) {
        problem = e.reason();
    }
    // Keep the unreadable file for the user rather than overwriting it with
    // the next change.
    const QString aside = path + QStringLiteral(".unreadable");
    // QFile::rename() does not overwrite, so an older set-aside file has to go first; only the
    // latest one is kept.
    QFile::remove(aside);
    const bool moved = QFile::rename(path, aside);
    ZLog("ZUserDefaults: cannot read %@ (%@); %@", path, problem,
         moved ? zFormat("moved it to %@", aside) : QStringLiteral("could not move it aside"));
    return QVariantMap();
}

bool ZUserDefaults::store(Domain domain)
{
    const QString &path = domain == Domain::Application ? m_path : m_globalPath;
    // An instance without a path lives in memory only, which counts as stored.
    if (path.isEmpty()) return true;
    // Lock order is m_writeMutex, then m_mutex; callers must hold neither. Readers wait only for
    // the copy, not for the disk. If two threads change a value at once, whichever writes second
    // copies a state that holds both changes.
    std::lock_guard writeLock(m_writeMutex);
    QVariantMap contents;
    {
        // Taken inside the write lock, so the last write holds the latest state.
        std::lock_guard lock(m_mutex);
        contents = domain == Domain::Application ? m_application : m_global;
    }
    bool stored = true;
    try {
        const QString directory = QFileInfo(path).absolutePath();
        // Permissions are set only on a directory created here; an existing one keeps its own.
        if (!QFileInfo::exists(directory)) {
            if (QDir().mkpath(directory))
                QFile::setPermissions(directory, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                     QFileDevice::ExeOwner);
        }
        ZPropertyList::writeFile(contents, path, ZPropertyList::Format::XML, 0600);
    } catch (const ZException &e) {
        ZLog("ZUserDefaults: %@", e.reason());
        stored = false;
    }
    std::lock_guard lock(m_mutex);
    (domain == Domain::Application ? m_applicationDirty : m_globalDirty) = !stored;
    return stored;
}

ZUserDefaults &ZUserDefaults::standardUserDefaults()
{
    return *sharedStandardUserDefaults();
}

std::shared_ptr<ZUserDefaults> ZUserDefaults::sharedStandardUserDefaults()
{
    StandardSlot &slot = standardSlot();
    std::lock_guard lock(slot.mutex);
    // Made on first use, and again after setStandardUserDefaults() was given null. It is
    // default-made, so no files are loaded for it.
    if (!slot.current) slot.current = std::make_shared<ZUserDefaults>();
    return slot.current;
}

void ZUserDefaults::setStandardUserDefaults(std::shared_ptr<ZUserDefaults> defaults)
{
    StandardSlot &slot = standardSlot();
    std::lock_guard lock(slot.mutex);
    // A caller may still hold the reference standardUserDefaults() gave: the
    // replaced instance is kept, once, rather than freed under it.
    if (slot.current && slot.current != defaults &&
        std::find(slot.retired.begin(), slot.retired.end(), slot.current) == slot.retired.end())
        slot.retired.push_back(slot.current);
    slot.current = std::move(defaults);
}

QVariant ZUserDefaults::objectForKey(const QString &key) const
{
    {
        std::lock_guard lock(m_mutex);
        auto it = m_application.constFind(key);
        if (it != m_application.cend()) return *it;
        it = m_global.constFind(key);
        if (it != m_global.cend()) return *it;
        // Languages that neither stored domain sets come from the system locale instead of the
        // registered defaults. The locale is queried after the lock is released.
        if (key != languagesKey) return m_registration.value(key);
    }
    return QStringList(systemLanguages());
}

// An invalid value means "remove". Validation comes before the lock and the change, so a value
// that a property list cannot hold is refused with the domain untouched.
void ZUserDefaults::setObject(const QVariant &value, const QString &key)
{
    if (value.isValid())
        ZPropertyList::validate(QVariantMap{{key, value}}, ZPropertyList::Format::XML);
    {
        std::lock_guard lock(m_mutex);
        auto it = m_application.constFind(key);
        if (value.isValid()) {
            // The type is compared too because QVariant finds int 1 and double 1.0 equal, and that
            // replacement must still be stored. An unchanged value returns early, with no file
            // write and no applicationDomainDidChange().
            if (it != m_application.cend() && it->metaType() == value.metaType() && *it == value)
                return;
            m_application.insert(key, value);
        } else {
            if (it == m_application.cend()) return;
            m_application.remove(key);
        }
    }
    // Called outside the block because store() takes m_mutex itself. A failed write is not
    // reported here; the new value stays in memory and the dirty flag is set.
    store(Domain::Application);
    applicationDomainDidChange();
}

void ZUserDefaults::removeObjectForKey(const QString &key)
{
    setObject(QVariant(), key);
}

void ZUserDefaults::registerDefaults(const QVariantMap &defaults)
{
    std::lock_guard lock(m_mutex);
    // Merges key by key: a later registration replaces the same key and leaves others alone. No
    // file is written.
    for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
        m_registration.insert(it.key(), it.value());
}

void ZUserDefaults::setGlobalDomain(const QVariantMap &values)
{
    ZPropertyList::validate(values, ZPropertyList::Format::XML);
    {
        std::lock_guard lock(m_mutex);
        m_global = values;
    }
    store(Domain::Global);
}

QString ZUserDefaults::stringForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // Numbers and booleans are turned into text, so 5 reads as "5" and true as "true"; any other
    // type gives a null text.
    switch (v.typeId()) {
    case QMetaType::QString:
        return v.toString();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Bool:
        return v.toString();
    default:
        return QString();
    }
}

QVariantList ZUserDefaults::arrayForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    // String lists are accepted as well, since objectForKey() returns the system languages as one.
    return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList
               ? v.toList()
               : QVariantList();
}

QVariantMap ZUserDefaults::dictionaryForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QVariantMap ? v.toMap() : QVariantMap();
}

QByteArray ZUserDefaults::dataForKey(const QString &key) const
{
    const QVariant v = objectForKey(key);
    return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : QByteArray();
}

QStringList ZUserDefaults::stringArrayForKey(const QString &key) const
{
    const QVariantList list = arrayForKey(key);
    QStringList result;
    for (const QVariant &item : list) {
        // One item that is not a string empties the whole result: "a" and 2 give an empty list,
        // not "a".
        if (item.typeId() != QMetaType::QString) return QStringList();
        result << item.toString();
    }
    return result;
}

qint64 ZUserDefaults::integerForKey(const QString &key) const
{
    return zplatform::integerFromValue(objectForKey(key));
}

float ZUserDefaults::floatForKey(const QString &key) const
{
    return float(zplatform::doubleFromValue(objectForKey(key)));
}

double ZUserDefaults::doubleForKey(const QString &key) const
{
    return zplatform::doubleFromValue(objectForKey(key));
}

bool ZUserDefaults::boolForKey(const QString &key) const
{
    return zplatform::boolFromValue(objectForKey(key));
}

QVariantMap ZUserDefaults::persistentDomain() const
{
    return applicationDomainCopy();
}

bool ZUserDefaults::setPersistentDomain(const QVariantMap &values)
{
    ZPropertyList::validate(values, ZPropertyList::Format::XML);
    {
        std::lock_guard lock(m_mutex);
        m_application = values;
        // Set together with the new contents, so a synchronize() on another thread before the
        // write below already sees something to store.
        m_applicationDirty = true;
    }
    const bool stored = store(Domain::Application);
    applicationDomainDidChange();
    return stored;
}

bool ZUserDefaults::synchronize()
{
    bool applicationDirty, globalDirty;
    {
        std::lock_guard lock(m_mutex);
        applicationDirty = m_applicationDirty;
        globalDirty = m_globalDirty;
    }
    bool ok = true;
    // store() stands left of && so that it runs even when ok is already false: a failed
    // application write does not skip the global one.
    if (applicationDirty) ok = store(Domain::Application) && ok;
    if (globalDirty) ok = store(Domain::Global) && ok;
    return ok;
}

QVariantMap ZUserDefaults::applicationDomainCopy() const
{
    std::lock_guard lock(m_mutex);
    return m_application;
}

// Unlike setPersistentDomain(), this neither validates the values nor calls
// applicationDomainDidChange(), and the result of the write shows only in the dirty flag.
void ZUserDefaults::replaceApplicationDomain(const QVariantMap &values)
{
    {
        std::lock_guard lock(m_mutex);
        m_application = values;
    }
    store(Domain::Application);
}
