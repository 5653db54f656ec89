/*
 * Holds the values of a property list file in memory and decides when they go back to disk.
 * Setters change _properties under the instance lock and call setModified(), which marks the
 * change and, on a worker thread, arms one save for the end of that thread. synchronize(),
 * threadWillExit() and saveArmedChange() all end in writeIfModified(), which clears the mark once
 * the file is written. The registry at the top hands out counted shared instances by file path.
 */
#include "ZMessage/store/ZFolderProperty.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <cerrno>
#include <mutex>
#include <unistd.h>

#include "Platform/core/ZError.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZThreadExit.h"
#include "Platform/plist/ZPropertyList.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZFileManagerExtensions.h"
#include "ZBasic/support/ZDictionaryExtensions.h"

Z_DEFINE_CLASS(ZFolderProperty, ZObject, 0) {}

namespace {
const QString hiddenFilename = QStringLiteral(".FolderInfo.plist");

// The map holds strong pointers under the full file path, so an instance stays alive between
// requests until its use count reaches zero.
struct Registry {
    ZLock lock{"ZFolderProperty registry"};
    QHash<QString, std::shared_ptr<ZFolderProperty>> instances; // guarded by lock
};

Registry &registry()
{
    // Not destroyed at exit, so code that runs during static destruction still finds a valid lock
    // and map.
    static Registry *shared = new Registry; // lives as long as the process
    return *shared;
}

QString abbreviatedPath(const QString &path)
{
    // With the home directory /home/u, "/home/u/Mail" becomes "~/Mail" and "/home/u" becomes "~".
    // The added slash keeps "/home/u2" as it is.
    const QString home = QDir::homePath();
    if (!home.isEmpty() && home != QLatin1String("/") &&
        (path == home || path.startsWith(home + QLatin1Char('/'))))
        return QLatin1Char('~') + path.mid(home.size());
    return path;
}

// The dictionary held in the file; nothing when it is missing, unreadable or
// holds something else.
std::optional<QVariantMap> readDictionary(const QString &path)
{
    if (!QFileInfo(path).isFile()) return std::nullopt;
    try {
        const QVariant root = ZPropertyList::readFile(path);
        // The type must match exactly: a list or a single text at the root counts as no
        // dictionary, and QVariant gets no chance to convert it.
        if (root.metaType() == QMetaType::fromType<QVariantMap>()) return root.toMap();
    } catch (const ZException &) {
        // A damaged file reads as empty values, as a missing one does.
    }
    return std::nullopt;
}

void logSaveFailure(const QString &path)
{
    ZLog("Could not save folder property to '%@'", abbreviatedPath(path));
}

// The zb number readers take a dictionary and a key. Wrapping the one value lets the typed getters
// use them without copying all values, and the conversion runs after the instance lock is
// released.
QVariantMap single(const QString &key, const QVariant &value)
{
    return QVariantMap{{key, value}};
}
} // namespace

QString ZFolderProperty::filename()
{
    return QStringLiteral("FolderInfo.plist");
}

std::shared_ptr<ZFolderProperty>
ZFolderProperty::propertyWithDirectoryPath(const QString &directory)
{
    if (directory.isNull()) return nullptr;
    const QString path = QDir(directory).filePath(filename());
    Registry &r = registry();
    std::lock_guard<ZLock> guard(r.lock);
    // A new path gets a null entry here, which is filled at once. Loading happens under the
    // registry lock, so two threads asking for the same file cannot both create an instance.
    std::shared_ptr<ZFolderProperty> &instance = r.instances[path];
    if (!instance) instance = std::make_shared<ZFolderProperty>(path);
    ++instance->_refCounter;
    return instance;
}

void ZFolderProperty::removeProperty(const std::shared_ptr<ZFolderProperty> &property)
{
    if (!property) return;
    bool saveFailed = false;
    {
        Registry &r = registry();
        std::lock_guard<ZLock> guard(r.lock);
        auto it = r.instances.find(property->_path);
        // An instance built directly from a path, or one already dropped and since replaced, is
        // not the registered one. Its count is left alone and nothing is saved.
        if (it == r.instances.end() || it.value() != property) return;
        // After two requests the count is 2: the first removal leaves 1 and returns here, the
        // second reaches 0 and goes on. An unarmed change, such as one made on the main thread, is
        // not written below and needs synchronize() beforehand.
        if (--property->_refCounter > 0) return;
        // Written before the entry goes, so that the next request reads the
        // change back from the file.
        saveFailed = !property->saveArmedChange();
        r.instances.erase(it);
    }
    // Logged after the registry lock is released. The caller's pointer keeps the instance, and so
    // its path, alive although the entry is gone.
    if (saveFailed) logSaveFailure(property->_path);
}

ZFolderProperty::ZFolderProperty() = default;

ZFolderProperty::ZFolderProperty(const QString &filePath) : _path(filePath)
{
    load();
}

ZFolderProperty::~ZFolderProperty()
{
    // A thread-end hook holds only a weak reference: disarming is enough.
    std::lock_guard<ZLock> guard(_lock);
    _delaySync = false;
}

bool ZFolderProperty::autoSyncOnSubthread() const
{
    std::lock_guard<ZLock> guard(_lock);
    return _autoSyncOnSubthread;
}

void ZFolderProperty::setAutoSyncOnSubthread(bool flag)
{
    std::lock_guard<ZLock> guard(_lock);
    _autoSyncOnSubthread = flag;
}

bool ZFolderProperty::isModified() const
{
    std::lock_guard<ZLock> guard(_lock);
    return _modified;
}

bool ZFolderProperty::synchronize()
{
    std::lock_guard<ZLock> guard(_lock);
    // Disarmed first, so a thread-end hook still to come does nothing. After a failed write no
    // hook is left either: the next try comes with another synchronize() or a new change.
    _delaySync = false;
    return writeIfModified();
}

void ZFolderProperty::reload()
{
    std::lock_guard<ZLock> guard(_lock);
    // An armed save stays armed. It finds _modified cleared and writes nothing, unless a new
    // change comes before the thread ends.
    load();
    _modified = false;
}

bool ZFolderProperty::deleteFile(ZError *error)
{
    // _modified is left as it is: a pending change writes the file anew at the next save, while
    // unmodified values stay in memory only.
    std::lock_guard<ZLock> guard(_lock);
    if (_path.isEmpty()) {
        if (error) *error = ZError::posixError(ENOENT);
        return false;
    }
    if (::unlink(QFile::encodeName(_path).constData()) != 0) {
        if (error) *error = ZError::fileWriteError(errno, _path);
        return false;
    }
    return true;
}

void ZFolderProperty::load()
{
    _properties.clear();
    if (_path.isEmpty()) return;
    try {
        if (std::optional<QVariantMap> values = readDictionary(_path)) {
            _properties = *values;
            return;
        }
        // Reached when the plain file gave no dictionary, whether missing or damaged. The values
        // taken over are not marked modified, since the rename puts them under the new name. If
        // the rename fails they stay in use.
        const QString hiddenPath = QFileInfo(_path).dir().filePath(hiddenFilename);
        if (std::optional<QVariantMap> values = readDictionary(hiddenPath)) {
            _properties = *values;
            ZError error;
            if (!zb::pwl_renameItemAtPath(hiddenPath, _path, &error))
                ZLog("%@: %@", "-[ZFolderProperty(Private) _load]", error);
        }
    } catch (const ZException &e) {
        ZLog("%@: %@", "-[ZFolderProperty(Private) _load]", e);
        _properties.clear();
    }
}

bool ZFolderProperty::writeIfModified()
{
    // True means that nothing is left unsaved, so an unmodified instance succeeds even without a
    // file, while a modified one without a file fails below.
    if (!_modified) return true;
    if (_path.isEmpty()) return false;
    try {
        ZPropertyList::writeFile(_properties, _path, ZPropertyList::Format::XML);
    } catch (const ZException &) {
        return false;
    }
    // Cleared after the write has succeeded, so a failure leaves the change marked for the next
    // save.
    _modified = false;
    return true;
}

void ZFolderProperty::setModified()
{
    _modified = true;
    // Three changes in a row on one worker thread register a single hook, as the second and third
    // return here. A change from another worker while armed also returns and is saved with the
    // first thread's hook.
    if (!_autoSyncOnSubthread || _delaySync || zIsMainThread()) return;
    _delaySync = true;
    // The token tells an outdated hook from the current one. If hook 1 is armed, synchronize()
    // disarms it and a new change arms hook 2, then hook 1 finds _armToken at 2 and leaves the
    // save to hook 2.
    const quint64 token = ++_armToken;
    // The weak pointer lets the instance be freed before the thread ends; the hook then finds
    // nothing to save.
    std::weak_ptr<ZObject> weak = weak_from_this();
    zAddThreadExitHook([weak, token] {
        if (std::shared_ptr<ZFolderProperty> self =
                std::static_pointer_cast<ZFolderProperty>(weak.lock()))
            self->threadWillExit(token);
    });
}

void ZFolderProperty::threadWillExit(quint64 armToken)
{
    bool failed = false;
    {
        std::lock_guard<ZLock> guard(_lock);
        // A save done meanwhile, or armed again on another thread, is not ours.
        if (!_delaySync || armToken != _armToken) return;
        _delaySync = false;
        failed = !writeIfModified();
    }
    if (failed) logSaveFailure(_path);
}

bool ZFolderProperty::saveArmedChange()
{
    std::lock_guard<ZLock> guard(_lock);
    if (!_delaySync) return true;
    _delaySync = false;
    return writeIfModified();
}

QVariantMap ZFolderProperty::properties() const
{
    std::lock_guard<ZLock> guard(_lock);
    return _properties;
}

QVariant ZFolderProperty::propertyForKey(const QString &key) const
{
    std::lock_guard<ZLock> guard(_lock);
    return _properties.value(key);
}

void ZFolderProperty::setProperty(const QVariant &value, const QString &key)
{
    if (!value.isValid()) {
        // Called before the lock is taken, because removePropertyForKey() takes it itself.
        removePropertyForKey(key);
        return;
    }
    std::lock_guard<ZLock> guard(_lock);
    auto it = _properties.constFind(key);
    if (it != _properties.constEnd() && zIsEqual(it.value(), value)) return;
    _properties.insert(key, value);
    setModified();
}

void ZFolderProperty::addProperties(const QVariantMap &properties)
{
    if (properties.isEmpty()) return;
    std::lock_guard<ZLock> guard(_lock);
    // Existing keys are overwritten. Unlike setProperty(), nothing is compared, so equal values
    // also mark the instance as modified.
    _properties.insert(properties);
    setModified();
}

void ZFolderProperty::setProperties(const QVariantMap &properties)
{
    std::lock_guard<ZLock> guard(_lock);
    if (_properties == properties) return;
    _properties = properties;
    setModified();
}

void ZFolderProperty::removePropertyForKey(const QString &key)
{
    std::lock_guard<ZLock> guard(_lock);
    if (_properties.remove(key) > 0) setModified();
}

void ZFolderProperty::removePropertiesForKeys(const QStringList &keys)
{
    std::lock_guard<ZLock> guard(_lock);
    // Nothing is added in between, so a smaller size proves a removal. Absent or repeated keys do
    // no harm: with "a" present, removing "a", "a" and "x" takes 5 values to 4 and marks one
    // change.
    const qsizetype before = _properties.size();
    for (const QString &key : keys)
        _properties.remove(key);
    if (_properties.size() != before) setModified();
}

void ZFolderProperty::removeAllProperties()
{
    std::lock_guard<ZLock> guard(_lock);
    if (_properties.isEmpty()) return;
    _properties.clear();
    setModified();
}

// Typed getters ----------------------------------------------------------

QString ZFolderProperty::stringForKey(const QString &key) const
{
    const QVariant value = propertyForKey(key);
    // The exact type is required, so a stored number 5 gives a null string rather than "5".
    return value.metaType() == QMetaType::fromType<QString>() ? value.toString() : QString();
}

std::optional<QVariantList> ZFolderProperty::arrayForKey(const QString &key) const
{
    const QVariant value = propertyForKey(key);
    if (value.metaType() != QMetaType::fromType<QVariantList>()) return std::nullopt;
    return value.toList();
}

std::optional<QVariantMap> ZFolderProperty::dictionaryForKey(const QString &key) const
{
    const QVariant value = propertyForKey(key);
    if (value.metaType() != QMetaType::fromType<QVariantMap>()) return std::nullopt;
    return value.toMap();
}

QByteArray ZFolderProperty::dataForKey(const QString &key) const
{
    const QVariant value = propertyForKey(key);
    return value.metaType() == QMetaType::fromType<QByteArray>() ? value.toByteArray()
                                                                 : QByteArray();
}

std::optional<QStringList> ZFolderProperty::stringArrayForKey(const QString &key) const
{
    std::optional<QVariantList> list = arrayForKey(key);
    if (!list) return std::nullopt;
    QStringList strings;
    strings.reserve(list->size());
    for (const QVariant &element : *list) {
        // One element of another type rejects the whole list: "a" followed by the number 3 gives
        // nothing, whereas an empty list gives an empty result.
        if (element.metaType() != QMetaType::fromType<QString>()) return std::nullopt;
        strings.append(element.toString());
    }
    return strings;
}

qint32 ZFolderProperty::intForKey(const QString &key, qint32 defaultValue) const
{
    return zb::intForKey(single(key, propertyForKey(key)), key, defaultValue);
}

float ZFolderProperty::floatForKey(const QString &key, float defaultValue) const
{
    return zb::floatForKey(single(key, propertyForKey(key)), key, defaultValue);
}

double ZFolderProperty::doubleForKey(const QString &key, double defaultValue) const
{
    return zb::doubleForKey(single(key, propertyForKey(key)), key, defaultValue);
}

bool ZFolderProperty::boolForKey(const QString &key, bool defaultValue) const
{
    return zb::boolForKey(single(key, propertyForKey(key)), key, defaultValue);
}
