#pragma once
// ZArchiver: writes the typedstream archive format (the non-keyed archive
// the stored rule, filter, index and history files use), byte for byte as
// the original platform's archiver does, so archives stay interchangeable.
//
// An archive is a header and a sequence of groups; each encode call writes
// one group: a type string and the values it describes. Objects are written
// with their class chain (name and version of each class up to the root)
// and their values; an object, class, string or C string written a second
// time becomes a reference to the first.
//
// Object values are QVariants:
//   empty QVariant, null QString, null QByteArray  -> nil
//   QString, QStringList entries                   -> a string (NSString)
//   QByteArray                                     -> a data object
//   bool, integers, float, double                  -> a number (objCType c for
//       bool and char, s for short and uchar, i for int and ushort, q for
//       uint and 64-bit integers (Q above the signed range), f, d)
//   QVariantList, QStringList                      -> an array
//   QVariantMap, QVariantHash (sorted by key)      -> a dictionary of string keys
//   ZArchiveDictionary                             -> a dictionary, entries in order
//   ZDate                                          -> a date
//   std::nullptr_t                                 -> the null object
//   ZObjectRef of a ZCoding class                  -> the object, by its class
// Objects (ZObjectRef) are shared by identity, strings and data by content;
// other values are written anew each time.
//
// Writing something that cannot be archived (an unknown value type, an
// object that is not ZCoding, a value that does not fit its type code)
// throws NSInvalidArchiveOperationException. One thread at a time.

#include <QByteArray>
#include <QVariant>
#include <QVariantList>
#include <memory>

#include "Platform/runtime/ZObject.h"

class ZClass;

class ZArchiver {
public:
    // Starts an archive: the header is written at once.
    ZArchiver();
    ~ZArchiver();
    ZArchiver(const ZArchiver &) = delete;
    ZArchiver &operator=(const ZArchiver &) = delete;

    // The archive of one root object (encodeRootObject on a new archiver).
    static QByteArray archivedDataWithRootObject(const QVariant &rootObject);
    template <typename T> static QByteArray archivedDataWithRootObject(const std::shared_ptr<T> &o)
    {
        return archivedDataWithRootObject(zVariant(o));
    }

    // The bytes written so far.
    QByteArray archiverData() const;

    // Writes the root object as one "@" group. Objects given to
    // encodeConditionalObject anywhere below it are written only when some
    // part of the graph encodes them unconditionally, else as nil. May be
    // called once per archiver.
    void encodeRootObject(const QVariant &rootObject);

    // One "@" group.
    void encodeObject(const QVariant &object);
    template <typename T> void encodeObject(const std::shared_ptr<T> &o)
    {
        encodeObject(zVariant(o));
    }
    // One "@" group holding the object only when the root graph encodes it
    // unconditionally, else nil. Only objects (ZObjectRef) are conditional;
    // other values are always written. Only inside encodeRootObject.
    void encodeConditionalObject(const QVariant &object);
    template <typename T> void encodeConditionalObject(const std::shared_ptr<T> &o)
    {
        encodeConditionalObject(zVariant(o));
    }

    // One group of one type code (for instance "i", "@", "{name=dd}", "[4c]").
    // Value forms per code: c C B s S i I l L q Q numbers or bool (checked
    // against the width); f d numbers; * QByteArray or QString (UTF-8), null
    // for NULL; % : QByteArray or QString, null for nil; # a ZObjectRef of a
    // ZClass, empty for Nil; @ an object value as above; + QByteArray;
    // [Nc] [NC] a QByteArray of N bytes; other arrays and structs a
    // QVariantList of the elements or fields.
    void encodeValueOfObjCType(const char *type, const QVariant &value);
    // One group of several type codes ("@ic"): not the same bytes as one
    // group per value, so a reader must use the same grouping.
    void encodeValuesOfObjCTypes(const char *types, const QVariantList &values);
    // One group "[count type]" holding the elements (a QByteArray for c and C
    // elements, else a QVariantList of count values).
    void encodeArrayOfObjCType(const char *type, qint64 count, const QVariant &values);
    // One "+" group: the length and the raw bytes.
    void encodeBytes(const QByteArray &bytes);
    // Two groups: "i" with the length, then "[Nc]" with the bytes.
    void encodeDataObject(const QByteArray &data);

    // One group each, of the type named.
    void encodeChar(qint8 value);               // "c"
    void encodeShort(qint16 value);             // "s"
    void encodeInt(qint32 value);               // "i"
    void encodeUnsignedInt(quint32 value);      // "I"
    void encodeLongLong(qint64 value);          // "q"
    void encodeUnsignedLongLong(quint64 value); // "Q"
    void encodeFloat(float value);              // "f"
    void encodeDouble(double value);            // "d"
    void encodeCString(const QByteArray &text); // "*"; null for NULL
    void encodeClass(const ZClass *cls);        // "#"; null for Nil

    static constexpr int maxNestingDepth = 128;

private:
    struct Private;
    std::unique_ptr<Private> d;
};
