/*
 * Turns values and graphs of objects into the bytes of a typed stream, appended to one buffer as
 * the encode calls come in. An encode call writes a type string, then the value in the form its
 * type code or variant type asks for. Objects, classes and C strings draw labels from one counter
 * when first written, and later repeats can be written as references to those labels. A ZObject
 * writes its contents by calling back into the same archiver, so nested content lands in place in
 * the same buffer. encodeRootObject runs the encoding twice, so that conditional objects can be
 * decided before the kept bytes are written.
 */
#include "Platform/archive/ZArchiver.h"

#include "Platform/archive/ZArchiveDictionary.h"
#include "Platform/archive/ZCoding.h"
#include "Platform/archive/ZTypeCode.h"
#include "Platform/archive/ZTypedStream.h"
#include "Platform/archive/ZTypedStreamWriter.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZClass.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>
#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <type_traits>
#include <utility>

using namespace ztypedstream;

namespace {
// One class of a built-in chain, with the version written beside its name.
struct ClassStep {
    const char *name;
    int version;
};
// The chains run from the object's own class up to the root, the order in which writeBuiltinChain
// writes them. All end in the same root name, so within one archive the root is written once and
// referenced afterwards.
constexpr ClassStep stringChain[] = {{stringClass, stringClassVersion}, {rootClassName, 0}};
constexpr ClassStep dataChain[] = {{dataClass, 0}, {rootClassName, 0}};
constexpr ClassStep numberChain[] = {{numberClass, 0}, {valueClass, 0}, {rootClassName, 0}};
constexpr ClassStep arrayChain[] = {{arrayClass, 0}, {rootClassName, 0}};
constexpr ClassStep dictionaryChain[] = {{dictionaryClass, 0}, {rootClassName, 0}};
constexpr ClassStep dateChain[] = {{dateClass, 0}, {rootClassName, 0}};
constexpr ClassStep nullChain[] = {{nullClass, 0}, {rootClassName, 0}};

// ZObject goes by the root name of the built-in chains, so both kinds of chain meet in one entry
// of classLabels.
QString archiveClassName(const ZClass *cls)
{
    return cls == ZObject::staticClass() ? QString::fromLatin1(rootClassName) : cls->name();
}

} // namespace

struct ZArchiver::Private : Writer {
    // Direct is encoding outside encodeRootObject, where conditional objects are refused. DryRun
    // collects the objects written unconditionally, and Real writes the bytes that are kept.
    enum class Pass { Direct, DryRun, Real };

    explicit Private(ZArchiver &o) : owner(o) {}

    ZArchiver &owner;
    // Next free label, shared by objects, classes and C strings. The number is an entry's position
    // among all new entries, so taking one out of writing order would make later references point
    // at the wrong entry. The first string of an empty archive takes 0, its class 1 and the root
    // class 2; a second, different string takes 3 and refers to class 1.
    qint64 labelCount = 0;
    // Keyed by address: two equal but separate ZObjects are written as two objects, unlike strings
    // and data, which are matched by content.
    QHash<const ZObject *, qint64> objectLabels;
    // Keeps every written object alive, so an address in objectLabels or in
    // unconditional cannot be reused by another object during the archive.
    QList<std::shared_ptr<ZObject>> retained;
    QHash<QString, qint64> classLabels;
    QHash<QByteArray, qint64> cStringLabels;
    QHash<QString, qint64> stringLabels;
    QHash<QByteArray, qint64> dataLabels;
    Pass pass = Pass::Direct;
    bool rootEncoded = false;
    // Filled during the dry run by writeZObject and moved to the real archiver, where
    // encodeConditionalObject looks objects up in it.
    QSet<const ZObject *> unconditional;
    int depth = 0;

    // Counts one level of nesting for as long as it lives, and refuses the level beyond
    // maxNestingDepth before the recursion can exhaust the stack.
    struct DepthGuard {
        explicit DepthGuard(Private &p) : p(p)
        {
            if (++p.depth > maxNestingDepth) {
                // The destructor does not run for a guard whose constructor throws, so the level
                // is given back by hand.
                --p.depth;
                failArchive("objects nested deeper than %d levels", maxNestingDepth);
            }
        }
        ~DepthGuard() { --p.depth; }
        Private &p;
    };

    // A null text is written as nil, while an empty one that is not null gets an entry and a label
    // like any other.
    void writeCString(const QByteArray &text)
    {
        if (text.isNull()) {
            writeByte(tagNil);
            return;
        }
        // Equal texts share one entry, as constant C strings share one
        // address where the stored archives come from.
        const auto found = cStringLabels.constFind(text);
        if (found != cStringLabels.constEnd()) {
            writeReference(*found);
            return;
        }
        writeByte(tagNew);
        cStringLabels.insert(text, labelCount++);
        writeSharedString(text);
    }

    // Writes one class of a chain; true when the chain is complete (the
    // class was written before and is now a reference).
    bool writeClassStep(const QString &name, int version)
    {
        const auto found = classLabels.constFind(name);
        if (found != classLabels.constEnd()) {
            writeReference(*found);
            return true;
        }
        // The label is taken here, before the caller goes on to the superclass, so a class always
        // has a lower label than a superclass first written after it.
        writeByte(tagNew);
        writeSharedString(name.toUtf8());
        writeInteger(version);
        classLabels.insert(name, labelCount++);
        return false;
    }

    // Walks up from cls until a class is already known, whose reference stands for the rest of the
    // chain as well. If the walk passes the root without meeting one, nil closes the chain.
    // ZObject is given version 0 to agree with the root step of the built-in chains.
    void writeClassChain(const ZClass *cls)
    {
        for (; cls; cls = cls->superclass())
            if (writeClassStep(archiveClassName(cls),
                               cls == ZObject::staticClass() ? 0 : cls->version()))
                return;
        writeByte(tagNil);
    }

    template <size_t N> void writeBuiltinChain(const ClassStep (&chain)[N])
    {
        for (const ClassStep &step : chain)
            if (writeClassStep(QString::fromLatin1(step.name), step.version)) return;
        writeByte(tagNil);
    }

    // Opens a new object and returns its label. The label comes before those of the object's
    // classes and contents; the caller must go on with the class chain, the contents and tagEnd.
    qint64 beginObject()
    {
        writeByte(tagNew);
        return labelCount++;
    }

    // Writes a value without its type string, which the caller must have written already. It calls
    // itself for the elements of arrays and structs, whose types are all contained in that one
    // string.
    void writeValue(const ZTypeCode &t, const QVariant &v)
    {
        switch (t.code) {
        // Characters are one raw byte, not the form writeInteger gives the wider types.
        case 'c':
        case 'C':
        case 'B':
            out.append(char(integerOf(v, 8)));
            return;
        case 's':
        case 'S':
            writeInteger(qint16(integerOf(v, 16)), true);
            return;
        // The long codes are written as 32-bit integers, like int, whatever the size of long on
        // the platform.
        case 'i':
        case 'I':
        case 'l':
        case 'L':
            writeInteger(qint32(integerOf(v, 32)));
            return;
        // Both codes store the same 64 bits through a signed number; the type string tells the
        // reader which one is meant.
        case 'q':
        case 'Q':
            writeInteger(integerOf(v, 64));
            return;
        case 'f':
            writeReal(realOf(v), true);
            return;
        case 'd':
            writeReal(realOf(v), false);
            return;
        case '*':
            writeCString(bytesOf(v));
            return;
        // These texts take no label, unlike the C strings of the case above.
        case '%':
        case ':':
            writeSharedString(bytesOf(v));
            return;
        case '#':
            writeClassValue(v);
            return;
        case '@':
            writeObject(v);
            return;
        case '+': {
            // The type is checked because toByteArray would quietly convert other values, such as
            // a number to its digits. An invalid variant passes and is written as empty bytes.
            if (v.isValid() && v.metaType().id() != QMetaType::QByteArray)
                failArchive("a %s value cannot be written as bytes", typeNameOf(v));
            writeByteString(v.toByteArray());
            return;
        }
        case '[': {
            const ZTypeCode &element = t.members.first();
            // Character arrays are copied as one block. Their length stands in the type string
            // alone, so the data must match it exactly or the reader would lose its place.
            if (element.code == 'c' || element.code == 'C') {
                if (!v.isValid() || v.metaType().id() != QMetaType::QByteArray ||
                    v.toByteArray().size() != t.count)
                    failArchive("a byte array of %lld bytes needs a QByteArray of that size",
                                t.count);
                out.append(v.toByteArray());
                return;
            }
            for (const QVariant &e : listOf(v, t.count))
                writeValue(element, e);
            return;
        }
        case '{': {
            const QVariantList fields = listOf(v, t.members.size());
            for (qsizetype i = 0; i < fields.size(); ++i)
                writeValue(t.members[i], fields[i]);
            return;
        }
        default:
            failArchive("type code %c cannot be written", t.code);
        }
    }

    // A class value is a bare chain with no object around it, so it takes labels just for the
    // classes not written before.
    void writeClassValue(const QVariant &v)
    {
        if (!v.isValid()) {
            writeByte(tagNil);
            return;
        }
        auto cls = zObject<ZClass>(v);
        if (!cls) failArchive("a %s value cannot be written as a class", typeNameOf(v));
        writeClassChain(cls.get());
    }

    // Chooses the archived form from the variant's type. An invalid variant is nil, and a type
    // without a form here fails the archive.
    void writeObject(const QVariant &v)
    {
        if (!v.isValid()) {
            writeByte(tagNil);
            return;
        }
        const QMetaType type = v.metaType();
        const int id = type.id();
        if (type == QMetaType::fromType<ZObjectRef>())
            return writeZObject(v.value<ZObjectRef>().object);
        if (type == QMetaType::fromType<ZDate>()) return writeDate(v.value<ZDate>());
        if (type == QMetaType::fromType<ZArchiveDictionary>())
            return writeDictionary(v.value<ZArchiveDictionary>().entries);
        switch (id) {
        case QMetaType::QString:
            return writeStringObject(v.toString());
        case QMetaType::QByteArray:
            return writeDataObject(v.toByteArray());
        case QMetaType::QVariantList:
        case QMetaType::QStringList:
            return writeArray(v.toList());
        // A QVariantMap iterates in key order, so equal maps give their entries in the same order.
        case QMetaType::QVariantMap: {
            const QVariantMap map = v.toMap();
            QList<std::pair<QVariant, QVariant>> entries;
            entries.reserve(map.size());
            for (auto it = map.constBegin(); it != map.constEnd(); ++it)
                entries.append({it.key(), it.value()});
            return writeDictionary(entries);
        }
        case QMetaType::QVariantHash: {
            const QVariantHash hash = v.toHash();
            // The order of a QHash can differ between runs, so the keys are sorted to keep the
            // output repeatable.
            QStringList keys = hash.keys();
            std::sort(keys.begin(), keys.end());
            QList<std::pair<QVariant, QVariant>> entries;
            entries.reserve(keys.size());
            for (const QString &key : keys)
                entries.append({key, hash.value(key)});
            return writeDictionary(entries);
        }
        // A null pointer variant becomes a real object of the null class with no contents, which
        // keeps it distinct from the nil of an invalid variant. It is written anew each time.
        case QMetaType::Nullptr: {
            DepthGuard guard(*this);
            beginObject();
            writeBuiltinChain(nullChain);
            writeByte(tagEnd);
            return;
        }
        default:
            if (isSigned(id) || isUnsigned(id) || isReal(id)) return writeNumber(v);
            failArchive("a %s value cannot be archived", typeNameOf(v));
        }
    }

    // Writes a ZObject in full the first time and as a reference afterwards. The object must also
    // implement ZCoding, whose encodeWithCoder supplies the contents.
    void writeZObject(const std::shared_ptr<ZObject> &object)
    {
        if (!object) {
            writeByte(tagNil);
            return;
        }
        const auto found = objectLabels.constFind(object.get());
        if (found != objectLabels.constEnd()) {
            writeReference(*found);
            return;
        }
        const auto *coding = dynamic_cast<const ZCoding *>(object.get());
        if (!coding) failArchive("objects of class %@ cannot be archived", object->className());
        // An object may name another class to be archived under, but it has to be one that its own
        // class descends from. Null means its own class.
        const ZClass *cls = coding->classForCoder();
        if (!cls)
            cls = object->zclass();
        else if (!object->zclass()->isSubclassOfClass(cls))
            failArchive("%@ is not a class of %@ objects", cls->name(), object->className());
        DepthGuard guard(*this);
        if (pass == Pass::DryRun) unconditional.insert(object.get());
        // The label must be stored before encodeWithCoder runs: an object that reaches itself
        // through its contents then gets a reference instead of endless recursion.
        objectLabels.insert(object.get(), beginObject());
        retained.append(object);
        writeClassChain(cls);
        coding->encodeWithCoder(owner);
        writeByte(tagEnd);
    }

    // Strings are shared by content, so a text used as a key in a hundred dictionaries is stored
    // once. Null becomes nil; an empty string that is not null becomes an object.
    void writeStringObject(const QString &s)
    {
        if (s.isNull()) {
            writeByte(tagNil);
            return;
        }
        const auto found = stringLabels.constFind(s);
        if (found != stringLabels.constEnd()) {
            writeReference(*found);
            return;
        }
        stringLabels.insert(s, beginObject());
        writeBuiltinChain(stringChain);
        writeTypeString(QByteArrayLiteral("+"));
        writeByteString(s.toUtf8());
        writeByte(tagEnd);
    }

    // Shares by content and treats null as nil, in the same way as writeStringObject.
    void writeDataObject(const QByteArray &data)
    {
        if (data.isNull()) {
            writeByte(tagNil);
            return;
        }
        const auto found = dataLabels.constFind(data);
        if (found != dataLabels.constEnd()) {
            writeReference(*found);
            return;
        }
        dataLabels.insert(data, beginObject());
        writeBuiltinChain(dataChain);
        writeDataContents(data);
        writeByte(tagEnd);
    }

    // Writes the length as an int and then the raw bytes under an array type carrying the same
    // length: 5 bytes give the type strings "i" and "[5c]". encodeDataObject uses this form
    // without the object around it.
    void writeDataContents(const QByteArray &data)
    {
        // The length is written under type "i", so it has to fit 32 bits.
        if (data.size() > std::numeric_limits<qint32>::max())
            failArchive("data of %lld bytes is too large to archive", data.size());
        writeTypeString(QByteArrayLiteral("i"));
        writeInteger(data.size());
        writeTypeString("[" + QByteArray::number(data.size()) + "c]");
        out.append(data);
    }

    void writeCount(qsizetype count)
    {
        if (count > std::numeric_limits<qint32>::max())
            failArchive("a collection of %lld entries is too large to archive", count);
        writeTypeString(QByteArrayLiteral("i"));
        writeInteger(count);
    }

    // The label from beginObject is not kept, so an array met twice is written out twice. Each
    // element has its own "@" type string.
    void writeArray(const QVariantList &list)
    {
        DepthGuard guard(*this);
        beginObject();
        writeBuiltinChain(arrayChain);
        writeCount(list.size());
        for (const QVariant &e : list) {
            writeTypeString(QByteArrayLiteral("@"));
            writeObject(e);
        }
        writeByte(tagEnd);
    }

    // The count is of pairs: a count of 2 is followed by four objects, each key directly before
    // its value. Entries keep the order given, and duplicate keys are not looked for.
    void writeDictionary(const QList<std::pair<QVariant, QVariant>> &entries)
    {
        DepthGuard guard(*this);
        beginObject();
        writeBuiltinChain(dictionaryChain);
        writeCount(entries.size());
        for (const auto &[key, value] : entries) {
            writeTypeString(QByteArrayLiteral("@"));
            writeObject(key);
            writeTypeString(QByteArrayLiteral("@"));
            writeObject(value);
        }
        writeByte(tagEnd);
    }

    void writeDate(const ZDate &date)
    {
        beginObject();
        writeBuiltinChain(dateChain);
        writeTypeString(QByteArrayLiteral("d"));
        writeReal(date.timeIntervalSinceReferenceDate(), false);
        writeByte(tagEnd);
    }

    // Picks a type code that can hold the whole range of the source type. Unsigned types move up
    // to a wider signed one: a UChar of 200 does not fit the signed 'c' and goes out as 's'. Bool
    // is stored as 'c', so the archive does not tell it from a small character number.
    void writeNumber(const QVariant &v)
    {
        char code = 0;
        switch (v.metaType().id()) {
        case QMetaType::Bool:
        case QMetaType::Char:
        case QMetaType::SChar:
            code = 'c';
            break;
        case QMetaType::UChar:
        case QMetaType::Short:
            code = 's';
            break;
        case QMetaType::UShort:
        case QMetaType::Int:
            code = 'i';
            break;
        case QMetaType::UInt:
        case QMetaType::Long:
        case QMetaType::LongLong:
            code = 'q';
            break;
        case QMetaType::ULong:
        case QMetaType::ULongLong:
            // Signed 'q' is used up to 9223372036854775807; 'Q' serves just the values above it.
            code = v.toULongLong() > quint64(std::numeric_limits<qint64>::max()) ? 'Q' : 'q';
            break;
        case QMetaType::Float:
            code = 'f';
            break;
        default:
            code = 'd';
            break;
        }
        beginObject();
        writeBuiltinChain(numberChain);
        const QByteArray objCType(1, code);
        // The code is written twice: as a C string that belongs to the number's contents, and as
        // the type string of the value that follows.
        writeTypeString(QByteArrayLiteral("*"));
        writeCString(objCType);
        writeTypeString(objCType);
        ZTypeCode t;
        t.code = code;
        writeValue(t, v);
        writeByte(tagEnd);
    }

    // Turns a type string into codes, failing on a null pointer or when no code comes back, so
    // callers can rely on at least one.
    QList<ZTypeCode> parse(const char *types)
    {
        if (!types) failArchive("no type string");
        QString error;
        QList<ZTypeCode> codes = ZTypeCode::parse(QByteArrayView(types), &error);
        if (codes.isEmpty()) failArchive("%@", error);
        return codes;
    }
};

// Writes the stream header at once, so it precedes whatever is encoded and is present even in an
// archive with no values.
ZArchiver::ZArchiver() : d(std::make_unique<Private>(*this))
{
    d->out.append(char(streamerVersion));
    d->writeByteString(QByteArrayView(littleEndianSignature));
    d->writeInteger(systemVersion);
}

// Defined here because the unique_ptr needs the complete Private type to delete it.
ZArchiver::~ZArchiver() = default;

QByteArray ZArchiver::archivedDataWithRootObject(const QVariant &rootObject)
{
    ZArchiver archiver;
    archiver.encodeRootObject(rootObject);
    return archiver.archiverData();
}

QByteArray ZArchiver::archiverData() const
{
    return d->out;
}

// Encodes the root twice, first into a throwaway archiver. Each object's encodeWithCoder therefore
// runs twice and must encode the same things both times. One archiver takes one root.
void ZArchiver::encodeRootObject(const QVariant &rootObject)
{
    if (d->rootEncoded) failArchive("the root object is already encoded");
    // Set before any object is encoded, so an encodeWithCoder that calls encodeRootObject again is
    // refused; the dry run sets its own flag for the same reason.
    d->rootEncoded = true;
    // A dry run finds the objects written unconditionally; its bytes and
    // tables are thrown away, but the objects stay alive with this archiver
    // so their addresses stay theirs during the real pass.
    {
        ZArchiver dryRun;
        dryRun.d->pass = Private::Pass::DryRun;
        dryRun.d->rootEncoded = true;
        dryRun.encodeObject(rootObject);
        d->unconditional = std::move(dryRun.d->unconditional);
        d->retained += dryRun.d->retained;
    }
    d->pass = Private::Pass::Real;
    encodeObject(rootObject);
    d->pass = Private::Pass::Direct;
}

void ZArchiver::encodeObject(const QVariant &object)
{
    d->writeTypeString(QByteArrayLiteral("@"));
    d->writeObject(object);
}

// Writes the object if it is already labelled or the dry run saw it written unconditionally,
// otherwise nil. Take a child with a conditional link to its parent: archived from the parent, the
// link becomes a reference; archived from the child alone, it becomes nil. If the conditional call
// comes first in the real pass, the object is written in full there and the later unconditional
// call becomes the reference. Values that are not ZObjects are written as usual.
void ZArchiver::encodeConditionalObject(const QVariant &object)
{
    if (d->pass == Private::Pass::Direct)
        failArchive("a conditional object can only be encoded below encodeRootObject");
    const auto zobject = zObject(object);
    d->writeTypeString(QByteArrayLiteral("@"));
    if (zobject && !d->objectLabels.contains(zobject.get()) &&
        (d->pass == Private::Pass::DryRun || !d->unconditional.contains(zobject.get())))
        d->writeByte(tagNil);
    else
        d->writeObject(object);
}

void ZArchiver::encodeValueOfObjCType(const char *type, const QVariant &value)
{
    // Parsing and the count check come before any output, so a bad type string leaves the archive
    // as it was.
    const QList<ZTypeCode> codes = d->parse(type);
    if (codes.size() != 1)
        failArchive("type string \"%s\" holds %lld types, not one", type, codes.size());
    d->writeTypeString(QByteArray(type));
    d->writeValue(codes.first(), value);
}

// All the types go into one type string, followed by the values in order: "i@" gives one string,
// then an integer and an object. This differs from separate encode calls, which write a type
// string each.
void ZArchiver::encodeValuesOfObjCTypes(const char *types, const QVariantList &values)
{
    const QList<ZTypeCode> codes = d->parse(types);
    if (codes.size() != values.size())
        failArchive("type string \"%s\" holds %lld types but %lld values are given", types,
                    codes.size(), values.size());
    d->writeTypeString(QByteArray(types));
    for (qsizetype i = 0; i < codes.size(); ++i)
        d->writeValue(codes[i], values[i]);
}

void ZArchiver::encodeArrayOfObjCType(const char *type, qint64 count, const QVariant &values)
{
    if (!type || count < 0) failArchive("invalid array type or count");
    // Type "i" with a count of 3 becomes "[3i]". For type "c" the values must then be a QByteArray
    // of exactly count bytes.
    const QByteArray arrayType = "[" + QByteArray::number(count) + type + "]";
    encodeValueOfObjCType(arrayType.constData(), values);
}

void ZArchiver::encodeBytes(const QByteArray &bytes)
{
    d->writeTypeString(QByteArrayLiteral("+"));
    d->writeByteString(bytes);
}

void ZArchiver::encodeDataObject(const QByteArray &data)
{
    d->writeDataContents(data);
}

void ZArchiver::encodeChar(qint8 value)
{
    d->writeTypeString(QByteArrayLiteral("c"));
    d->out.append(char(value));
}

void ZArchiver::encodeShort(qint16 value)
{
    d->writeTypeString(QByteArrayLiteral("s"));
    d->writeInteger(value, true);
}

void ZArchiver::encodeInt(qint32 value)
{
    d->writeTypeString(QByteArrayLiteral("i"));
    d->writeInteger(value);
}

void ZArchiver::encodeUnsignedInt(quint32 value)
{
    d->writeTypeString(QByteArrayLiteral("I"));
    // The bits are kept and the sign is not: 4294967295 is written as -1, with type "I" marking it
    // as unsigned.
    d->writeInteger(qint32(value));
}

void ZArchiver::encodeLongLong(qint64 value)
{
    d->writeTypeString(QByteArrayLiteral("q"));
    d->writeInteger(value);
}

void ZArchiver::encodeUnsignedLongLong(quint64 value)
{
    d->writeTypeString(QByteArrayLiteral("Q"));
    d->writeInteger(qint64(value));
}

void ZArchiver::encodeFloat(float value)
{
    d->writeTypeString(QByteArrayLiteral("f"));
    d->writeReal(value, true);
}

void ZArchiver::encodeDouble(double value)
{
    d->writeTypeString(QByteArrayLiteral("d"));
    d->writeReal(value, false);
}

void ZArchiver::encodeCString(const QByteArray &text)
{
    d->writeTypeString(QByteArrayLiteral("*"));
    d->writeCString(text);
}

// A null class is written as nil. Classes written here enter the same table as those of objects,
// so later objects of the class refer back to them.
void ZArchiver::encodeClass(const ZClass *cls)
{
    d->writeTypeString(QByteArrayLiteral("#"));
    if (cls)
        d->writeClassChain(cls);
    else
        d->writeByte(tagNil);
}
