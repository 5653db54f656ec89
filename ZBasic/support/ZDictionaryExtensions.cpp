/*
 * Reads, compares and edits QVariantMap values through free functions that keep no state. The
 * typed getters all go through one template, which finds the value and hands it to a number or a
 * text conversion supplied by the getter. Comparison and listing rely on the map's sorted keys.
 * Stored objects make a round trip: setCodingObject writes archive bytes under a key and
 * codingObjectForKey turns such bytes back into an object. Functions that edit take the map by
 * reference and change it in place.
 */
#include "ZBasic/support/ZDictionaryExtensions.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZValueConversions.h"
#include "Platform/runtime/ZObject.h"

using namespace zplatform;

namespace zb {

namespace {

// The default covers an absent key and a value of another type only. A text always goes to
// fromText, so one that holds no number gives that conversion's result and not defaultValue.
template <typename T, typename FromNumber, typename FromText>
T typedValue(const QVariantMap &dictionary, const QString &key, T defaultValue,
             FromNumber fromNumber, FromText fromText)
{
    const auto it = dictionary.constFind(key);
    if (it == dictionary.cend()) return defaultValue;
    if (isNumber(*it)) return fromNumber(*it);
    if (isText(*it)) return fromText(it->toString());
    return defaultValue;
}

// The map is taken by value, so the caller's entries stay. With no keys to remove, the copy just
// shares the original's data.
QVariantMap without(QVariantMap dictionary, const QStringList &keys)
{
    for (const QString &key : keys)
        dictionary.remove(key);
    return dictionary;
}

bool sameEntries(const QVariantMap &a, const QVariantMap &b)
{
    if (a.size() != b.size()) return false;
    // Both maps iterate in key order, so equal maps must agree position by position: {a, b}
    // against {a, c} fails at the second step. The equal sizes checked above are what let jt go
    // without an end test.
    for (auto it = a.cbegin(), jt = b.cbegin(); it != a.cend(); ++it, ++jt) {
        if (it.key() != jt.key() || !zIsEqual(it.value(), jt.value())) return false;
    }
    return true;
}

} // namespace

QVariant codingObjectForKey(const QVariantMap &dictionary, const QString &key)
{
    // An absent key yields an invalid variant, whose type is not QByteArray either, so the next
    // test covers both cases.
    const QVariant value = dictionary.value(key);
    if (value.typeId() != QMetaType::QByteArray) return QVariant();
    try {
        return ZUnarchiver::unarchiveObjectWithData(value.toByteArray());
    } catch (const ZException &e) {
        // A damaged stored object reads as absent rather than stopping the
        // settings holder that asked for it.
        ZLog("codingObjectForKey: cannot unarchive the value of \"%@\": %@", key, e.reason());
        return QVariant();
    }
}

void setCodingObject(QVariantMap &dictionary, const QVariant &object, const QString &key)
{
    // The archive is built before insert runs, so an exception from the archiver leaves the map as
    // it was.
    dictionary.insert(key, ZArchiver::archivedDataWithRootObject(object));
}

void ZB_getObjects(const QVariantMap &dictionary, QVariantList *objects, QStringList *keys)
{
    // QMap lists values and keys both in key order, which is what makes equal indexes belong
    // together. Either pointer may be null; a list that is passed loses its former contents.
    if (objects) *objects = dictionary.values();
    if (keys) *keys = dictionary.keys();
}

qint64 ZB_countForKey(const QVariantMap &dictionary, const QString &key)
{
    // The map holds one value per key, so the count is 0 or 1.
    return dictionary.contains(key) ? 1 : 0;
}

qint64 ZB_countForObject(const QVariantMap &dictionary, const QVariant &object)
{
    qint64 count = 0;
    // Values are not indexed, so this visits every entry: {a: 1, b: 1, c: 2} searched for 1 gives
    // 2.
    for (const QVariant &value : dictionary) {
        if (zIsEqual(value, object)) ++count;
    }
    return count;
}

bool ZB_containsKey(const QVariantMap &dictionary, const QString &key)
{
    return dictionary.contains(key);
}

bool ZB_containsObject(const QVariantMap &dictionary, const QVariant &object)
{
    return ZB_countForObject(dictionary, object) > 0;
}

QVariant objectOfClass(const QVariantMap &dictionary, const ZClass *cls, const QString &key)
{
    const QVariant value = dictionary.value(key);
    const std::shared_ptr<ZObject> object = zObject(value);
    // A value without an object, or a null class, gives empty before isKindOfClass is called. The
    // result is the stored variant itself, not the unwrapped pointer.
    return object && cls && object->isKindOfClass(cls) ? value : QVariant();
}

qint16 shortForKey(const QVariantMap &dictionary, const QString &key, qint16 defaultValue)
{
    // The cast keeps the low 16 bits, so the number 40000 reads as -25536.
    return typedValue<qint16>(
        dictionary, key, defaultValue,
        [](const QVariant &n) { return qint16(numberIntegerValue(n)); },
        [](const QString &t) { return qint16(textIntValue(t)); });
}

quint16 unsignedShortForKey(const QVariantMap &dictionary, const QString &key, quint16 defaultValue)
{
    // Going through the signed value and then cutting makes -1 read as 65535.
    return typedValue<quint16>(
        dictionary, key, defaultValue,
        [](const QVariant &n) { return quint16(numberIntegerValue(n)); },
        [](const QString &t) { return quint16(textIntValue(t)); });
}

qint32 intForKey(const QVariantMap &dictionary, const QString &key, qint32 defaultValue)
{
    // Numbers and texts differ past the range: the number 3000000000 is cut to -1294967296, while
    // the text "3000000000" stops at 2147483647.
    return typedValue<qint32>(
        dictionary, key, defaultValue,
        [](const QVariant &n) { return qint32(numberIntegerValue(n)); },
        [](const QString &t) { return textIntValue(t); });
}

qint64 integerForKey(const QVariantMap &dictionary, const QString &key, qint64 defaultValue)
{
    return typedValue<qint64>(
        dictionary, key, defaultValue, [](const QVariant &n) { return numberIntegerValue(n); },
        [](const QString &t) { return textIntegerValue(t); });
}

quint32 unsignedIntForKey(const QVariantMap &dictionary, const QString &key, quint32 defaultValue)
{
    // The number 3000000000 fits and is kept, but the same digits as text pass through the signed
    // 32-bit reading and give 2147483647.
    return typedValue<quint32>(
        dictionary, key, defaultValue,
        [](const QVariant &n) { return quint32(numberUnsignedIntegerValue(n)); },
        [](const QString &t) { return quint32(textIntValue(t)); });
}

quint64 unsignedIntegerForKey(const QVariantMap &dictionary, const QString &key,
                              quint64 defaultValue)
{
    // Text is read as signed and then cast, so "-1" becomes 18446744073709551615.
    return typedValue<quint64>(
        dictionary, key, defaultValue,
        [](const QVariant &n) { return numberUnsignedIntegerValue(n); },
        [](const QString &t) { return quint64(textIntegerValue(t)); });
}

float floatForKey(const QVariantMap &dictionary, const QString &key, float defaultValue)
{
    // Both paths read a double and then round to float, so 16777217 comes back as 16777216.
    return typedValue<float>(
        dictionary, key, defaultValue,
        [](const QVariant &n) { return float(numberDoubleValue(n)); },
        [](const QString &t) { return float(textDoubleValue(t)); });
}

double doubleForKey(const QVariantMap &dictionary, const QString &key, double defaultValue)
{
    return typedValue<double>(
        dictionary, key, defaultValue, [](const QVariant &n) { return numberDoubleValue(n); },
        [](const QString &t) { return textDoubleValue(t); });
}

bool boolForKey(const QVariantMap &dictionary, const QString &key, bool defaultValue)
{
    return typedValue<bool>(
        dictionary, key, defaultValue, [](const QVariant &n) { return numberBoolValue(n); },
        [](const QString &t) { return textBoolValue(t); });
}

bool isEqualToDictionary(const QVariantMap &dictionary, const QVariantMap &other,
                         const QString &exceptKey)
{
    // Both branches build a QStringList, which selects the other overload; passing the QString on
    // would recurse. A key that is empty but not null is still removed as a key.
    return isEqualToDictionary(dictionary, other,
                               exceptKey.isNull() ? QStringList() : QStringList{exceptKey});
}

bool isEqualToDictionary(const QVariantMap &dictionary, const QVariantMap &other,
                         const QStringList &exceptKeys)
{
    // Removal from both sides means an excepted key held by only one map is no difference: {a: 1,
    // t: 5} equals {a: 1} when t is excepted.
    return sameEntries(without(dictionary, exceptKeys), without(other, exceptKeys));
}

QVariant objectForString(const QVariantMap &dictionary, const QString &text,
                         ZStringCompareOptions options)
{
    if (text.isNull()) {
        ZLog("-[%@ %@] with nil", "QVariantMap", "objectForString:options:");
        return QVariant();
    }
    // The wanted form is computed once; each stored key is then converted under the same options,
    // so this is a linear search and not a map lookup.
    const QString wanted = zComparisonKey(text, options);
    for (auto it = dictionary.cbegin(); it != dictionary.cend(); ++it) {
        if (zComparisonKey(it.key(), options) == wanted) return it.value();
    }
    return QVariant();
}

void ZB_addObject(QVariantMap &dictionary, const QVariant &object, const QString &key)
{
    // The check is needed because insert would overwrite. A key that holds an invalid variant
    // counts as present.
    if (!dictionary.contains(key)) dictionary.insert(key, object);
}

void ZB_replaceObject(QVariantMap &dictionary, const QVariant &object, const QString &key)
{
    // Writing through the iterator changes an existing entry only; operator[] would create the key
    // when it is absent.
    const auto it = dictionary.find(key);
    if (it != dictionary.end()) *it = object;
}

} // namespace zb
