#include "ZMessage/codecs/ZQuotedPrintable.h"

#include "Platform/core/ZUserDefaults.h"
#include "ZBasic/support/ZUserDefaultsExtensions.h"

#include <array>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstring>
#include <memory>

namespace {
constexpr char hexDigits[] = "0123456789ABCDEF";
constexpr quint64 minFoldedLineLength = 4;
constexpr quint64 maxLineLength = quint64(1) << 20;

constexpr std::array<qint8, 256> makeHexValues()
{
    std::array<qint8, 256> t{};
    for (auto &v : t)
        v = -1;
    for (int i = 0; i < 10; ++i)
        t['0' + i] = qint8(i);
    for (int i = 0; i < 6; ++i) {
        t['A' + i] = qint8(10 + i);
        t['a' + i] = qint8(10 + i);
    }
    return t;
}
constexpr auto hexValues = makeHexValues();

inline bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

constexpr char fromPrefixInQuotedPrintable[] = "From ";
constexpr quint64 fromPrefixBytesInQuotedPrintable = 5;

bool startsWithFrom(const char *p, quint64 available)
{
    return available >= fromPrefixBytesInQuotedPrintable && std::memcmp(p, fromPrefixInQuotedPrintable, fromPrefixBytesInQuotedPrintable) == 0;
}

// Pass 1: escapes and CR LF line ends, no line limit. With escapeFrom, a line
// that would come out beginning "From " begins "=46rom " (its blank is
// written as it is unless it ends the line or the data, where it becomes =20
// and the line no longer begins "From ").
quint64 encodeUnfolded(char *out, const unsigned char *src, quint64 len, bool escapeFrom)
{
    char *o = out;
    quint64 i = 0;
    bool lineStart = true;
    while (i < len) {
        const unsigned char c = src[i];
        if (escapeFrom && lineStart && c == 'F' &&
            startsWithFrom(reinterpret_cast<const char *>(src + i), len - i) &&
            i + fromPrefixBytesInQuotedPrintable < len && src[i + fromPrefixBytesInQuotedPrintable] != '\r' &&
            src[i + fromPrefixBytesInQuotedPrintable] != '\n') {
            std::memcpy(o, "=46", 3);
            o += 3;
            ++i;
            lineStart = false;
            continue;
        }
        lineStart = c == '\r' || c == '\n';
        if (c == ' ' || c == '\t') {
            quint64 end = i;
            while (end < len && (src[end] == ' ' || src[end] == '\t'))
                ++end;
            const bool beforeLineEnd = end == len || src[end] == '\r' || src[end] == '\n';
            for (quint64 k = i; k < end; ++k) {
                if (k + 1 == end && beforeLineEnd) {
                    *o++ = '=';
                    encode_2bytehex(o, src[k]);
                    o += 2;
                } else {
                    *o++ = char(src[k]);
                }
            }
            i = end;
        } else if (c == '\r' || c == '\n') {
            *o++ = '\r';
            *o++ = '\n';
            i += (c == '\r' && i + 1 < len && src[i + 1] == '\n') ? 2 : 1;
        } else if ((c >= 0x21 && c <= 0x3c) || (c >= 0x3e && c <= 0x7e)) {
            *o++ = char(c);
            ++i;
        } else {
            *o++ = '=';
            encode_2bytehex(o, c);
            o += 2;
            ++i;
        }
    }
    return quint64(o - out);
}

// Pass 2: folds at limit characters with "=" CR LF. With escapeFrom, a soft
// break is moved back by one character (or one escape) where the next line
// would begin "From ", as long as the line keeps at least one character.
quint64 fold(char *out, const char *work, quint64 len, quint64 limit, bool escapeFrom)
{
    char *o = out;
    quint64 copied = 0;
    quint64 lineStart = 0;
    quint64 count = 0;
    quint64 i = 0;
    while (i < len) {
        if (work[i] == '\r' && i + 1 < len && work[i + 1] == '\n') {
            i += 2;
            count = 0;
            lineStart = i;
            continue;
        }
        ++i;
        if (++count < limit)
            continue;
        const quint64 p = i;
        quint64 cut = p;
        if (p < len && isBlank(work[p])) {
            cut = p;
        } else {
            quint64 k = p - 1;
            while (k > lineStart && !isBlank(work[k]))
                --k;
            if (k > lineStart)
                cut = k + 1;
            else if (work[p - 1] == '=')
                cut = p - 1;
            else if (p - 2 >= lineStart && work[p - 2] == '=')
                cut = p - 2;
        }
        if (escapeFrom && startsWithFrom(work + cut, len - cut)) {
            // Every "=" of the work text starts an escape.
            const quint64 back = cut >= 3 && work[cut - 3] == '=' ? 3 : 1;
            if (cut - back > lineStart)
                cut -= back;
        }
        std::memcpy(o, work + copied, size_t(cut - copied));
        o += cut - copied;
        std::memcpy(o, "=\r\n", 3);
        o += 3;
        copied = cut;
        lineStart = cut;
        count = p - cut;
    }
    std::memcpy(o, work + copied, size_t(len - copied));
    o += len - copied;
    return quint64(o - out);
}
} // namespace

void encode_2bytehex(char *dst, unsigned char byte)
{
    dst[0] = hexDigits[byte >> 4];
    dst[1] = hexDigits[byte & 15];
}

unsigned char decode_2bytehex(const char *hex)
{
    return (unsigned char)(hexValues[uchar(hex[0])] << 4 | hexValues[uchar(hex[1])]);
}

qint64 z_encode_quoted_printable(char *dst, const char *src, quint64 len, quint64 lineLength)
{
    return zm::encodeQuotedPrintable(dst, src, len, lineLength, ZQPFromLines::Keep);
}

qint64 z_decode_quoted_printable(char *dst, const char *src, quint64 len)
{
    const char *p = src;
    const char *end = src + len;
    char *o = dst;
    while (p < end) {
#ifdef __SSE2__
        // Sixteen bytes at a time up to the next "=". The output never runs
        // ahead of the input, so a 16-byte store stays inside dst.
        const __m128i equals = _mm_set1_epi8('=');
        while (end - p >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(o), v);
            const int mask = _mm_movemask_epi8(_mm_cmpeq_epi8(v, equals));
            if (!mask) {
                p += 16;
                o += 16;
                continue;
            }
            const int k = __builtin_ctz(unsigned(mask));
            p += k;
            o += k;
            // The two common escapes stay in this loop: a byte and a soft
            // break before CR LF. Everything else takes the general path.
            if (end - p < 3)
                break;
            const int hi = hexValues[uchar(p[1])];
            const int lo = hexValues[uchar(p[2])];
            if ((hi | lo) >= 0) {
                *o++ = char(hi << 4 | lo);
                p += 3;
            } else if (p[1] == '\r' && p[2] == '\n') {
                p += 3;
            } else {
                break;
            }
        }
        if (p == end)
            break;
        if (*p != '=') {
            const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(end - p)));
            const char *stop = eq ? eq : end;
            std::memcpy(o, p, size_t(stop - p));
            o += stop - p;
            p = stop;
            if (!eq)
                break;
        }
        const char *eq = p;
#else
        const char *eq = static_cast<const char *>(std::memchr(p, '=', size_t(end - p)));
        const char *stop = eq ? eq : end;
        std::memcpy(o, p, size_t(stop - p));
        o += stop - p;
        if (!eq)
            break;
#endif
        p = eq + 1;
        if (p == end) {
            *o++ = '=';
            break;
        }
        if (end - p >= 2 && hexValues[uchar(p[0])] >= 0 && hexValues[uchar(p[1])] >= 0) {
            *o++ = char(hexValues[uchar(p[0])] << 4 | hexValues[uchar(p[1])]);
            p += 2;
            continue;
        }
        const char *q = p;
        while (q < end && isBlank(*q))
            ++q;
        if (q < end && (*q == '\r' || *q == '\n')) {
            p = q + (*q == '\r' && q + 1 < end && q[1] == '\n' ? 2 : 1);
        } else if (q != p) {
            // "=" then blanks, not a soft break: drop the "=", keep the blanks.
        } else {
            *o++ = '=';
            *o++ = *p++;
        }
    }
    *o = '\0';
    return o - dst;
}

namespace zm {
qint64 encodeQuotedPrintable(char *dst, const char *src, quint64 len, quint64 lineLength,
                             ZQPFromLines fromLines)
{
    const auto *in = reinterpret_cast<const unsigned char *>(src);
    const bool escapeFrom = fromLines == ZQPFromLines::Escape;
    if (lineLength == 0) {
        const quint64 n = encodeUnfolded(dst, in, len, escapeFrom);
        dst[n] = '\0';
        return qint64(n);
    }
    const quint64 limit = qMax(lineLength, minFoldedLineLength) - 1;
    auto work = std::make_unique<char[]>(size_t(3 * len + 1));
    const quint64 w = encodeUnfolded(work.get(), in, len, escapeFrom);
    const quint64 n = fold(dst, work.get(), w, limit, escapeFrom);
    dst[n] = '\0';
    return qint64(n);
}

// Each hard line of m work bytes gets at most 3m / (limit - 5) soft breaks:
// any two breaks in a row move on by at least limit - 4 bytes (a break after
// a blank lands past where the previous line's count ran out; others keep at
// least limit - 2 bytes, minus 3 for a move away from "From "), and a line
// with a break holds at least limit bytes. The work text holds at most
// 3 * len bytes.
quint64 encodedQuotedPrintableRoom(quint64 len, quint64 lineLength)
{
    const quint64 work = 3 * len;
    if (lineLength == 0)
        return work;
    const quint64 limit = qMax(lineLength, minFoldedLineLength) - 1;
    const quint64 breaks = limit >= 11 ? 3 * work / (limit - 5) + 1 : work;
    return work + 3 * breaks;
}

quint64 defaultQPLineLength()
{
    const qint64 value = zb::integerForKey(ZUserDefaults::standardUserDefaults(),
                                           QStringLiteral("DefaultQPLineLength"), 76);
    return quint64(qBound(qint64(0), value, qint64(maxLineLength)));
}
} // namespace zm
