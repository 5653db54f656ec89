#pragma once
// Key and element policies for the standard hash containers: each record
// gives the key type (which also says whether the container owns what it
// holds), a hash, an equality and a description. A record is both the hasher
// and the equality of a container:
//
//   ZBDictionary<ZBCaseInsensitiveStringKeyDictionaryCallbacks, QVariant> flags;
//   ZBSet<ZBCaseInsensitiveStringSetCallbacks> commonNames;
//
// Ownership follows the key type: std::shared_ptr keys are retained, raw
// pointers are neither retained nor freed (the caller keeps the objects
// alive while they are in the container), and strings are copied by value.
// The records keep no state; any thread.

#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <memory>
#include <unordered_map>
#include <unordered_set>

class ZObject;

// Descriptions: "%ld" of an integer, "%p" of a pointer, an object's own
// description ("(null)" for none).
QString ZBIntegerCopyDescription(qint64 value);
QString ZBPointerCopyDescription(const void *pointer);
QString ZBObjectCopyDescription(const ZObject *object);

// isEqual and hash of objects; two nulls are equal, a null hashes to 0.
bool ZBObjectIsEqual(const ZObject *a, const ZObject *b);
size_t ZBObjectHash(const ZObject *object);

// Equality of text without regard to case: full case folding, canonically
// equivalent texts equal ("Straße" = "STRASSE", "É" = "E" + U+0301).
bool ZBCaseInsensitiveStringIsEqual(const QString &a, const QString &b);
// A hash that agrees with ZBCaseInsensitiveStringIsEqual: the classic string
// hash (all units of a key of up to 24 units, else its first 8 and last 16)
// over the folded form that the equality compares. For ASCII text that form
// is the text with A-Z in lower case.
quint64 ZBCaseInsensitiveStringHash(const QString &text);

// NUL-terminated byte strings: hash = hash * 31 + byte over the unsigned
// bytes (0 for null and for ""); equal when the pointers are equal or the
// bytes are; described as UTF-8 (a null text when the bytes are not UTF-8).
quint64 ZCStringHash(const char *string);
bool ZCStringIsEqual(const char *a, const char *b);
QString ZCStringDescription(const char *string);

// Integers held as themselves.
struct ZBIntegerCallBacks {
    using Key = qint64;
    size_t operator()(qint64 value) const { return size_t(value); }
    bool operator()(qint64 a, qint64 b) const { return a == b; }
    static QString describe(qint64 value) { return ZBIntegerCopyDescription(value); }
};

// Pointers compared and hashed by identity, never dereferenced.
struct ZBNonOwnedPointerCallBacks {
    using Key = const void *;
    size_t operator()(const void *p) const { return size_t(quintptr(p)); }
    bool operator()(const void *a, const void *b) const { return a == b; }
    static QString describe(const void *p) { return ZBPointerCopyDescription(p); }
};

// Objects not retained, compared with isEqual.
struct ZBNonRetainedObjectCallBacks {
    using Key = const ZObject *;
    size_t operator()(const ZObject *o) const { return ZBObjectHash(o); }
    bool operator()(const ZObject *a, const ZObject *b) const { return ZBObjectIsEqual(a, b); }
    static QString describe(const ZObject *o) { return ZBObjectCopyDescription(o); }
};

// Objects retained by the container, compared with isEqual.
struct ZBObjectCallBacks {
    using Key = std::shared_ptr<ZObject>;
    size_t operator()(const Key &o) const { return ZBObjectHash(o.get()); }
    bool operator()(const Key &a, const Key &b) const { return ZBObjectIsEqual(a.get(), b.get()); }
    static QString describe(const Key &o) { return ZBObjectCopyDescription(o.get()); }
};

// Text keys copied into the container and compared without regard to case.
struct ZBCaseInsensitiveStringCallBacks {
    using Key = QString;
    size_t operator()(const QString &s) const { return size_t(ZBCaseInsensitiveStringHash(s)); }
    bool operator()(const QString &a, const QString &b) const
    {
        return ZBCaseInsensitiveStringIsEqual(a, b);
    }
    static QString describe(const QString &s) { return s; }
};

// NUL-terminated byte strings owned elsewhere (or by the container's owner).
struct ZCStringCallBacks {
    using Key = const char *;
    size_t operator()(const char *s) const { return size_t(ZCStringHash(s)); }
    bool operator()(const char *a, const char *b) const { return ZCStringIsEqual(a, b); }
    static QString describe(const char *s) { return ZCStringDescription(s); }
};

using ZBIntegerArrayCallBacks = ZBIntegerCallBacks;
using ZBNonOwnedPointerArrayCallBacks = ZBNonOwnedPointerCallBacks;
using ZBNonRetainedObjectArrayCallBacks = ZBNonRetainedObjectCallBacks;
using ZBIntegerDictionaryKeyCallBacks = ZBIntegerCallBacks;
using ZBIntegerDictionaryValueCallBacks = ZBIntegerCallBacks;
using ZBNonOwnedPointerDictionaryKeyCallBacks = ZBNonOwnedPointerCallBacks;
using ZBNonOwnedPointerDictionaryValueCallBacks = ZBNonOwnedPointerCallBacks;
using ZBNonRetainedObjectDictionaryKeyCallBacks = ZBNonRetainedObjectCallBacks;
using ZBNonRetainedObjectDictionaryValueCallBacks = ZBNonRetainedObjectCallBacks;
using ZBObjectDictionaryKeyCallBacks = ZBObjectCallBacks;
using ZBObjectDictionaryValueCallBacks = ZBObjectCallBacks;
// Objects have no copy operation here; keys that need copying are values
// (text, numbers), which every container copies anyway.
using ZBCopiedObjectDictionaryKeyCallBacks = ZBObjectCallBacks;
using ZBCaseInsensitiveStringKeyDictionaryCallbacks = ZBCaseInsensitiveStringCallBacks;
using ZBCaseInsensitiveStringSetCallbacks = ZBCaseInsensitiveStringCallBacks;
using ZOwnedCStringHashCallBacks = ZCStringCallBacks;
using ZNonOwnedCStringMapKeyCallBacks = ZCStringCallBacks;

template <typename CallBacks, typename Value>
using ZBDictionary =
    std::unordered_map<typename CallBacks::Key, Value, CallBacks, CallBacks>;
template <typename CallBacks>
using ZBSet = std::unordered_set<typename CallBacks::Key, CallBacks, CallBacks>;
