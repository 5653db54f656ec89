/*
 * Keeps the settings of one holder and answers reads from the stored values first and from the
 * defaults of its class second. Typed getters check the stored value and fall back to the default
 * when it is of no use; setters mark the holder modified and queue a change notice only for a real
 * change. saveChanges() writes the values to the user defaults. _propertiesLock guards the values,
 * the modified flag and the reported keys; the defaults cache has a lock of its own, and the two
 * are never held together.
 */
#include "Ostrel/core/ZPropertyHolder.h"

#include "Ostrel/core/ZArchivedColor.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/core/ZValueConversions.h"
#include "Platform/plist/ZPropertyList.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZDictionaryExtensions.h"

#include <QHash>
#include <mutex>

const QString ZPropertyDidChangeNotification = QStringLiteral("ZPropertyDidChangeNotification");

namespace {

// The frozen defaults of each holder class. Never freed: job threads may
// still read settings while the process ends.
struct HolderDefaultsCache {
    std::mutex mutex;
    QHash<const ZClass *, QVariantMap> defaults; // guarded by mutex
};

HolderDefaultsCache &holderDefaultsCache()
{
    static auto *cache = new HolderDefaultsCache;
    return *cache;
}

// Arrays are kept in one form, so that equal lists compare equal however
// they were handed in.
QVariant normalizedHolderValue(const QVariant &value)
{
    // Converts the outer list only: a QStringList of "a" and "b" becomes a QVariantList of two
    // strings, while one nested in a map stays as it is.
    if (value.metaType() == QMetaType::fromType<QStringList>()) {
        QVariantList list;
        for (const QString &text : value.toStringList())
            list.append(text);
        return list;
    }
    return value;
}

// Compares types exactly, without conversion. A string list passes as a list because
// objectOfClass() normalizes what it returns.
bool holderValueIsOfType(const QVariant &value, QMetaType type)
{
    if (value.metaType() == type) return true;
    return type == QMetaType::fromType<QVariantList>() &&
           value.metaType() == QMetaType::fromType<QStringList>();
}

} // namespace

Z_DEFINE_CLASS(ZPropertyHolder, ZObject, 0) {}

ZPropertyHolder::ZPropertyHolder(const QVariantMap &properties) : _properties(properties)
{
    for (auto it = _properties.begin(); it != _properties.end(); ++it)
        *it = normalizedHolderValue(*it);
}

// A queued notice holds its holder, so none can be pending for a holder that
// is being freed: there is nothing to take back from the queue here.
ZPropertyHolder::~ZPropertyHolder() = default;

// Gives an empty map for an empty key, for nothing stored and for a value that is no dictionary,
// so a holder made from it starts on its defaults.
QVariantMap ZPropertyHolder::storedProperties(const QString &userDefaultsKey)
{
    if (userDefaultsKey.isEmpty()) return {};
    const QVariant stored =
        ZUserDefaults::standardUserDefaults().persistentDomain().value(userDefaultsKey);
    if (!stored.isValid()) return {};
    if (stored.metaType() != QMetaType::fromType<QVariantMap>()) {
        ZLog("The settings under \"%@\" are not a dictionary; the defaults are used",
             userDefaultsKey);
        return {};
    }
    return stored.toMap();
}

// With an empty key the holder has no place in the user defaults: saveChanges() then clears the
// modified flag and returns true without writing.
QString ZPropertyHolder::userDefaultsKey() const
{
    return QString();
}

void ZPropertyHolder::getDefaultProperties(QVariantMap &) const {}

// Serves one cached answer per class, so an override of getDefaultProperties() must give the same
// values for each holder of that class; a later change in what it would return is not seen.
QVariantMap ZPropertyHolder::defaultProperties() const
{
    HolderDefaultsCache &cache = holderDefaultsCache();
    const ZClass *cls = zclass();
    {
        std::lock_guard lock(cache.mutex);
        const auto found = cache.defaults.constFind(cls);
        if (found != cache.defaults.cend()) return *found;
    }
    // Built outside the lock (the hook is virtual and reads the desktop's
    // fonts and colours); when two threads race, the first to store wins.
    QVariantMap built;
    getDefaultProperties(built);
    for (auto it = built.begin(); it != built.end(); ++it)
        *it = normalizedHolderValue(*it);
    std::lock_guard lock(cache.mutex);
    // If another thread stored first, value() finds its map, which is put back and returned; built
    // is used only while the class has no entry.
    return *cache.defaults.insert(cls, cache.defaults.value(cls, built));
}

QVariantMap ZPropertyHolder::properties() const
{
    std::lock_guard lock(_propertiesLock);
    return _properties;
}

bool ZPropertyHolder::isModified() const
{
    std::lock_guard lock(_propertiesLock);
    return _isModified;
}

bool ZPropertyHolder::saveChanges()
{
    {
        std::lock_guard lock(_propertiesLock);
        // Cleared before the values are copied: a change made during the save sets the flag again
        // and stays due for the next one. Clearing it afterwards could hide a change that came
        // after the copy.
        _isModified = false;
    }
    const QString key = userDefaultsKey();
    if (key.isEmpty()) return true;
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    defaults.setObject(properties(), key);
    return defaults.synchronize();
}

// Leaves the defaults out, so an invalid result tells the caller that no valid value is stored
// under the key.
QVariant ZPropertyHolder::storedObjectForKey(const QString &key) const
{
    std::lock_guard lock(_propertiesLock);
    return _properties.value(key);
}

QVariant ZPropertyHolder::objectForKey(const QString &key) const
{
    const QVariant stored = storedObjectForKey(key);
    if (stored.isValid()) return stored;
    return defaultProperties().value(key);
}

void ZPropertyHolder::setObject(const QVariant &object, const QString &key)
{
    if (!object.isValid()) {
        removeObjectForKey(key);
        return;
    }
    const QVariant value = normalizedHolderValue(object);
    // Only property-list values can be saved; anything else is a caller's bug.
    ZPropertyList::validate(value, ZPropertyList::Format::XML);
    {
        std::lock_guard lock(_propertiesLock);
        const auto found = _properties.constFind(key);
        // Compares with the stored value, not with the default: the first store of a value equal
        // to the default still adds an entry and queues a notice, while storing it again does
        // nothing.
        if (found != _properties.cend() && zIsEqual(*found, value)) return;
        _properties.insert(key, value);
        _isModified = true;
    }
    notifyPropertyDidChange();
}

void ZPropertyHolder::removeObjectForKey(const QString &key)
{
    {
        std::lock_guard lock(_propertiesLock);
        // Removing a missing key is no change, so it sets no flag and queues no notice.
        if (_properties.remove(key) == 0) return;
        _isModified = true;
    }
    notifyPropertyDidChange();
}

// Reads an archived object in two tries, first from the stored data and then from the default's,
// both through the same lambda. A stored value that is no data or that raises a ZException is
// reported before the default is tried; an invalid result means neither gave an object.
QVariant ZPropertyHolder::codingObjectForKey(const QString &key) const
{
    auto unarchive = [this, &key](const QVariant &data) -> QVariant {
        if (data.metaType() != QMetaType::fromType<QByteArray>()) return QVariant();
        try {
            return ZArchivedColor::colorValue(
                ZUnarchiver::unarchiveObjectWithData(data.toByteArray()));
        } catch (const ZException &e) {
            reportUnusableValue(key, zFormat("%@; the default is used", e.reason()));
            return QVariant();
        }
    };
    const QVariant stored = storedObjectForKey(key);
    if (stored.isValid()) {
        if (stored.metaType() != QMetaType::fromType<QByteArray>())
            reportUnusableValue(key, QStringLiteral("not archived data; the default is used"));
        const QVariant object = unarchive(stored);
        if (object.isValid()) return object;
    }
    return unarchive(defaultProperties().value(key));
}

void ZPropertyHolder::setCodingObject(const QVariant &object, const QString &key)
{
    const QVariant archivable = ZArchivedColor::archivableValue(object);
    if (!archivable.isValid()) {
        removeObjectForKey(key);
        return;
    }
    const QByteArray data = ZArchiver::archivedDataWithRootObject(archivable);
    const QVariant stored = storedObjectForKey(key);
    if (stored.metaType() == QMetaType::fromType<QByteArray>()) {
        QVariant current;
        try {
            current = ZUnarchiver::unarchiveObjectWithData(stored.toByteArray());
        } catch (const ZException &) {
            // A damaged value is simply replaced.
        }
        // The objects are compared, not their bytes, so an equal object counts as unchanged even
        // if its archive differs.
        if (zIsEqual(current, archivable)) return;
    }
    {
        std::lock_guard lock(_propertiesLock);
        _properties.insert(key, data);
        _isModified = true;
    }
    notifyPropertyDidChange();
}

// Returns a value only in the type asked for: with the number 12 stored, stringForKey() gives the
// default text, not "12". When the default is missing or of another type too, the result is
// invalid, which the callers below turn into an empty string, data, list or map.
QVariant ZPropertyHolder::objectOfClass(QMetaType type, const QString &key) const
{
    const QVariant stored = storedObjectForKey(key);
    if (holderValueIsOfType(stored, type)) return normalizedHolderValue(stored);
    if (stored.isValid())
        reportUnusableValue(key, zFormat("a %s where a %s belongs; the default is used",
                                         stored.typeName(), type.name()));
    const QVariant fallback = defaultProperties().value(key);
    return holderValueIsOfType(fallback, type) ? normalizedHolderValue(fallback) : QVariant();
}

QString ZPropertyHolder::stringForKey(const QString &key) const
{
    return objectOfClass(QMetaType::fromType<QString>(), key).toString();
}

QByteArray ZPropertyHolder::dataForKey(const QString &key) const
{
    return objectOfClass(QMetaType::fromType<QByteArray>(), key).toByteArray();
}

QVariantList ZPropertyHolder::arrayForKey(const QString &key) const
{
    return objectOfClass(QMetaType::fromType<QVariantList>(), key).toList();
}

QVariantMap ZPropertyHolder::dictionaryForKey(const QString &key) const
{
    return objectOfClass(QMetaType::fromType<QVariantMap>(), key).toMap();
}

// More lenient than objectOfClass(): a stored number or text is handed to the reader together with
// the default, and other types are reported. A list stored for a key whose default is true makes
// boolForKey() return true. For a key without a default, T() goes in as the fallback: 0, or false
// for bool.
template <typename T, typename Read>
T ZPropertyHolder::typedValue(const QString &key, Read read) const
{
    // Fetched before the lock is taken, because this may run the virtual getDefaultProperties().
    const T fallback = read(defaultProperties(), key, T());
    bool unusable = false;
    T value = fallback;
    {
        std::lock_guard lock(_propertiesLock);
        const auto found = _properties.constFind(key);
        if (found == _properties.cend()) return fallback;
        if (zplatform::isNumber(*found) || zplatform::isText(*found))
            value = read(_properties, key, fallback);
        else
            unusable = true;
    }
    // Reported only after the lock is released, because reportUnusableValue() takes
    // _propertiesLock itself.
    if (unusable)
        reportUnusableValue(key,
                            QStringLiteral("neither a number nor a text; the default is used"));
    return value;
}

quint16 ZPropertyHolder::unsignedShortForKey(const QString &key) const
{
    return typedValue<quint16>(key, &zb::unsignedShortForKey);
}

qint32 ZPropertyHolder::intForKey(const QString &key) const
{
    return typedValue<qint32>(key, &zb::intForKey);
}

quint32 ZPropertyHolder::unsignedIntForKey(const QString &key) const
{
    return typedValue<quint32>(key, &zb::unsignedIntForKey);
}

qint64 ZPropertyHolder::integerForKey(const QString &key) const
{
    return typedValue<qint64>(key, &zb::integerForKey);
}

quint64 ZPropertyHolder::unsignedIntegerForKey(const QString &key) const
{
    return typedValue<quint64>(key, &zb::unsignedIntegerForKey);
}

float ZPropertyHolder::floatForKey(const QString &key) const
{
    return typedValue<float>(key, &zb::floatForKey);
}

double ZPropertyHolder::doubleForKey(const QString &key) const
{
    return typedValue<double>(key, &zb::doubleForKey);
}

bool ZPropertyHolder::boolForKey(const QString &key) const
{
    return typedValue<bool>(key, &zb::boolForKey);
}

// Like the other number setters, keeps the exact C++ type in the variant and leaves the
// comparison, the flag and the notice to setObject().
void ZPropertyHolder::setUnsignedShort(quint16 value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void ZPropertyHolder::setInt(qint32 value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void ZPropertyHolder::setUnsignedInt(quint32 value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void ZPropertyHolder::setInteger(qint64 value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void ZPropertyHolder::setUnsignedInteger(quint64 value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void ZPropertyHolder::setFloat(float value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void ZPropertyHolder::setDouble(double value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void ZPropertyHolder::setBool(bool value, const QString &key)
{
    setObject(QVariant::fromValue(value), key);
}

void ZPropertyHolder::notifyPropertyDidChange()
{
    const std::shared_ptr<ZObject> self = sharedSelf();
    // Without a shared self there is no object for the notice to carry, so the change is kept and
    // flagged but not announced.
    if (!self) return;
    ZNotificationQueue::defaultQueue().enqueueNotificationName(ZPropertyDidChangeNotification, self,
                                                               ZPostingStyle::ASAP);
}

void ZPropertyHolder::reportUnusableValue(const QString &key, const QString &why) const
{
    {
        std::lock_guard lock(_propertiesLock);
        // Tested and marked under one lock, so two threads cannot both report the key. Each holder
        // logs a key once, even if a later value is unusable for another reason.
        if (m_reportedKeys.contains(key)) return;
        m_reportedKeys.insert(key);
    }
    ZLog("%@: the stored value of \"%@\" is not used: %@", className(), key, why);
}
