/*
 * Stores a message's flags as a bit word, an ordered list of key and name pairs, and a hash from
 * key to list position; list and hash must change together. Tests and comparisons go by the
 * lower-case key, while the name serves listing, description and archiving. Names enter through
 * addNamedUserFlag, which interns key and name in the process-wide tables. The factories and
 * awakeAfterUsingCoder lead small words without user flags to the table in sharedFlags().
 */
#include "ZMessage/mime/ZFlags.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZMutableFlags.h"

#include <QSet>
#include <QVariantMap>
#include <array>
#include <mutex>

Z_DEFINE_CLASS(ZFlags, ZObject, 0) {}

namespace {

constexpr quint32 sharedWordCount = 64;

// The key cache (a name as given to its lower-case key) and the name pool,
// each under its lock. Lock order: s_cachesLock, then s_sharedLock. Built on
// first use and never freed: flags objects destroyed during static
// destruction still find them.
std::mutex s_cachesLock;
std::mutex s_sharedLock;
QHash<QString, QString> &keyCache()
{
    static auto *cache = new QHash<QString, QString>; // guarded by s_cachesLock
    return *cache;
}
QSet<QString> &namePool()
{
    static auto *pool = new QSet<QString>; // guarded by s_sharedLock
    return *pool;
}

// The renaming table of archived user flags; replaced at start-up.
std::mutex s_correctedLock;
QHash<QString, QString> &correctedTable()
{
    static auto *table = new QHash<QString, QString>; // guarded by s_correctedLock
    return *table;
}

// A copy with a buffer of its own: a name may point into memory that goes
// away (raw data, a literal of a plug-in that is unloaded).
QString deepCopy(const QString &name) { return QString(name.constData(), name.size()); }

// The index is the word itself: entry 0x21 holds Answered (0x01) and Seen (0x20). The initialiser
// of the local static runs once even when several threads arrive together.
const std::array<ZFlags::Ref, sharedWordCount> &sharedFlags()
{
    static const auto *flags = [] {
        auto *table = new std::array<ZFlags::Ref, sharedWordCount>;
        for (quint32 word = 0; word < sharedWordCount; ++word)
            (*table)[word] = std::make_shared<ZFlags>(word);
        return table;
    }();
    return *flags;
}

[[noreturn]] void raiseBadArchive(const char *what)
{
    ZException::raise(NSInvalidUnarchiveOperationException, "*** -[ZFlags initWithCoder:]: %s", what);
}

} // namespace

// Takes s_sharedLock itself, so a caller may hold s_cachesLock but not s_sharedLock, which is not
// recursive. Once the pool is full a miss still returns a deep copy, so the result never points
// into the caller's buffer.
QString ZFlags::sharedName(const QString &name)
{
    std::lock_guard lock(s_sharedLock);
    QSet<QString> &pool = namePool();
    const auto found = pool.constFind(name);
    if (found != pool.constEnd())
        return *found;
    const QString copy = deepCopy(name);
    if (pool.size() < maxSharedNames)
        pool.insert(copy);
    return copy;
}

QString ZFlags::keyForUserFlag(const QString &name)
{
    if (name.isNull())
        return QString();
    std::lock_guard lock(s_cachesLock);
    QHash<QString, QString> &cache = keyCache();
    const auto found = cache.constFind(name);
    if (found != cache.constEnd())
        return *found;
    // s_cachesLock is still held here, which is what fixes the lock order. "Work" and "WORK"
    // become two cache entries whose value is the same pooled "work".
    const QString key = sharedName(name.toLower());
    if (cache.size() < maxSharedNames)
        cache.insert(deepCopy(name), key);
    return key;
}

ZFlags::ZFlags() = default;

ZFlags::ZFlags(quint32 systemFlags, const QStringList &userFlags) : _systemFlags(systemFlags)
{
    // Null names and repeats drop out on the way in: {"Work", "WORK"} leaves one flag, spelled
    // "Work".
    for (const QString &name : userFlags)
        addNamedUserFlag(name);
}

ZFlags::Ref ZFlags::flags() { return sharedFlags()[0]; }

ZFlags::Ref ZFlags::flagsWithSystemFlags(quint32 systemFlags, const QStringList &userFlags)
{
    if (systemFlags < sharedWordCount && userFlags.isEmpty())
        return sharedFlags()[systemFlags];
    auto made = std::make_shared<ZFlags>(systemFlags, userFlags);
    // A list that holds nothing but null names passes the first test yet adds no flag; this second
    // test still gives it the shared instance.
    if (systemFlags < sharedWordCount && made->_userFlags.isEmpty())
        return sharedFlags()[systemFlags];
    return made;
}

ZFlags::Ref ZFlags::flagsWithUserFlag(const QString &name)
{
    return flagsWithSystemFlags(0, name.isNull() ? QStringList() : QStringList{name});
}

ZFlags::Ref ZFlags::flagsWithFlags(const ZFlags *flags)
{
    if (!flags)
        return ZFlags::flags();
    if (flags->_systemFlags < sharedWordCount && flags->_userFlags.isEmpty())
        return sharedFlags()[flags->_systemFlags];
    auto made = std::make_shared<ZFlags>(flags->_systemFlags);
    // The list and its index are copied as a pair, so positions stay valid and no key has to be
    // computed again.
    made->_userFlags = flags->_userFlags;
    made->_keyIndex = flags->_keyIndex;
    return made;
}

QHash<QString, QString> ZFlags::correctedUserFlags()
{
    std::lock_guard lock(s_correctedLock);
    // The caller gets a copy and can read it after the lock is released.
    return correctedTable();
}

void ZFlags::setCorrectedUserFlags(const QHash<QString, QString> &table)
{
    std::lock_guard lock(s_correctedLock);
    correctedTable() = table;
}

bool ZFlags::isEmpty() const { return _systemFlags == 0 && _userFlags.isEmpty(); }

QStringList ZFlags::userFlags() const
{
    QStringList names;
    names.reserve(_userFlags.size());
    for (const UserFlag &flag : _userFlags)
        names.append(flag.name);
    return names;
}

bool ZFlags::containsSystemFlags(quint32 flags) const
{
    // Asking for 0x21 of a word 0x20 leaves 0x20, which differs from 0x21, so one missing bit is
    // enough for false.
    return flags != 0 && (_systemFlags & flags) == flags;
}

bool ZFlags::containsUserFlag(const QString &name) const
{
    return !name.isNull() && _keyIndex.contains(keyForUserFlag(name));
}

bool ZFlags::containsFlags(const ZFlags *flags) const
{
    if (!flags || (_systemFlags & flags->_systemFlags) != flags->_systemFlags)
        return false;
    // The system bits have passed by now; without user flags the answer rests on whether there was
    // a bit to find.
    if (flags->_userFlags.isEmpty())
        return flags->_systemFlags != 0;
    for (const UserFlag &flag : flags->_userFlags) {
        if (!_keyIndex.contains(flag.key))
            return false;
    }
    return true;
}

bool ZFlags::intersectsFlags(const ZFlags *flags) const
{
    if (!flags)
        return false;
    if (_systemFlags & flags->_systemFlags)
        return true;
    for (const UserFlag &flag : flags->_userFlags) {
        if (_keyIndex.contains(flag.key))
            return true;
    }
    return false;
}

bool ZFlags::isEqualToFlags(const ZFlags *flags) const
{
    if (!flags || _systemFlags != flags->_systemFlags ||
        _userFlags.size() != flags->_userFlags.size())
        return false;
    // Keys are unique within an object, so with equal counts a check in one direction proves the
    // sets equal, whatever their order.
    for (const UserFlag &flag : flags->_userFlags) {
        if (!_keyIndex.contains(flag.key))
            return false;
    }
    return true;
}

bool ZFlags::isEqual(const ZObject &other) const
{
    // The cast gives null for an object of another kind, which isEqualToFlags answers with false.
    return this == &other || isEqualToFlags(dynamic_cast<const ZFlags *>(&other));
}

size_t ZFlags::hash() const
{
    size_t sum = _systemFlags;
    // Addition ignores order, and keys ignore spelling, so flags that are equal under isEqual hash
    // alike.
    for (const UserFlag &flag : _userFlags)
        sum += qHash(flag.key);
    return sum;
}

QString ZFlags::description() const
{
    QString text = QStringLiteral("<%1 0x%2").arg(className()).arg(_systemFlags, 0, 16);
    for (const UserFlag &flag : _userFlags)
        text += QLatin1Char(' ') + flag.name;
    return text + QLatin1Char('>');
}

ZFlags::Ref ZFlags::copy() const
{
    // The exact class is tested because a ZMutableFlags may change later and must be copied. An
    // object not owned by a shared_ptr has no sharedSelf() to return and is copied too.
    if (zclass() == ZFlags::staticClass()) {
        if (auto self = sharedSelf())
            return std::const_pointer_cast<ZFlags>(std::static_pointer_cast<const ZFlags>(self));
    }
    return flagsWithFlags(this);
}

std::shared_ptr<ZMutableFlags> ZFlags::mutableCopy() const
{
    return ZMutableFlags::flagsWithFlags(this);
}

void ZFlags::addUserFlagEntry(const QString &key, const QString &name)
{
    if (_keyIndex.contains(key))
        return;
    // The size before the append is the position the new entry will take, so this line must come
    // first.
    _keyIndex.insert(key, _userFlags.size());
    _userFlags.append({key, name});
}

void ZFlags::addNamedUserFlag(const QString &name)
{
    if (!name.isNull())
        addUserFlagEntry(keyForUserFlag(name), sharedName(name));
}

void ZFlags::removeUserFlagKeys(const QList<QString> &keys)
{
    bool removed = false;
    for (const QString &key : keys)
        removed = _keyIndex.remove(key) || removed;
    if (!removed)
        return;
    // One pass keeps the order and renumbers what stays.
    QList<UserFlag> kept;
    kept.reserve(_keyIndex.size());
    for (const UserFlag &flag : std::as_const(_userFlags)) {
        if (_keyIndex.contains(flag.key)) {
            // With a, b, c at 0, 1, 2 and b removed, c is renumbered to 1. The index already lacks
            // the removed keys, so it decides what is kept.
            _keyIndex[flag.key] = kept.size();
            kept.append(flag);
        }
    }
    _userFlags = kept;
}

void ZFlags::removeAllUserFlagEntries()
{
    _userFlags.clear();
    _keyIndex.clear();
}

void ZFlags::encodeWithCoder(ZArchiver &coder) const
{
    // The cast keeps the bit pattern: AnyKeyword is written as -2147483648, and the cast back to
    // quint32 on reading restores 0x80000000.
    coder.encodeInt(qint32(_systemFlags));
    if (_userFlags.isEmpty()) {
        coder.encodeObject(QVariant());
        return;
    }
    // The map sorts by key, so the order of adding is not archived: "Work", "Junk" is read back as
    // "Junk", "Work".
    QVariantMap dictionary;
    for (const UserFlag &flag : _userFlags)
        dictionary.insert(flag.key, flag.name);
    coder.encodeObject(dictionary);
}

void ZFlags::initWithCoder(ZUnarchiver &coder)
{
    // The reads must follow the order of encodeWithCoder: first the word, then the object.
    const quint32 word = quint32(coder.decodeInt());
    const QVariant object = coder.decodeObject();
    _systemFlags = word;
    removeAllUserFlagEntries();
    if (!object.isValid())
        return;
    if (object.metaType() != QMetaType::fromType<QVariantMap>())
        raiseBadArchive("the user flags are not a dictionary of names");
    const QVariantMap dictionary = object.toMap();
    const QHash<QString, QString> corrected = correctedUserFlags();
    // The stored key is not trusted: every name gets the key of its own
    // spelling, after renaming.
    for (const QVariant &value : dictionary) {
        if (value.metaType() != QMetaType::fromType<QString>())
            raiseBadArchive("a user flag is not a string");
        const QString name = value.toString();
        // A name without an entry in the table stays as it is. Two names renamed to the same one
        // merge into a single flag.
        addNamedUserFlag(corrected.value(name, name));
    }
}

std::shared_ptr<ZObject> ZFlags::awakeAfterUsingCoder(ZUnarchiver &)
{
    // Relies on initWithCoder having filled the fields. The class test keeps a ZMutableFlags from
    // being replaced by a shared immutable object.
    if (zclass() == ZFlags::staticClass() && _systemFlags < sharedWordCount && _userFlags.isEmpty())
        return sharedFlags()[_systemFlags];
    return nullptr;
}
