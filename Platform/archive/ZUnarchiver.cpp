/*
 * Reads a typedstream archive held in memory and rebuilds its values group by group. The
 * constructor reads the header; the decode calls then pass through groupCodes, which checks the
 * group's type string against the one asked for, and readValue, which consumes one value per code.
 * readObject builds the built-in classes itself and hands other objects to their initWithCoder,
 * which calls back into the decode methods. They all share one position and the tables of strings,
 * labels and class versions, which fill in archive order, so values must be asked for in the order
 * and grouping they were written in.
 */
#include "Platform/archive/ZUnarchiver.h"

#include "Platform/archive/ZArchiveDictionary.h"
#include "Platform/archive/ZCoding.h"
#include "Platform/archive/ZTypeCode.h"
#include "Platform/archive/ZTypedStream.h"
#include "Platform/core/ZDate.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZClass.h"

#include <QFile>
#include <QHash>
#include <QList>
#include <QStringDecoder>
#include <QStringList>
#include <QtGlobal>
#include <bit>
#include <cstring>
#include <limits>

using namespace ztypedstream;

namespace {
// A value of the archive that is empty but not null, so that an empty string
// or data object stays distinct from nil.
QByteArray nonNull(QByteArray bytes)
{
    // A null QByteArray stands for nil throughout the reader, so a zero-length value must not come
    // out as null.
    return bytes.isNull() ? QByteArray("", 0) : bytes;
}

QString stringFromUtf8(const QByteArray &bytes)
{
    // QString::fromUtf8 drops a leading U+FEFF as a byte-order mark; a
    // stored string keeps every character it was written with.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                     QStringDecoder::Flag::ConvertInitialBom);
    // Malformed UTF-8 does not throw: the decoder puts replacement characters in its place.
    QString s = decoder(bytes);
    return s.isNull() ? QStringLiteral("") : s;
}

bool isClassName(const QString &name, const char *builtin)
{
    return name == QLatin1StringView(builtin);
}

// Objects, classes and C strings share one numbering. Pending marks an entry whose number is taken
// but whose value cannot be referred to yet.
enum class LabelKind { Pending, Object, Class, CString };

// An entry of the label table. Small and relocatable (the table grows in
// place): a large archive holds hundreds of thousands.
struct ArchiveLabel {
    LabelKind kind = LabelKind::Pending;
    QVariant value; // objects; the QString name of classes; the QByteArray of C strings
};
} // namespace

Q_DECLARE_TYPEINFO(ArchiveLabel, Q_RELOCATABLE_TYPE);

struct ZUnarchiver::Private {
    using Kind = LabelKind;
    using Label = ArchiveLabel;

    Private(ZUnarchiver &o, const QByteArray &bytes) : owner(o), data(bytes) {}

    ZUnarchiver &owner;
    const QByteArray data;
    // The next byte to read. Readers check the bytes left before they advance it, so it stays
    // within 0 and data.size().
    qsizetype pos = 0;
    bool bigEndian = false;
    int systemVersion = 0;
    // Type strings, class names, selector-like names and the text of C strings share this table.
    // Only a new string adds an entry; nil and references add none.
    QList<QByteArray> strings;
    // Entries are numbered when their new tag is met, so an object comes before its class and its
    // contents.
    QList<Label> labels;
    // Filled as class chains are read; when a name is met again as a new class, its later version
    // replaces the earlier one.
    QHash<QString, qint64> classVersions;
    // The parsed codes of the type strings callers asked for.
    QHash<QByteArray, QList<ZTypeCode>> wantedCodes;
    // Class labels of the objects being read, innermost last.
    QList<qint64> openObjects;

    template <typename... Args>
    [[noreturn]] void fail(const char *format, const Args &...args) const
    {
        // The offset goes into the text and into the exception's dictionary. Callers that have
        // already consumed the byte at fault step back first, so that the offset names that byte.
        const QString reason = zFormat(format, args...) + zFormat(" at offset %lld", qint64(pos));
        throw ZException(NSInvalidUnarchiveOperationException, reason,
                         QVariantMap{{QStringLiteral("offset"), qint64(pos)}});
    }

    qsizetype remaining() const { return data.size() - pos; }

    // The name of the innermost object being read, escaped for error texts
    // (names come from the archive).
    QString openObjectName() const
    {
        // Needs at least one open object; callers outside readObject test for that first.
        return printable(labels[openObjects.last()].value.toString().toUtf8());
    }

    void need(qint64 n) const
    {
        // Compared with the bytes left instead of added to pos, so a huge n cannot overflow. n
        // must not be negative.
        if (n > remaining()) {
            if (openObjects.isEmpty()) fail("archive is truncated");
            fail("archive is truncated inside a %@ object", openObjectName());
        }
    }

    qint8 readHead()
    {
        need(1);
        return qint8(data[pos++]);
    }

    qint8 peekHead() const
    {
        need(1);
        return qint8(data[pos]);
    }

    template <typename T> T readFixed()
    {
        need(sizeof(T));
        using U = std::make_unsigned_t<T>;
        U u = 0;
        for (size_t i = 0; i < sizeof(T); ++i) {
            const U byte = uchar(data[pos + qsizetype(i)]);
            // The bytes 2c 01 give 0x012c, 300, in a little-endian archive; a big-endian one holds
            // 01 2c for the same number. Working in the unsigned type keeps the shifts clear of
            // the sign bit, and the final cast restores the sign.
            u |= bigEndian ? U(byte << (8 * (sizeof(T) - 1 - i))) : U(byte << (8 * i));
        }
        pos += sizeof(T);
        return T(u);
    }

    qint64 readIntegerAfter(qint8 head)
    {
        // The head byte is passed in because callers first look at it for nil or new. Heads from
        // -110 to 127 are the number itself; 81 c8 00 is read as 200.
        switch (head) {
        case tagInt2:
            return readFixed<qint16>();
        case tagInt4:
            return readFixed<qint32>();
        case tagInt8:
            return readFixed<qint64>();
        default:
            if (head >= firstTag && head <= lastTag) {
                // Steps back onto the tag so that the error offset points at it.
                --pos;
                fail("tag 0x%02x where an integer belongs", uint(quint8(head)));
            }
            return head;
        }
    }

    qint64 readInteger() { return readIntegerAfter(readHead()); }

    qint64 readLength()
    {
        const qint64 n = readInteger();
        if (n < 0) fail("negative length %lld", n);
        // Checked before anything is allocated, so a damaged length cannot ask for more memory
        // than the archive has bytes.
        if (n > remaining()) fail("length %lld runs past the end of the archive", n);
        return n;
    }

    QByteArray readBytes(qint64 n)
    {
        need(n);
        QByteArray out = nonNull(data.mid(pos, n));
        pos += n;
        return out;
    }

    QByteArray readByteString() { return readBytes(readLength()); }

    // An index into a table of tableSize entries, from a reference integer.
    qint64 readReference(qint8 head, qint64 tableSize, const char *what)
    {
        // The integer -110 means entry 0. With three entries, -110 to -108 are valid and -107 is
        // refused. A nil or new tag that reaches this point fails as a tag where an integer
        // belongs.
        const qint64 v = readIntegerAfter(head);
        if (v < -referenceBias || v >= tableSize - referenceBias) {
            // The entry named, without overflowing for a huge integer.
            const qint64 entry = v < -referenceBias ? v
                                 : v > std::numeric_limits<qint64>::max() - referenceBias
                                     ? std::numeric_limits<qint64>::max()
                                     : v + referenceBias;
            fail("%s refers to entry %lld of %lld", what, entry, tableSize);
        }
        return v + referenceBias;
    }

    QByteArray readSharedString(bool allowNil, const char *what)
    {
        // Three forms: nil gives a null array where it is allowed, a new string is read and added
        // to the table, and an integer picks an earlier entry. The table has to grow here even if
        // the caller drops the text, or later references would name the wrong entry.
        const qint8 head = readHead();
        if (head == tagNil) {
            if (!allowNil) fail("nil %s", what);
            return QByteArray();
        }
        if (head == tagNew) {
            const QByteArray s = readByteString();
            strings.append(s);
            return s;
        }
        return strings[readReference(head, strings.size(), what)];
    }

    qint64 readLabel(qint8 head, Kind kind, const char *what)
    {
        const qint64 index = readReference(head, labels.size(), what);
        const Kind found = labels[index].kind;
        if (found == kind) return index;
        // A built-in array that contains itself ends here, because its value exists only once all
        // elements are read. A ZCoding object does not, since readObject files it before calling
        // initWithCoder.
        if (found == Kind::Pending) fail("%s refers to an object that is still being read", what);
        fail("%s refers to entry %lld, which is of another kind", what, index);
    }

    // The label of the first class of a chain, or -1 for Nil.
    qint64 readClassChain()
    {
        // A chain runs from the object's class towards the root and ends at nil or at a reference
        // to a class already read, whose own superclasses are then known. For new A, new B, nil
        // the result is the label of A; a later object of class A needs only a reference to it.
        qint64 first = -1;
        for (;;) {
            const qint8 head = readHead();
            if (head == tagNil) return first;
            if (head != tagNew) {
                const qint64 index = readLabel(head, Kind::Class, "class");
                return first < 0 ? index : first;
            }
            const QString name = QString::fromUtf8(readSharedString(false, "class name"));
            const qint64 version = readInteger();
            labels.append(Label{Kind::Class, name});
            // Stored before the object's values are read, so initWithCoder can already ask for the
            // version of its class and superclasses.
            classVersions.insert(name, version);
            if (first < 0) first = labels.size() - 1;
        }
    }

    ZClass *classForName(const QString &name) const
    {
        // The archive's root name maps to ZObject directly; other names must be registered with
        // the run time.
        if (isClassName(name, rootClassName)) return ZObject::staticClass();
        ZClass *cls = ZClass::named(name);
        if (!cls) fail("unknown class '%@'", printable(name.toUtf8()));
        return cls;
    }

    QVariant readClassValue()
    {
        const qint64 index = readClassChain();
        if (index < 0) return QVariant();
        // Only the first class of the chain is looked up, so its superclasses in the archive need
        // not be registered.
        return zVariant(classForName(labels[index].value.toString())->sharedClass());
    }

    QByteArray readCString()
    {
        const qint8 head = readHead();
        if (head == tagNil) return QByteArray();
        if (head != tagNew)
            return labels[readLabel(head, Kind::CString, "C string")].value.toByteArray();
        // A C string is numbered twice: it takes a label here, then its text goes through the
        // shared string table. A new C string may therefore still refer to a text that was stored
        // before.
        const qsizetype index = labels.size();
        labels.append(Label{Kind::CString, {}});
        const QByteArray text = nonNull(readSharedString(false, "C string"));
        labels[index].value = text;
        return text;
    }

    QVariant readReal(bool isFloat)
    {
        const qint8 head = readHead();
        // The writer stores integral reals as integers, so the head byte decides: 02 is read as
        // 2.0, while the real tag is followed by 4 bytes for a float or 8 for a double.
        if (head == tagReal) {
            if (isFloat) return QVariant::fromValue(std::bit_cast<float>(readFixed<quint32>()));
            return QVariant::fromValue(std::bit_cast<double>(readFixed<quint64>()));
        }
        const qint64 n = readIntegerAfter(head);
        return isFloat ? QVariant::fromValue(float(n)) : QVariant::fromValue(double(n));
    }

    QVariant readValue(const ZTypeCode &t)
    {
        switch (t.code) {
        // Single-byte codes are stored raw, without a head byte: 0x81 is the value -127 here, not
        // the tag of a 2-byte integer.
        case 'c':
            need(1);
            return QVariant::fromValue(qint8(data[pos++]));
        case 'C':
            need(1);
            return QVariant::fromValue(quint8(data[pos++]));
        case 'B':
            need(1);
            return QVariant::fromValue(data[pos++] != 0);
        case 's':
            return QVariant::fromValue(qint16(readInteger()));
        case 'S':
            // Narrowing restores unsigned values written through the signed form: 65535 is stored
            // as 81 ff ff, read as -1 and becomes 65535 again.
            return QVariant::fromValue(quint16(readInteger()));
        case 'i':
        // The long codes are read as 32-bit values, like the int codes, whatever the size of long
        // on the platform.
        case 'l':
            return QVariant::fromValue(qint32(readInteger()));
        case 'I':
        case 'L':
            return QVariant::fromValue(quint32(readInteger()));
        case 'q':
            return QVariant::fromValue(qint64(readInteger()));
        case 'Q':
            return QVariant::fromValue(quint64(readInteger()));
        case 'f':
            return readReal(true);
        case 'd':
            return readReal(false);
        case '*':
            return readCString();
        case '%':
        case ':':
            return readSharedString(true, "name");
        case '#':
            return readClassValue();
        case '@':
            return readObject();
        case '+':
            // Only peeks, because a head that is not nil is already the first byte of the length.
            if (peekHead() == tagNil) {
                ++pos;
                return QByteArray();
            }
            return readByteString();
        case '[': {
            // Every element takes at least one byte, so this bounds both the
            // loop and the memory by the bytes that are left.
            if (t.minBytes > remaining())
                fail("an array of %lld elements runs past the end of the archive", t.count);
            const ZTypeCode &element = t.members.first();
            // Char elements lie side by side as raw bytes and come back as one QByteArray: "[4c]"
            // takes exactly four bytes. Other elements, bools included, are read one by one into a
            // list.
            if (element.code == 'c' || element.code == 'C') return readBytes(t.count);
            QVariantList list;
            list.reserve(t.count);
            for (qint64 i = 0; i < t.count; ++i)
                list.append(readValue(element));
            return list;
        }
        case '{': {
            QVariantList fields;
            fields.reserve(t.members.size());
            for (const ZTypeCode &field : t.members)
                fields.append(readValue(field));
            return fields;
        }
        default:
            fail("type code %c cannot be read", t.code);
        }
    }

    QVariantList readGroup(QByteArrayView expected)
    {
        return readValues(groupCodes(expected));
    }

    // Reads the type string of the next group and gives the codes to read
    // its values by: those asked for, or the compatible ones read. A copy
    // (it shares the cached list): the values read next may add to the
    // cache, which moves what it holds.
    QList<ZTypeCode> groupCodes(QByteArrayView expected)
    {
        // Done before any byte is consumed, so a malformed request from the caller raises without
        // moving the position.
        const QList<ZTypeCode> wanted = wantedFor(expected);
        if (pos >= data.size()) {
            if (openObjects.isEmpty())
                fail("archive ends where a \"%s\" value was expected", expected.toByteArray());
            fail("archive is truncated inside a %@ object", openObjectName());
        }
        // Reached when initWithCoder asks for more values than the object was written with. The
        // marker is only peeked at, so it stays in place.
        if (peekHead() == tagEnd) {
            if (openObjects.isEmpty())
                fail("end-of-object marker where a \"%s\" value was expected",
                     expected.toByteArray());
            fail("the %@ object has no more values where a \"%s\" value was expected",
                 openObjectName(), expected.toByteArray());
        }
        const QByteArray types = readSharedString(false, "type string");
        // The usual case: an identical type string needs no second parse and no comparison.
        if (types == expected) return wanted;
        QString error;
        const QList<ZTypeCode> found = ZTypeCode::parse(types, &error);
        if (found.isEmpty()) fail("%@", error);
        // The number of codes must agree as well as each code. This enforces the grouping: "ic"
        // asked of an "i" group fails even if a "c" group follows.
        bool matches = found.size() == wanted.size();
        for (qsizetype i = 0; matches && i < found.size(); ++i)
            matches = wanted[i].accepts(found[i]);
        if (!matches)
            fail("type string \"%@\" where \"%s\" was expected", printable(types),
                 expected.toByteArray());
        return found;
    }

    // parseWanted, once per type string.
    QList<ZTypeCode> wantedFor(QByteArrayView expected)
    {
        // The lookup key borrows the caller's characters to avoid a copy. The key inserted below
        // must be a deep copy, since the cache outlives the caller's string.
        const QByteArray key = QByteArray::fromRawData(expected.data(), expected.size());
        auto it = wantedCodes.constFind(key);
        if (it == wantedCodes.constEnd())
            it = wantedCodes.insert(expected.toByteArray(), parseWanted(expected));
        return *it;
    }

    // A type string a caller asks for: a wrong one is a fault of the caller.
    static QList<ZTypeCode> parseWanted(QByteArrayView types)
    {
        QString error;
        QList<ZTypeCode> codes = ZTypeCode::parse(types, &error);
        if (codes.isEmpty()) ZException::raise(NSInvalidArgumentException, "%@", error);
        return codes;
    }

    QVariantList readValues(const QList<ZTypeCode> &codes)
    {
        QVariantList values;
        values.reserve(codes.size());
        for (const ZTypeCode &t : codes)
            values.append(readValue(t));
        return values;
    }

    // The first value of a group (callers ask for groups of one value).
    QVariant readOne(const char *type)
    {
        const QList<ZTypeCode> codes = groupCodes(QByteArrayView(type));
        // Skips building a list for the common single code. groupCodes throws rather than return
        // an empty list, so there is a first value to take.
        if (codes.size() == 1) return readValue(codes.first());
        return readValues(codes).first();
    }

    qint64 readCount(const char *type)
    {
        // The callers reserve memory for this many entries, so the count is checked against the
        // bytes left before it is returned.
        const qint64 count = readOne(type).toLongLong();
        if (count < 0) fail("negative count %lld", count);
        // Each entry takes at least two bytes (a type string and a value).
        if (count > remaining()) fail("a count of %lld runs past the end of the archive", count);
        return count;
    }

    // Marks an object as open for as long as it is being read. The destructor removes the entry
    // when an exception passes through too, so the nesting depth and the name in error texts stay
    // right.
    struct OpenObject {
        OpenObject(Private &p, qint64 classLabel) : p(p) { p.openObjects.append(classLabel); }
        ~OpenObject() { p.openObjects.removeLast(); }
        Private &p;
    };

    QVariant readObject()
    {
        const qint8 head = readHead();
        if (head == tagNil) return QVariant();
        if (head != tagNew) return labels[readLabel(head, Kind::Object, "object")].value;
        // Nested objects are read by recursion, through initWithCoder as well, so this limit
        // bounds the use of the stack.
        if (openObjects.size() >= maxNestingDepth)
            fail("objects nested deeper than %d levels", maxNestingDepth);
        // The number is taken before the class chain: for a first object of a new class with one
        // superclass, the object is label 0 and the classes are 1 and 2. The index is kept instead
        // of a reference, because nested reads add to the table and may move its entries.
        const qsizetype index = labels.size();
        labels.append(Label{});
        const qint64 classIndex = readClassChain();
        if (classIndex < 0) fail("object without a class");
        const QString name = labels[classIndex].value.toString();
        OpenObject open(*this, classIndex);
        std::shared_ptr<ZObject> object;
        // An invalid QVariant means the name is not a built-in one. Built-in names are tried
        // first, so a registered class of the same name is not used.
        QVariant value = readBuiltin(name);
        if (!value.isValid()) {
            object = createObject(name);
            // Filed before initWithCoder runs, so that a child referring back to this object finds
            // it. At that moment the object may be only partly filled.
            labels[index].kind = Kind::Object;
            labels[index].value = zVariant(object);
            dynamic_cast<ZCoding &>(*object).initWithCoder(owner);
            value = labels[index].value;
        }
        // The values must end exactly here. If initWithCoder read fewer than were written, the
        // next byte belongs to another group, and going on would misread the rest of the archive.
        if (readHead() != tagEnd) {
            --pos;
            fail("the %@ object has values that were not read", openObjectName());
        }
        if (object) {
            // Called once the end marker is consumed. A replacement also goes into the label
            // table, so later references give the replacement and not the decoded object.
            if (auto replacement = dynamic_cast<ZCoding &>(*object).awakeAfterUsingCoder(owner))
                value = zVariant(replacement);
        }
        labels[index].kind = Kind::Object;
        labels[index].value = value;
        return value;
    }

    std::shared_ptr<ZObject> createObject(const QString &name)
    {
        ZClass *cls = classForName(name);
        std::shared_ptr<ZObject> object = cls->createInstance();
        // readObject casts the result to a ZCoding reference, which relies on this check.
        if (!object || !dynamic_cast<ZCoding *>(object.get()))
            fail("objects of class '%@' cannot be read from an archive", printable(name.toUtf8()));
        return object;
    }

    // The value of a built-in class, or an empty QVariant when name is not one.
    QVariant readBuiltin(const QString &name)
    {
        // Mutable and immutable variants give the same Qt value, so the difference is lost on
        // reading.
        if (isClassName(name, stringClass) || isClassName(name, mutableStringClass))
            return stringFromUtf8(readOne("+").toByteArray());
        if (isClassName(name, dataClass) || isClassName(name, mutableDataClass)) return readData();
        if (isClassName(name, numberClass) || isClassName(name, valueClass)) return readNumber();
        if (isClassName(name, arrayClass) || isClassName(name, mutableArrayClass))
            return readList("i");
        // A set is read like an array, except that its count is an unsigned "I" group, and comes
        // back as a list in archive order.
        if (isClassName(name, setClass) || isClassName(name, mutableSetClass)) return readList("I");
        if (isClassName(name, dictionaryClass) || isClassName(name, mutableDictionaryClass))
            return readDictionary();
        if (isClassName(name, dateClass))
            return QVariant::fromValue(
                ZDate::withTimeIntervalSinceReferenceDate(readOne("d").toDouble()));
        // A valid QVariant holding nullptr, which keeps the null object distinct from nil, an
        // empty QVariant.
        if (isClassName(name, nullClass)) return QVariant::fromValue(nullptr);
        if (isClassName(name, attributedStringClass) || isClassName(name, mutableAttributedStringClass))
            return readAttributedString();
        return QVariant();
    }

    // The string, then one "iI" group per attribute run (set number, length
    // in UTF-16 units), each new set number followed by its dictionary. The
    // runs must cover the string exactly; sets are numbered from 1 in the
    // order they first appear.
    QString readAttributedString()
    {
        const QVariant string = readOne("@");
        if (string.metaType().id() != QMetaType::QString) fail("an attributed string without a string");
        const QString text = string.toString();
        qint64 covered = 0;
        qint64 sets = 0;
        // For a text of 5 units the runs may be (1, 2) with a dictionary, (2, 1) with a
        // dictionary, then (1, 2) alone, as set 1 is known by then; covered goes 2, 3, 5. An empty
        // text has no runs.
        while (covered < text.size()) {
            const QVariantList run = readValues(groupCodes(QByteArrayView("iI")));
            const qint64 set = run.value(0).toLongLong();
            const qint64 length = run.value(1).toLongLong();
            // A run of length 0 is refused because it would not bring the loop any nearer to its
            // end.
            if (length <= 0 || length > text.size() - covered)
                fail("an attribute run of %lld characters where %lld are left", length, text.size() - covered);
            if (set < 1 || set > sets + 1) fail("an attribute run names set %lld of %lld", set, sets);
            if (set == sets + 1) {
                ++sets;
                // Read although it is dropped: this moves the position past the dictionary and
                // enters its strings and objects into the tables, where later references may point
                // at them.
                const QVariant attributes = readOne("@");
                const int type = attributes.metaType().id();
                if (type != QMetaType::QVariantMap && attributes.metaType() != QMetaType::fromType<ZArchiveDictionary>())
                    fail("attributes that are not a dictionary");
            }
            covered += length;
        }
        return text;
    }

    QByteArray readData()
    {
        // Serves the built-in data class as well as decodeDataObject. Three bytes are stored as an
        // "i" group holding 3, then a "[3c]" group with the bytes.
        const qint64 length = readOne("i").toLongLong();
        if (length < 0) fail("negative data length %lld", length);
        if (length > remaining())
            fail("data of %lld bytes runs past the end of the archive", length);
        return nonNull(
            readOne(("[" + QByteArray::number(length) + "c]").constData()).toByteArray());
    }

    QVariant readNumber()
    {
        // The archive itself names the type of the value: a "*" group with the text "q", for
        // instance, is followed by a "q" group with the number. A char of 7 stays a qint8, while a
        // char of 1 becomes true.
        const QByteArray objCType = readOne("*").toByteArray();
        if (objCType.size() != 1 || !std::strchr("cCsSiIlLqQfdB", objCType[0]))
            fail("number of unsupported type \"%@\"", printable(objCType));
        const QVariant v = readOne(objCType.constData());
        // Flags are stored as chars; 0 and 1 are taken as booleans.
        if (objCType[0] == 'c' && (v.value<qint8>() == 0 || v.value<qint8>() == 1))
            return QVariant(v.value<qint8>() == 1);
        return v;
    }

    QVariantList readList(const char *countType)
    {
        // Each element is a group of its own with its own type string; a nil element becomes an
        // empty QVariant in the list.
        const qint64 count = readCount(countType);
        QVariantList list;
        list.reserve(count);
        for (qint64 i = 0; i < count; ++i)
            list.append(readOne("@"));
        return list;
    }

    QVariant readDictionary()
    {
        const qint64 count = readCount("i");
        ZArchiveDictionary pairs;
        pairs.entries.reserve(count);
        bool stringKeys = true;
        for (qint64 i = 0; i < count; ++i) {
            QVariant key = readOne("@");
            QVariant value = readOne("@");
            // One key that is not a string, nil included, makes the whole dictionary a
            // ZArchiveDictionary, which keeps the pairs in archive order. An empty dictionary
            // counts as string-keyed and gives an empty QVariantMap.
            stringKeys = stringKeys && key.metaType().id() == QMetaType::QString;
            pairs.entries.append({std::move(key), std::move(value)});
        }
        if (!stringKeys) return QVariant::fromValue(pairs);
        QVariantMap map;
        // The map sorts by key, so archive order is lost; if a key occurs twice, the later value
        // wins.
        for (const auto &[key, value] : pairs.entries)
            map.insert(key.toString(), value);
        return map;
    }

    // A little-endian header with system version 1000 is 04, 0b, the 11 characters "streamtyped",
    // then 81 e8 03.
    void readHeader()
    {
        if (data.isEmpty()) fail("empty data is not an archive");
        const quint8 version = quint8(data[pos++]);
        if (version != streamerVersion) {
            if (version == 3) fail("archives of streamer version 3 are not supported");
            fail("not a typedstream archive");
        }
        // Both signatures have 11 characters, so one length serves to check either.
        const qsizetype signatureLength = sizeof(littleEndianSignature) - 1;
        if (remaining() < 1 + signatureLength || data[pos] != char(signatureLength))
            fail("not a typedstream archive");
        ++pos;
        const QByteArrayView signature(data.constData() + pos, signatureLength);
        // The byte order has to be known before the system version is read, since that may already
        // be a multi-byte integer.
        if (signature == QByteArrayView(bigEndianSignature))
            bigEndian = true;
        else if (signature != QByteArrayView(littleEndianSignature))
            fail("not a typedstream archive");
        pos += signatureLength;
        const qint64 system = readInteger();
        // Clamped, because the archive may hold a 64-bit integer here that would not fit an int.
        systemVersion = int(std::clamp<qint64>(system, std::numeric_limits<int>::min(),
                                               std::numeric_limits<int>::max()));
    }
};

ZUnarchiver::ZUnarchiver(const QByteArray &data) : d(std::make_unique<Private>(*this, data))
{
    // Throws for empty data or a foreign header, so an unarchiver that exists stands at its first
    // group.
    d->readHeader();
}

ZUnarchiver::~ZUnarchiver() = default;

QVariant ZUnarchiver::unarchiveObjectWithData(const QByteArray &data)
{
    ZUnarchiver unarchiver(data);
    // Reads the first group only; anything after it is ignored.
    return unarchiver.decodeObject();
}

QVariant ZUnarchiver::unarchiveObjectWithFile(const QString &path)
{
    QFile file(path);
    // A file that cannot be opened or is empty gives an empty QVariant, the same as an archived
    // nil. Contents that are not an archive throw.
    if (!file.open(QIODevice::ReadOnly)) return QVariant();
    const QByteArray data = file.readAll();
    if (data.isEmpty()) return QVariant();
    return unarchiveObjectWithData(data);
}

bool ZUnarchiver::isAtEnd() const
{
    return d->pos >= d->data.size();
}

int ZUnarchiver::systemVersion() const
{
    return d->systemVersion;
}

qint64 ZUnarchiver::versionForClassName(const QString &className) const
{
    // Gives ZNotFound for a class not met so far. The answer can change as reading goes on,
    // because versions become known with the class chains.
    return d->classVersions.value(className, ZNotFound);
}

QVariant ZUnarchiver::decodeObject()
{
    return d->readOne("@");
}

QVariant ZUnarchiver::decodeValueOfObjCType(const char *type)
{
    // readOne returns only the first value of a group, so a string of several codes is refused
    // here instead of losing the rest.
    if (!type || Private::parseWanted(type).size() != 1)
        ZException::raise(NSInvalidArgumentException, "decodeValueOfObjCType needs one type code");
    return d->readOne(type);
}

QVariantList ZUnarchiver::decodeValuesOfObjCTypes(const char *types)
{
    if (!types) ZException::raise(NSInvalidArgumentException, "no type string");
    return d->readGroup(QByteArrayView(types));
}

QVariant ZUnarchiver::decodeArrayOfObjCType(const char *type, qint64 count)
{
    if (!type || count < 0)
        ZException::raise(NSInvalidArgumentException, "invalid array type or count");
    // A type of more than one code makes an unbalanced string such as "[3ic]", which is refused as
    // an invalid argument. The result is a QByteArray for c and C elements, otherwise a list.
    return decodeValueOfObjCType(("[" + QByteArray::number(count) + type + "]").constData());
}

QByteArray ZUnarchiver::decodeBytes()
{
    return d->readOne("+").toByteArray();
}

QByteArray ZUnarchiver::decodeDataObject()
{
    // Consumes two groups, so it does not match data written as a single "+" group.
    return d->readData();
}

qint8 ZUnarchiver::decodeChar()
{
    return d->readOne("c").value<qint8>();
}

qint16 ZUnarchiver::decodeShort()
{
    return d->readOne("s").value<qint16>();
}

qint32 ZUnarchiver::decodeInt()
{
    // The group must have been written as "i"; a number stored under another code, such as "s" or
    // "q", fails and is not converted.
    return d->readOne("i").value<qint32>();
}

quint32 ZUnarchiver::decodeUnsignedInt()
{
    return d->readOne("I").value<quint32>();
}

qint64 ZUnarchiver::decodeLongLong()
{
    return d->readOne("q").value<qint64>();
}

quint64 ZUnarchiver::decodeUnsignedLongLong()
{
    return d->readOne("Q").value<quint64>();
}

float ZUnarchiver::decodeFloat()
{
    return d->readOne("f").value<float>();
}

double ZUnarchiver::decodeDouble()
{
    return d->readOne("d").value<double>();
}

QByteArray ZUnarchiver::decodeCString()
{
    return d->readOne("*").toByteArray();
}

ZClass *ZUnarchiver::decodeClass()
{
    // The pointer carries no ownership: the shared pointer it is taken from ends with this
    // statement.
    return zObject<ZClass>(d->readOne("#")).get();
}
