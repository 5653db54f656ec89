/*
 * Parses a typedstream archive in one forward pass, straight from the caller's bytes. Reader moves
 * a pointer from the header through the array's class, count and marker to the elements; a
 * departure from the expected form throws NotKnown, which elementsWithData turns into no result.
 * Back references are plain numbers, so the tables of strings and labels must grow in exactly the
 * order in which the writer numbered its entries: a skipped or extra entry would shift later
 * references. The string table holds views into the data, which must stay in place during the
 * read.
 */
#include "ZLocal/index/ZIndexArchiveReader.h"

#include "Platform/archive/ZTypedStream.h"
#include "Platform/core/ZException.h"
#include "ZLocal/index/ZBulkArena.h"
#include "ZLocal/index/ZIndexElement.h"
#include "ZMessage/mime/ZFlags.h"

#include <QStringDecoder>
#include <array>
#include <bit>
#include <cstring>
#include <unordered_map>
#include <vector>

using namespace ztypedstream;

namespace {

// Thrown inside: the archive is not of the form read here.
struct NotKnown {};

// Pending marks a label whose number is taken while its contents are still being read; a reference
// to it matches no expected kind and is refused.
enum class Kind : quint8 { Pending, Class, CString, Flags, Object };
enum class ClassName : quint32 { Other, Element, Flags, String, Array };

// An entry of the label table: for a class what it is, for a C string its
// index in the string table, for flags their index in the flags list.
struct Label {
    Kind kind;
    quint32 value;
};

constexpr qint64 elementVersion = 4;

// Other is no error here: a superclass in a chain may fall under it, and it still needs its label.
ClassName classify(QByteArrayView name)
{
    if (name == "ZIndexElement") return ClassName::Element;
    if (name == "ZFlags") return ClassName::Flags;
    if (name == stringClass || name == mutableStringClass) return ClassName::String;
    if (name == arrayClass || name == mutableArrayClass) return ClassName::Array;
    return ClassName::Other;
}

// Zero is a valid string index, so codes not seen yet start at -1.
std::array<qint64, 128> filledArray()
{
    std::array<qint64, 128> a;
    a.fill(-1);
    return a;
}

class Reader {
public:
    explicit Reader(QByteArrayView data) : p(data.data()), end(data.data() + data.size()) {}

    QList<ZIndexElement::Ref> read()
    {
        readHeader();
        expectType('@');
        if (readHead() != tagNew) throw NotKnown();
        labels.push_back({Kind::Object, 0});
        if (readClassChain() != ClassName::Array) throw NotKnown();
        expectType('i');
        const qint64 count = readInteger();
        // An entry takes at least one byte, so a count above the bytes left is damage; refusing it
        // here also bounds the memory reserved below.
        if (count < 0 || count > end - p) throw NotKnown();
        QList<ZIndexElement::Ref> elements;
        if (count >= zlocal::bulkObjectCount)
            // The elements, and their header caches: no more than the file.
            arena = std::make_shared<ZBulkArena>(size_t(count) * zlocal::bulkFootprint<ZIndexElement>() +
                                                 size_t(end - p));
        // The count includes the marker: 3 means the marker and two elements, 0 means not even a
        // marker. Counts 0 and 1 both give an empty list, not a refusal.
        if (count > 0) {
            readMarker();
            elements.reserve(count - 1);
        }
        for (qint64 i = 1; i < count; ++i)
            elements.append(readElement());
        expectEnd();
        // The block was sized for the whole rest of the file; the header
        // caches took only their part of it.
        if (arena)
            arena->releaseUnused();
        return elements;
    }

private:
    const char *p;
    const char *const end;
    std::vector<QByteArrayView> strings;
    std::vector<Label> labels;
    std::vector<ZFlags::Ref> flags;
    // C strings referred to again, by label: one buffer for equal texts.
    std::unordered_map<quint32, QByteArray> sharedCStrings;
    // Set when the class description of ZIndexElement is read. Later elements only refer back to
    // that class, so the version has to be remembered for their check.
    qint64 recordedElementVersion = -1;
    std::array<qint64, 128> knownTypes = filledArray();
    // The elements' memory, for a large index.
    std::shared_ptr<ZBulkArena> arena;

    qint8 readHead()
    {
        if (p == end) throw NotKnown();
        return qint8(*p++);
    }

    // Builds the value from little-endian bytes in unsigned arithmetic, whatever the host's byte
    // order: hex 34 12 gives 0x1234. The final cast restores the sign.
    template <typename T> T readFixed()
    {
        if (end - p < qsizetype(sizeof(T))) throw NotKnown();
        using U = std::make_unsigned_t<T>;
        U u = 0;
        for (size_t i = 0; i < sizeof(T); ++i)
            u |= U(U(uchar(p[i])) << (8 * i));
        p += sizeof(T);
        return T(u);
    }

    // A small integer is its own head byte; the three integer tags announce 2, 4 or 8 bytes. The
    // remaining tags are not numbers and are refused.
    qint64 readIntegerAfter(qint8 head)
    {
        switch (head) {
        case tagInt2: return readFixed<qint16>();
        case tagInt4: return readFixed<qint32>();
        case tagInt8: return readFixed<qint64>();
        default:
            if (head >= firstTag && head <= lastTag) throw NotKnown();
            return head;
        }
    }

    qint64 readInteger() { return readIntegerAfter(readHead()); }

    // Entry i is written as the integer i - referenceBias, so entry 0 is -referenceBias. The range
    // check comes before the bias is added back, so a damaged number can neither overflow nor
    // index outside the table.
    size_t readReference(qint8 head, size_t tableSize)
    {
        const qint64 v = readIntegerAfter(head);
        if (v < -referenceBias || v >= qint64(tableSize) - referenceBias) throw NotKnown();
        return size_t(v + referenceBias);
    }

    QByteArrayView readByteString()
    {
        const qint64 n = readInteger();
        if (n < 0 || n > end - p) throw NotKnown();
        const QByteArrayView bytes(p, n);
        p += n;
        return bytes;
    }

    size_t readSharedStringIndex()
    {
        const qint8 head = readHead();
        if (head == tagNew) {
            strings.push_back(readByteString());
            return strings.size() - 1;
        }
        if (head == tagNil) throw NotKnown();
        return readReference(head, strings.size());
    }

    QByteArrayView readSharedString() { return strings[readSharedStringIndex()]; }

    // Type strings of one code are written once and referred to after: a
    // reference to the entry known for the code is taken without comparing.
    void expectType(char code)
    {
        // Holds -1 until the code first appears. If "@" is string 0, its later uses are the single
        // byte -referenceBias and cost one comparison. An index too large for a one-byte literal
        // takes the full lookup below each time.
        qint64 &known = knownTypes[uchar(code) & 0x7f];
        if (known >= 0 && known - referenceBias <= largestLiteral && p != end &&
            qint8(*p) == known - referenceBias) {
            ++p;
            return;
        }
        const size_t index = readSharedStringIndex();
        if (strings[index] != QByteArrayView(&code, 1)) throw NotKnown();
        known = qint64(index);
    }

    void expectEnd()
    {
        if (readHead() != tagEnd) throw NotKnown();
    }

    // What the first class of a chain is.
    ClassName readClassChain()
    {
        // A chain climbs from a class through its superclasses and ends at nil or at a class
        // described before, whose own superclasses are already known. A reference as the very
        // first entry gives the class itself; after a new class it only closes the chain.
        std::optional<ClassName> first;
        for (;;) {
            const qint8 head = readHead();
            if (head == tagNil) {
                if (!first) throw NotKnown();
                return *first;
            }
            if (head != tagNew) {
                const Label &label = labels[readReference(head, labels.size())];
                if (label.kind != Kind::Class) throw NotKnown();
                return first.value_or(ClassName(label.value));
            }
            const ClassName name = classify(readSharedString());
            const qint64 version = readInteger();
            if (name == ClassName::Element) recordedElementVersion = version;
            labels.push_back({Kind::Class, quint32(name)});
            if (!first) first = name;
        }
    }

    QByteArray readCString()
    {
        const qint8 head = readHead();
        if (head == tagNil) return QByteArray();
        if (head == tagNew) {
            const size_t label = labels.size();
            labels.push_back({Kind::Pending, 0});
            const size_t index = readSharedStringIndex();
            labels[label] = {Kind::CString, quint32(index)};
            return QByteArray(strings[index].data(), strings[index].size());
        }
        const size_t label = readReference(head, labels.size());
        if (labels[label].kind != Kind::CString) throw NotKnown();
        // The first reference back makes the copy, and later ones to the same label share its
        // buffer. The tagNew branch above returns a separate copy.
        auto [it, added] = sharedCStrings.try_emplace(quint32(label));
        if (added) {
            const QByteArrayView text = strings[labels[label].value];
            it->second = QByteArray(text.data(), text.size());
        }
        return it->second;
    }

    double readDouble()
    {
        const qint8 head = readHead();
        if (head == tagReal) return std::bit_cast<double>(readFixed<quint64>());
        return double(readIntegerAfter(head));
    }

    // A "+" value: its bytes, empty for nil.
    QByteArrayView readBytesValue()
    {
        // Only peeked at: when it is not nil, this byte starts the length that readByteString
        // reads.
        if (p != end && qint8(*p) == tagNil) {
            ++p;
            return QByteArrayView("", 0);
        }
        return readByteString();
    }

    // The first entry of the array: the marker, a string (or nil) not used.
    void readMarker()
    {
        expectType('@');
        const qint8 head = readHead();
        if (head == tagNil) return;
        if (head != tagNew) throw NotKnown();
        labels.push_back({Kind::Object, 0});
        if (readClassChain() != ClassName::String) throw NotKnown();
        expectType('+');
        readBytesValue();
        expectEnd();
    }

    QString readStringObject()
    {
        expectType('@');
        const qint8 head = readHead();
        if (head == tagNil) return QString();
        // Labels of string objects keep no text, so a reference to an earlier string cannot be
        // resolved here and refuses the archive.
        if (head != tagNew) throw NotKnown();
        labels.push_back({Kind::Object, 0});
        if (readClassChain() != ClassName::String) throw NotKnown();
        expectType('+');
        const QByteArrayView bytes = readBytesValue();
        expectEnd();
        // Every character as written, a leading U+FEFF too.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless |
                                                         QStringDecoder::Flag::ConvertInitialBom);
        QString text = decoder(bytes);
        // Nil gave a null string above, so empty text must come back empty but not null.
        return text.isNull() ? QStringLiteral("") : text;
    }

    // Plain system flags only: shared as the generic reader shares them.
    ZFlags::Ref readFlags()
    {
        expectType('@');
        const qint8 head = readHead();
        if (head == tagNil) return nullptr;
        if (head != tagNew) {
            const Label &label = labels[readReference(head, labels.size())];
            if (label.kind != Kind::Flags) throw NotKnown();
            return flags[label.value];
        }
        const size_t label = labels.size();
        labels.push_back({Kind::Pending, 0});
        if (readClassChain() != ClassName::Flags) throw NotKnown();
        expectType('i');
        // Stored as a signed 32-bit integer: a word of 0x80000000 arrives as -2147483648 and the
        // casts restore its bits.
        const quint32 word = quint32(qint32(readInteger()));
        expectType('@');
        if (readHead() != tagNil) throw NotKnown();
        expectEnd();
        labels[label] = {Kind::Flags, quint32(flags.size())};
        flags.push_back(ZFlags::flagsWithSystemFlags(word));
        return flags.back();
    }

    ZIndexElement::Ref readElement();

    void readHeader()
    {
        const qsizetype signatureLength = sizeof(littleEndianSignature) - 1;
        if (end - p < 2 + signatureLength || quint8(p[0]) != streamerVersion ||
            p[1] != char(signatureLength) ||
            QByteArrayView(p + 2, signatureLength) != QByteArrayView(littleEndianSignature))
            throw NotKnown();
        p += 2 + signatureLength;
        // The system version is read past and not checked.
        readInteger();
    }
};

} // namespace

// Reads the fields in the order in which writeElement writes them, checking each type code before
// its value.
ZIndexElement::Ref Reader::readElement()
{
    expectType('@');
    if (readHead() != tagNew) throw NotKnown();
    labels.push_back({Kind::Object, 0});
    if (readClassChain() != ClassName::Element || recordedElementVersion != elementVersion)
        throw NotKnown();
    auto element = arena ? std::allocate_shared<ZIndexElement>(ZBulkAllocator<ZIndexElement>(arena))
                         : std::make_shared<ZIndexElement>();
    ZIndexElement::ArchivedFields fields;
    fields.POP3UID = readStringObject();
    expectType('*');
    fields.fileName = readCString();
    expectType('d');
    fields.fileModificationTimeInterval = readDouble();
    expectType('I');
    fields.headerSize = quint32(readInteger());
    expectType('I');
    fields.size = quint32(readInteger());
    expectType('*');
    fields.receivedDate = readCString();
    fields.flags = readFlags();
    expectType('+');
    fields.headerCache = readBytesValue();
    // Without an arena, or when it gives no memory, the view still points into the caller's data
    // and headerCacheStays is left alone.
    if (arena && !fields.headerCache.isEmpty()) {
        // Copied beside the element, which holds that memory.
        if (void *copy = arena->allocate(size_t(fields.headerCache.size()), 1)) {
            std::memcpy(copy, fields.headerCache.data(), size_t(fields.headerCache.size()));
            fields.headerCache = QByteArrayView(static_cast<const char *>(copy), fields.headerCache.size());
            fields.headerCacheStays = true;
        }
    }
    expectType('*');
    fields.correctedCharset = readCString();
    expectEnd();
    if (!element->takeArchivedFields(std::move(fields))) throw NotKnown();
    return element;
}

std::optional<QList<ZIndexElement::Ref>> ZIndexArchiveReader::elementsWithData(QByteArrayView data)
{
    // All or nothing: elements read before a failure are dropped. Exceptions of other kinds, such
    // as std::bad_alloc, go on to the caller.
    try {
        Reader reader(data);
        return reader.read();
    } catch (const NotKnown &) {
        return std::nullopt;
    } catch (const ZException &) {
        return std::nullopt;
    }
}
