/*
 * Encodes bytes as Base64 text, with optional line breaks and padding, and decodes such text from
 * a whole buffer or piece by piece. Lookup tables built at compile time serve both directions. All
 * decoding goes through decodeInto, which keeps an unfinished group and pending flags in a State:
 * the buffer functions start a fresh one for each call, while ZBase64Decoder carries its own from
 * one decode to the next until a finish method settles what is left. The pointer functions do not
 * check the room at dst; the QByteArray functions size their output beforehand.
 */
#include "ZBasic/streams/ZBase64.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/support/ZUserDefaultsExtensions.h"

#include <array>
#include <cstring>

namespace {
constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
// Lies outside the range 0 to 63 of real values, so it cannot be mistaken for one.
constexpr quint8 invalid = 0xff;
constexpr quint64 minLineLength = 4;
constexpr quint64 maxLineLength = quint64(1) << 20;

constexpr std::array<quint8, 256> makeValues()
{
    std::array<quint8, 256> t{};
    for (auto &v : t)
        v = invalid;
    // Stops at 64 to leave out the string's terminating zero. 'A' gets 0, 'a' gets 26 and '/' gets
    // 63.
    for (int i = 0; i < 64; ++i)
        t[quint8(alphabet[i])] = quint8(i);
    return t;
}
constexpr std::array<quint8, 256> values = makeValues();

// The four characters of a group combined by OR: a set top bit marks a byte
// outside the alphabet, so one test checks the whole group.
constexpr quint32 badBit = 0x80000000u;
template <int Shift> constexpr std::array<quint32, 256> makeShifted()
{
    std::array<quint32, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = values[c] == invalid ? badBit : quint32(values[c]) << Shift;
    return t;
}
// One table for each position in a group, with the value already shifted into place. The largest,
// 63 << 18, stays below 24 bits and so never touches badBit.
constexpr auto d0 = makeShifted<18>();
constexpr auto d1 = makeShifted<12>();
constexpr auto d2 = makeShifted<6>();
constexpr auto d3 = makeShifted<0>();

// Two output characters for each 12-bit value.
constexpr std::array<std::array<char, 2>, 4096> makePairs()
{
    std::array<std::array<char, 2>, 4096> t{};
    for (int i = 0; i < 4096; ++i)
        t[i] = {alphabet[i >> 6], alphabet[i & 63]};
    return t;
}
constexpr auto pairs = makePairs();

inline void encodeGroup(char *out, const unsigned char *in)
{
    // Three bytes make 24 bits, looked up as two halves. "Man" is 0x4d616e: 0x4d6 gives "TW" and
    // 0x16e gives "Fu".
    const quint32 v = quint32(in[0]) << 16 | quint32(in[1]) << 8 | in[2];
    std::memcpy(out, pairs[v >> 12].data(), 2);
    std::memcpy(out + 2, pairs[v & 0xfff].data(), 2);
}

qint64 encode(char *dst, const char *source, quint64 len, quint64 lineLength, bool pad)
{
    const auto *src = reinterpret_cast<const unsigned char *>(source);
    char *out = dst;
    // A line length that is zero or not a multiple of 4 turns line breaks off, since groups are
    // never split across lines.
    const bool breaks = lineLength != 0 && lineLength % 4 == 0;
    const quint64 groupsPerLine = breaks ? lineLength / 4 : ~quint64(0);
    const quint64 groups = len / 3;
    quint64 done = 0;
    quint64 onLine = 0;
    while (done < groups) {
        const quint64 run = qMin(groups - done, groupsPerLine - onLine);
        for (quint64 k = 0; k < run; ++k, src += 3, out += 4)
            encodeGroup(out, src);
        done += run;
        onLine += run;
        // A full line of whole groups gets its break even when no input follows: 57 bytes at
        // length 76 give 76 characters plus CR LF. The partial group below adds no break.
        if (breaks && onLine == groupsPerLine) {
            *out++ = '\r';
            *out++ = '\n';
            onLine = 0;
        }
    }
    const quint64 rest = len % 3;
    if (rest) {
        // src now points past the whole groups. src[1] is read only when it exists; the missing
        // bits are zero.
        const quint32 v = quint32(src[0]) << 16 | (rest == 2 ? quint32(src[1]) << 8 : 0);
        *out++ = alphabet[v >> 18];
        *out++ = alphabet[(v >> 12) & 63];
        if (rest == 2)
            *out++ = alphabet[(v >> 6) & 63];
        if (pad) {
            *out++ = '=';
            if (rest == 1)
                *out++ = '=';
        }
    }
    return out - dst;
}

// Stream fails on any stray byte and reads on after a padded group. Buffer can skip stray bytes
// and ends at the first padded group.
enum class Mode { Buffer, Stream };

// Writes the bytes of a complete group; pad markers count as 0 bits.
inline char *writeGroup(ZBase64Decoder::State &s, char *out)
{
    // padAt is the 1-based place of the first pad marker, or 0 for none. "QQ==" has 3 and yields
    // one byte; "QUI=" has 4 and yields two.
    const int n = s.padAt == 3 ? 1 : s.padAt == 4 ? 2 : 3;
    out[0] = char(s.bits >> 16);
    if (n > 1)
        out[1] = char(s.bits >> 8);
    if (n > 2)
        out[2] = char(s.bits);
    s.bits = 0;
    s.count = 0;
    s.wroteAny = true;
    return out + n;
}

// A byte that is not Base64. Between whole groups, once output exists, the
// buffer decoder skips it; everything else fails.
inline bool rejectByte(ZBase64Decoder::State &s, Mode mode)
{
    // With '*' as the stray byte, "QUJD*QUJD" decodes to six bytes, but "*QUJD" and "QU*JD" fail.
    if (mode == Mode::Buffer && s.wroteAny && s.count == 0)
        return true;
    s.failed = true;
    return false;
}

// The one decoding loop behind the buffer functions and the stream decoder.
quint64 decodeInto(ZBase64Decoder::State &s, const char *source, quint64 len, char *dst,
                   bool padding, Mode mode)
{
    const auto *p = reinterpret_cast<const unsigned char *>(source);
    const auto *end = p + len;
    char *out = dst;
    while (p < end && !s.failed && !s.stopped) {
        // The fast path needs a clean group boundary, as it ignores the State's flags. It leaves p
        // on the first group it can't take, and the code below handles that byte by byte.
        if (s.count == 0 && !s.afterBreak && !s.bang) {
            // Whole groups of four alphabet characters, the common case.
            while (end - p >= 4) {
                const quint32 v = d0[p[0]] | d1[p[1]] | d2[p[2]] | d3[p[3]];
                if (v & badBit)
                    break;
                out[0] = char(v >> 16);
                out[1] = char(v >> 8);
                out[2] = char(v);
                out += 3;
                p += 4;
                s.wroteAny = true;
            }
            if (p == end)
                break;
        }
        const unsigned char c = *p;
        // A '!' is accepted only right before a line break. The verdict waits for the next byte,
        // which may arrive in a later decode call.
        if (s.bang) {
            s.bang = false;
            if (c != '\r' && c != '\n' && !rejectByte(s, mode))
                break;
        }
        if (c == '\r' || c == '\n') {
            s.afterBreak = true;
            ++p;
            continue;
        }
        // One space or tab after a line break is dropped; a second one is treated as a stray byte.
        if (s.afterBreak) {
            s.afterBreak = false;
            if (c == ' ' || c == '\t') {
                ++p;
                continue;
            }
        }
        ++p;
        const quint8 v = values[c];
        if (v != invalid) {
            // The shift runs 18, 12, 6, 0 as count goes from 0 to 3, matching the tables d0 to d3.
            s.bits |= quint32(v) << (18 - 6 * s.count);
        } else if (c == '=' && padding) {
            // Only the first marker is recorded; later ones still count towards the four
            // characters of the group.
            if (!s.padAt)
                s.padAt = s.count + 1;
        } else if (c == '!') {
            s.bang = true;
            continue;
        } else {
            if (!rejectByte(s, mode))
                break;
            continue;
        }
        if (++s.count == 4) {
            const bool padded = s.padAt != 0;
            out = writeGroup(s, out);
            s.padAt = 0;
            // "QQ==QUI=" therefore gives "A" from a buffer, but "A" and then "AB" from a stream.
            if (padded && mode == Mode::Buffer)
                s.stopped = true;
        }
    }
    return quint64(out - dst);
}

// Writes the 1 or 2 bytes of an unfinished group of 2 or 3 characters. A
// group cut off inside its padding ("QQ=") counts only the characters before
// the first pad marker.
char *writeUnpaddedTail(const ZBase64Decoder::State &s, char *out)
{
    const int chars = s.padAt ? s.padAt - 1 : s.count;
    // A lone character carries 6 bits, too few for a byte, so it yields nothing.
    if (chars == 2 || chars == 3) {
        *out++ = char(s.bits >> 16);
        if (chars == 3)
            *out++ = char(s.bits >> 8);
    }
    return out;
}

qint64 decodeBuffer(char *dst, const char *src, qint64 len, bool padding,
                    ZBase64UnpaddedTail tail = ZBase64UnpaddedTail::Drop)
{
    if (len <= 0)
        return 0;
    ZBase64Decoder::State s;
    char *out = dst + decodeInto(s, src, quint64(len), dst, padding, Mode::Buffer);
    // The input ended right after a '!', so no line break can follow and it is judged as a stray
    // byte.
    if (!s.stopped && s.bang && !rejectByte(s, Mode::Buffer))
        return -1;
    if (s.failed)
        return -1;
    // Without padding, a short last group is normal and is always written. With padding, "QQ"
    // gives no bytes under Drop and one under Keep.
    if (!s.stopped && (!padding || tail == ZBase64UnpaddedTail::Keep))
        out = writeUnpaddedTail(s, out);
    return out - dst;
}
} // namespace

qint64 zb_encode_base64(char *dst, const char *src, quint64 len, quint64 lineLength)
{
    return encode(dst, src, len, lineLength, true);
}

qint64 zb_encode_base64_no_pad(char *dst, const char *src, quint64 len, quint64 lineLength)
{
    return encode(dst, src, len, lineLength, false);
}

qint64 zb_decode_base64(char *dst, const char *src, qint64 len)
{
    return decodeBuffer(dst, src, len, true);
}

qint64 zb_decode_base64_no_pad(char *dst, const char *src, qint64 len)
{
    return decodeBuffer(dst, src, len, false);
}

// Groups may be split between calls: "QU" writes nothing, then "JD" writes three bytes. Up to
// three characters can be carried over, so dst needs room for (len + 3) / 4 * 3 bytes.
quint64 ZBase64Decoder::decode(const char *src, quint64 len, char *dst)
{
    return decodeInto(m_state, src, len, dst, true, Mode::Stream);
}

// True when the text ended on a group boundary without an error. A failure stays recorded, so
// later decode calls write nothing.
bool ZBase64Decoder::finish()
{
    if (m_state.bang)
        m_state.failed = true;
    const bool clean = !m_state.failed && m_state.count == 0;
    m_state.count = 0;
    m_state.bits = 0;
    m_state.padAt = 0;
    return clean;
}

quint64 ZBase64Decoder::finishKeepingUnpaddedTail(char *dst)
{
    const bool whole = !m_state.bang && !m_state.failed;
    // The tail must be written before finish(), which clears the count and bits it is made from.
    // It takes at most 2 bytes at dst.
    const quint64 n = whole ? quint64(writeUnpaddedTail(m_state, dst) - dst) : 0;
    finish();
    return n;
}

namespace zb {

QByteArray initWithBase64Data(const QByteArray &data)
{
    return initWithBase64Data(data, ZBase64UnpaddedTail::Drop);
}

QByteArray initWithBase64Data(const QByteArray &data, ZBase64UnpaddedTail tail)
{
    if (data.isEmpty())
        return QByteArray("");
    // The extra 3 bytes cover a tail after the whole groups: 7 characters reserve 6 bytes and can
    // yield at most 3 + 2.
    QByteArray out(data.size() / 4 * 3 + 3, Qt::Uninitialized);
    const qint64 n = decodeBuffer(out.data(), data.constData(), data.size(), true, tail);
    // A null array reports malformed input; a valid text that decodes to no bytes returns
    // separately below.
    if (n < 0)
        return QByteArray();
    if (n > out.size())
        ZException::raise(NSInternalInconsistencyException, "*** %@: result %@",
                          "-[NSData(ZBasicBase64Encoding) initWithBase64Data:]", n);
    out.truncate(qsizetype(n));
    return n == 0 ? QByteArray("") : out;
}

QByteArray base64DataWithLineLength(const QByteArray &data, quint64 lineLength)
{
    if (data.isEmpty())
        return QByteArray("");
    // Rounds up to whole groups; the subtraction relies on the empty case having returned. For 100
    // bytes at length 76 this gives 136 characters and one break, so 138 bytes in all.
    const quint64 chars = (quint64(data.size()) - 1) / 3 * 4 + 4;
    const quint64 breaks = lineLength ? chars / lineLength : 0;
    QByteArray out(qsizetype(chars + 2 * breaks), Qt::Uninitialized);
    const qint64 n = zb_encode_base64(out.data(), data.constData(), quint64(data.size()), lineLength);
    if (n <= 0 || n > out.size())
        ZException::raise(NSInternalInconsistencyException, "*** %@: result %@",
                          "-[NSData(ZBasicBase64Encoding) base64DataWithLineLength:]", n);
    out.truncate(qsizetype(n));
    return out;
}

QByteArray base64Data(const QByteArray &data)
{
    return base64DataWithLineLength(data, defaultBase64LineLength());
}

QByteArray base64DataWithoutLineBreaks(const QByteArray &data)
{
    return base64DataWithLineLength(data, 0);
}

quint64 defaultBase64LineLength()
{
    const qint64 value = zb::integerForKey(ZUserDefaults::standardUserDefaults(),
                                           QStringLiteral("DefaultBase64LineLength"), 76);
    // Clamping means a setting of 0 becomes 4 and does not turn breaks off. A value such as 77
    // passes, but encode then writes no breaks because it is not a multiple of 4.
    return quint64(qBound(qint64(minLineLength), value, qint64(maxLineLength)));
}

} // namespace zb
