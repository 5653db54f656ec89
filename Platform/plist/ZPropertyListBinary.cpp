// The binary form of property lists. Reading is our own: the input decides
// offsets, counts and nesting, and each is checked before it is used, with an
// explicit stack and one converted value per object (shared subtrees are
// converted once), and a tree may hold no more objects than the file has
// bytes, so a small file cannot expand exponentially in whoever walks or
// writes the tree. Writing goes through libplist.

#include <plist/plist.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Platform/core/ZException.h"
#include "Platform/plist/ZPropertyList.h"
#include "Platform/plist/ZPropertyListCodecs.h"

namespace zplatform::plist {

namespace {

constexpr qsizetype headerBytes = 8;
// The trailer is the last 32 bytes: the two integer sizes at 6 and 7, then the object count, the
// top object and the offset table's place, eight bytes each.
constexpr qsizetype trailerBytes = 32;

// Reads one binary property list. It keeps a pointer into the caller's bytes, not a copy, so they
// must outlive the reader. read() checks the trailer and sizes the per-object vectors; convert()
// then walks the objects from the top one, with scalar() decoding single objects and addToTop()
// filling containers. An object is named by its number, which indexes the offset table and the
// four vectors alike.
class BinaryReader {
public:
    explicit BinaryReader(const QByteArray &bytes)
        : m_data(reinterpret_cast<const uchar *>(bytes.constData())), m_size(quint64(bytes.size()))
    {
    }

    QVariant read()
    {
        if (m_size < quint64(headerBytes + trailerBytes) ||
            std::memcmp(m_data, "bplist00", headerBytes) != 0)
            fail(QStringLiteral("not a binary property list of a known version"), 0);
        const quint64 trailer = m_size - trailerBytes;
        m_offsetBytes = m_data[trailer + 6];
        m_refBytes = m_data[trailer + 7];
        m_objectCount = bigEndian(trailer + 8, 8);
        const quint64 top = bigEndian(trailer + 16, 8);
        m_offsetTable = bigEndian(trailer + 24, 8);
        // Sizes above 8 would not fit the 64 bits that bigEndian gathers, and a zero offset size
        // would make the division below divide by zero.
        if (m_offsetBytes < 1 || m_offsetBytes > 8 || m_refBytes < 1 || m_refBytes > 8)
            fail(QStringLiteral("bad integer sizes in the trailer"), trailer);
        if (m_objectCount == 0 || top >= m_objectCount)
            fail(QStringLiteral("bad object count in the trailer"), trailer);
        // Dividing the room avoids a product that could wrap: 100 bytes before the trailer with
        // two-byte offsets allow 50 objects. It also ties the object count to the file's size
        // before the vectors below are allocated from it.
        if (m_offsetTable < quint64(headerBytes) || m_offsetTable > trailer ||
            (trailer - m_offsetTable) / m_offsetBytes < m_objectCount)
            fail(QStringLiteral("offset table outside the file"), trailer);
        // One-byte references can name 256 objects. Eight-byte ones are left out because shifting
        // a 64-bit number by 64 is undefined.
        if (m_refBytes < 8 && m_objectCount > (quint64(1) << (8 * m_refBytes)))
            fail(QStringLiteral("more objects than references can name"), trailer);
        m_values.resize(m_objectCount);
        m_sizes.assign(m_objectCount, 0);
        m_done.assign(m_objectCount, false);
        m_onPath.assign(m_objectCount, false);
        return convert(top);
    }

private:
    // A container being filled. next is the entry being converted; when it reaches count the
    // container is complete. For a dictionary, count is the number of pairs, so refs starts a run
    // of twice as many references.
    struct Frame {
        quint64 object = 0;
        bool isDictionary = false;
        quint64 count = 0;
        quint64 refs = 0; // file offset of the first reference
        quint64 next = 0;
        quint64 size = 1; // objects in the tree so far, this one included
        QVariantList array;
        QVariantMap dictionary;
    };

    [[noreturn]] void fail(const QString &what, quint64 offset)
    {
        raiseMalformed(zFormat("%@ at offset %llu", what, offset));
    }

    // Does no range check of its own; the caller must have checked that the bytes exist. The bytes
    // 01 02 give 258.
    quint64 bigEndian(quint64 at, unsigned bytes) const
    {
        quint64 v = 0;
        for (unsigned i = 0; i < bytes; ++i)
            v = (v << 8) | m_data[at + i];
        return v;
    }

    // Offsets past the header and before the offset table hold objects.
    void need(quint64 at, quint64 bytes)
    {
        // Written as a subtraction because at + bytes could wrap for a huge count from the file.
        // Zero bytes right at the table pass, so an empty string may end the area.
        if (at > m_offsetTable || bytes > m_offsetTable - at)
            fail(QStringLiteral("object runs past its area"), at);
    }

    quint64 objectOffset(quint64 object)
    {
        // This check keeps the table lookup below inside the range that read() verified. The
        // offset found there is checked as well, since the file supplies it.
        if (object >= m_objectCount) fail(QStringLiteral("reference to a missing object"), 0);
        const quint64 offset = bigEndian(m_offsetTable + object * m_offsetBytes, m_offsetBytes);
        if (offset < quint64(headerBytes) || offset >= m_offsetTable)
            fail(QStringLiteral("object offset outside the object area"),
                 m_offsetTable + object * m_offsetBytes);
        return offset;
    }

    quint64 reference(quint64 at) { return bigEndian(at, m_refBytes); }

    // The count of a marker's low nibble, or of the integer object after it.
    quint64 count(quint64 at, quint64 &payload)
    {
        // Nibbles 0 to 14 are the count itself; 15 says that an integer object holding the count
        // follows. For example 5F 10 14 is a string of 20 characters whose payload starts three
        // bytes after the marker. The caller still has to check that the payload fits.
        const uchar low = m_data[at] & 0x0F;
        payload = at + 1;
        if (low != 0x0F) return low;
        need(at + 1, 1);
        const uchar marker = m_data[at + 1];
        // The count must be an integer object of 1, 2, 4 or 8 bytes; anything wider would not fit
        // the result.
        if ((marker & 0xF0) != 0x10 || (marker & 0x0F) > 3)
            fail(QStringLiteral("bad count"), at + 1);
        const unsigned bytes = 1u << (marker & 0x0F);
        need(at + 2, bytes);
        payload = at + 2 + bytes;
        return bigEndian(at + 2, bytes);
    }

    // A scalar object, or the frame of a container.
    QVariant scalar(quint64 object, std::unique_ptr<Frame> &container)
    {
        const quint64 at = objectOffset(object);
        need(at, 1);
        const uchar marker = m_data[at];
        const uchar low = marker & 0x0F;
        switch (marker >> 4) {
        case 0x0:
            if (marker == 0x08 || marker == 0x09) return QVariant(marker == 0x09);
            fail(QStringLiteral("null or fill object has no value"), at);
        case 0x1: {
            if (low > 4) fail(QStringLiteral("bad integer size"), at);
            const unsigned bytes = 1u << low;
            need(at + 1, bytes);
            if (bytes == 16) {
                // 128-bit integers carry unsigned values above the signed range.
                if (bigEndian(at + 1, 8) != 0) fail(QStringLiteral("integer out of range"), at);
                const quint64 v = bigEndian(at + 9, 8);
                // A value that fits the signed range comes back as qint64 however wide it was
                // stored, matching what the narrower integers give.
                if (v > quint64(std::numeric_limits<qint64>::max())) return QVariant(v);
                return QVariant(qint64(v));
            }
            // One byte FF reads as 255, while eight bytes FF become -1 in the conversion to
            // qint64.
            const quint64 v = bigEndian(at + 1, bytes);
            // Eight-byte integers are signed; shorter ones are unsigned.
            return QVariant(qint64(v));
        }
        case 0x2:
            if (low == 2) {
                need(at + 1, 4);
                // Gathering the bits as a number first makes the result independent of the host's
                // byte order; memcpy then reinterprets them without breaking the aliasing rules.
                // Doubles and dates are read the same way.
                const quint32 bits = quint32(bigEndian(at + 1, 4));
                float f;
                std::memcpy(&f, &bits, 4);
                return QVariant(double(f));
            }
            if (low == 3) {
                need(at + 1, 8);
                const quint64 bits = bigEndian(at + 1, 8);
                double d;
                std::memcpy(&d, &bits, 8);
                return QVariant(d);
            }
            fail(QStringLiteral("bad real size"), at);
        case 0x3: {
            if (marker != 0x33) fail(QStringLiteral("bad date"), at);
            need(at + 1, 8);
            const quint64 bits = bigEndian(at + 1, 8);
            double d;
            std::memcpy(&d, &bits, 8);
            return QVariant::fromValue(ZDate::withTimeIntervalSinceReferenceDate(d));
        }
        case 0x4: {
            quint64 payload;
            const quint64 n = count(at, payload);
            need(payload, n);
            return QVariant(
                QByteArray(reinterpret_cast<const char *>(m_data + payload), qsizetype(n)));
        }
        case 0x5: {
            quint64 payload;
            const quint64 n = count(at, payload);
            need(payload, n);
            return QVariant(QString::fromLatin1(reinterpret_cast<const char *>(m_data + payload),
                                                qsizetype(n)));
        }
        case 0x6: {
            quint64 payload;
            const quint64 n = count(at, payload);
            // n counts 16-bit units. It is compared before doubling because n * 2 could wrap: a
            // count of 2^63 would become 0 and pass need().
            if (n > m_offsetTable / 2) fail(QStringLiteral("string runs past its area"), at);
            need(payload, n * 2);
            QString s(qsizetype(n), Qt::Uninitialized);
            for (quint64 i = 0; i < n; ++i)
                s[qsizetype(i)] = QChar(char16_t(bigEndian(payload + 2 * i, 2)));
            return QVariant(s);
        }
        case 0x8: {
            // Keyed-archive references; kept in the shape the XML form gives them.
            const unsigned bytes = low + 1u;
            need(at + 1, bytes);
            return QVariant(QVariantMap{
                {QStringLiteral("CF$UID"), QVariant(qint64(bigEndian(at + 1, bytes)))}});
        }
        case 0xA:
        case 0xD: {
            quint64 payload;
            const quint64 n = count(at, payload);
            const bool isDictionary = marker >> 4 == 0xD;
            const quint64 refsPerEntry = isDictionary ? 2 : 1;
            // The same guard against wrapping: once n is within this bound, the product in need()
            // cannot exceed the offset table's position.
            if (n > m_offsetTable / (refsPerEntry * m_refBytes))
                fail(QStringLiteral("container runs past its area"), at);
            need(payload, n * refsPerEntry * m_refBytes);
            // Only the frame is made here; the entries are left to convert(). The empty value
            // returned has no meaning, and callers look at container to tell the cases apart.
            container = std::make_unique<Frame>();
            container->object = object;
            container->isDictionary = isDictionary;
            container->count = n;
            container->refs = payload;
            return QVariant();
        }
        default:
            fail(QStringLiteral("unknown object type"), at);
        }
    }

    // Walks the tree depth first without recursion, so the input cannot exhaust the call stack.
    // Each round looks at the top frame: either it is complete and moves into its parent, or its
    // next entry is visited. A finished entry is added at once; a container goes on the stack and
    // is added to its parent when it closes.
    QVariant convert(quint64 top)
    {
        std::vector<std::unique_ptr<Frame>> stack;
        QVariant result;
        // Converts one object: a finished value, or a new frame on the stack.
        auto visit = [&](quint64 object, QVariant &out, quint64 &size) -> bool {
            // Must come before the vectors are indexed; the same test in objectOffset would be
            // reached too late.
            if (object >= m_objectCount) fail(QStringLiteral("reference to a missing object"), 0);
            // A shared object is handed out again with its full size, so every use counts towards
            // the limit in addToTop.
            if (m_done[object]) {
                out = m_values[object];
                size = m_sizes[object];
                return true;
            }
            // The object is still open further down the stack, so following it would never end by
            // itself. Containers that are already closed were caught by m_done above, which is why
            // plain sharing is allowed.
            if (m_onPath[object])
                fail(QStringLiteral("container contains itself"), objectOffset(object));
            std::unique_ptr<Frame> frame;
            QVariant v = scalar(object, frame);
            if (frame) {
                // With 512 containers open, one more is refused.
                if (stack.size() >= size_t(ZPropertyList::maxNestingDepth))
                    fail(QStringLiteral("containers nested too deeply"), objectOffset(object));
                m_onPath[object] = true;
                stack.push_back(std::move(frame));
                return false;
            }
            m_values[object] = v;
            m_sizes[object] = 1;
            m_done[object] = true;
            out = std::move(v);
            size = 1;
            return true;
        };
        quint64 size = 0;
        if (visit(top, result, size)) return result;
        QVariant child;
        while (!stack.empty()) {
            Frame &f = *stack.back();
            // All entries are in; an empty container gets here on its first round. The value and
            // size are stored under the object's number before pop_back destroys the frame that f
            // refers to.
            if (f.next == f.count) {
                QVariant v = f.isDictionary ? QVariant(std::move(f.dictionary))
                                            : QVariant(std::move(f.array));
                m_onPath[f.object] = false;
                m_done[f.object] = true;
                m_values[f.object] = v;
                m_sizes[f.object] = f.size;
                size = f.size;
                stack.pop_back();
                if (stack.empty()) return v;
                addToTop(stack, std::move(v), size);
                continue;
            }
            // A dictionary stores all its key references first, then all its values. With three
            // pairs, two-byte references and refs at 100, the second value is at 100 + (3 + 1) * 2
            // = 108 and its key at 102.
            const quint64 valueRef =
                f.refs + (f.isDictionary ? f.count + f.next : f.next) * m_refBytes;
            // False means a container was opened. next stays put until that child closes, so the
            // parent still knows which key it belongs to.
            if (visit(reference(valueRef), child, size)) addToTop(stack, std::move(child), size);
        }
        return result;
    }

    // Adds a value of size objects (and, in a dictionary, its key) to the
    // container on top. Writers share the objects of a file only for equal
    // scalars, each use costing a reference, so a real tree holds no more
    // objects than its file has bytes; a file that shares containers to hold
    // more would expand without bound in every writer and walker.
    void addToTop(std::vector<std::unique_ptr<Frame>> &stack, QVariant value, quint64 size)
    {
        Frame &f = *stack.back();
        // The extra one counts the key. If each of 20 nested arrays names the one below it twice,
        // the sizes go 3, 7, 15 and on to 2097151, though the file needs only a few hundred bytes;
        // the check below stops such growth early.
        f.size += size + (f.isDictionary ? 1 : 0);
        if (f.size > m_size)
            fail(QStringLiteral("objects are shared so often that the tree would be larger than "
                                "the file"),
                 objectOffset(f.object));
        if (f.isDictionary) {
            const quint64 keyObject = reference(f.refs + f.next * m_refBytes);
            std::unique_ptr<Frame> none;
            QVariant key;
            // A key already converted is reused. Otherwise it is decoded here without visit(), so
            // a container used as a key comes back in none and is refused without being walked.
            if (keyObject < m_objectCount && m_done[keyObject])
                key = m_values[keyObject];
            else
                key = scalar(keyObject, none);
            if (none || key.typeId() != QMetaType::QString)
                fail(QStringLiteral("dictionary key is not a string"), f.refs);
            // If a key occurs twice, the later value replaces the earlier one.
            f.dictionary.insert(key.toString(), std::move(value));
        } else {
            f.array.append(std::move(value));
        }
        ++f.next;
    }

    const uchar *m_data;
    quint64 m_size;
    unsigned m_offsetBytes = 0;
    unsigned m_refBytes = 0;
    quint64 m_objectCount = 0;
    quint64 m_offsetTable = 0;
    // Indexed by object number; an entry holds a converted value once m_done is set for it.
    std::vector<QVariant> m_values;
    std::vector<quint64> m_sizes; // objects in each converted object's tree
    std::vector<bool> m_done;
    std::vector<bool> m_onPath;
};

// Frees a node with everything below it. toNode keeps unfinished containers in a PlistPtr, so a
// value refused deep in the tree does not leak what was built around it.
struct PlistFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using PlistPtr = std::unique_ptr<void, PlistFree>;

// Refuses text that would not survive the trip. The library takes C strings, so a NUL would cut
// the text short, and half a surrogate pair has no UTF-8 form. In a valid pair the ++i steps over
// the second half, so it is not mistaken for a stray one.
QByteArray utf8For(const QString &s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        bool bad = c == 0;
        if (QChar::isHighSurrogate(c))
            bad = i + 1 >= s.size() || !QChar::isLowSurrogate(s[++i].unicode());
        else if (QChar::isLowSurrogate(c))
            bad = true;
        if (bad)
            raiseInvalidValue(zFormat("the text \"%@\" holds characters a binary property list "
                                      "cannot carry here",
                                      s.left(40)));
    }
    return s.toUtf8();
}

// Bounded by the nesting limit, which is checked before going deeper.
plist_t toNode(const QVariant &value, int depth)
{
    switch (kindOf(value)) {
    case Kind::Dictionary: {
        // depth is the number of containers around this one, 0 for the root, so 512 levels pass
        // and the next is refused, the same limit as in reading.
        if (depth >= ZPropertyList::maxNestingDepth)
            raiseInvalidValue(QStringLiteral("containers nested too deeply"));
        PlistPtr dict(plist_new_dict());
        const QVariantMap map = dictionaryOf(value);
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            const QByteArray key = utf8For(it.key());
            // The dictionary takes ownership of the new node, so it must not be freed here; arrays
            // below work the same way.
            plist_dict_set_item(dict.get(), key.constData(), toNode(it.value(), depth + 1));
        }
        return dict.release();
    }
    case Kind::Array: {
        if (depth >= ZPropertyList::maxNestingDepth)
            raiseInvalidValue(QStringLiteral("containers nested too deeply"));
        PlistPtr array(plist_new_array());
        for (const QVariant &item : arrayOf(value))
            plist_array_append_item(array.get(), toNode(item, depth + 1));
        return array.release();
    }
    case Kind::String:
        return plist_new_string(utf8For(value.toString()).constData());
    case Kind::Integer:
        return plist_new_uint(uint64_t(value.toLongLong()));
    case Kind::Unsigned:
        // The library writes every integer as signed 64 bits.
        raiseInvalidValue(zFormat("the integer %llu is too large for a binary property list",
                                  quint64(value.toULongLong())));
    case Kind::Real:
        return plist_new_real(value.toDouble());
    case Kind::Bool:
        return plist_new_bool(value.toBool() ? 1 : 0);
    case Kind::Data: {
        const QByteArray data = value.toByteArray();
        return plist_new_data(data.constData(), uint64_t(data.size()));
    }
    case Kind::Date: {
        // The library takes whole seconds as a 32-bit count from 2001.
        const double t = dateOf(value).timeIntervalSinceReferenceDate();
        // Rounding down keeps the fraction positive for dates before 2001: -0.25 becomes second -1
        // plus 750000 microseconds.
        const double whole = std::floor(t);
        // Checked before the conversion to an integer, which is undefined for values out of range.
        // The largest 32-bit second is refused too, leaving room for the carry below.
        if (!std::isfinite(t) || whole < double(std::numeric_limits<qint32>::min()) ||
            whole >= double(std::numeric_limits<qint32>::max()))
            raiseInvalidValue(
                QStringLiteral("a date outside the years 1933 to 2069 in a binary property list"));
        qint64 seconds = qint64(whole);
        qint64 micros = std::llround((t - whole) * 1e6);
        // Rounding can fill up a second: 1.9999996 gives 1 and 1000000 microseconds, which becomes
        // 2 and 0.
        if (micros >= 1000000) {
            ++seconds;
            micros -= 1000000;
        }
        return plist_new_date(int32_t(seconds), int32_t(micros));
    }
    case Kind::Invalid:
        break;
    }
    raiseInvalidValue(zFormat("%@ is not a property-list value", typeNameOf(value)));
}

} // namespace

QVariant readBinary(const QByteArray &bytes)
{
    return BinaryReader(bytes).read();
}

QByteArray writeBinary(const QVariant &plist)
{
    PlistPtr root(toNode(plist, 0));
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root.get(), &bytes, &length);
    // Failure is recognised by the buffer pointer still being null.
    if (!bytes) raiseInvalidValue(QStringLiteral("the property list could not be encoded"));
    // Copies the bytes, so the library's buffer can be released before returning.
    QByteArray out(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    return out;
}

} // namespace zplatform::plist
