/*
 * Turns bytes into quoted-printable and back a piece at a time, keeping in members whatever a
 * later byte must settle. The encoder holds back a blank or the start of a "From " line and sends
 * all but line ends through put, which owns the column and the soft breaks. The decoder copies
 * plain text in a fast loop and leaves the undecided bytes to step, a state machine. encode and
 * decode enlarge out for the worst case, then cut it to what was written. Call finish after the
 * last piece, or the held bytes are lost.
 */
#include "ZMessage/codecs/ZQPCodec.h"

#include "ZMessage/codecs/ZQuotedPrintable.h"

#include <array>
#include <cstring>
#include <limits>

namespace {
constexpr char fromPrefix[] = "From ";
constexpr quint64 fromPrefixBytes = 5;
// The most one input byte can add: a held blank as =20, an escape, a
// released "From " prefix, and a soft break before each.
constexpr quint64 maxEncodedBytesPerByte = 40;

// decode_2bytehex returns a plain byte and cannot report a bad digit, so both characters must pass
// here first.
bool isHex(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Bytes the encoder writes as they are.
constexpr std::array<bool, 256> makeLiteral()
{
    // Blank, CR and LF stay false because encode has branches for them; the other false bytes are
    // escaped, so a tab becomes =09.
    std::array<bool, 256> t{};
    for (int c = 0x21; c <= 0x7e; ++c)
        t[c] = c != '=';
    return t;
}
constexpr auto literal = makeLiteral();
} // namespace

// One column is kept for the "=" of a soft break: a lineLength of 76 leaves 75 characters.
ZQPEncoder::ZQPEncoder(quint64 lineLength)
    : _lineLength(lineLength ? lineLength - 1 : std::numeric_limits<quint64>::max())
{}

char *ZQPEncoder::put(char *o, const char *chars, quint64 n)
{
    // The n characters stay together: with 74 of 75 columns used, an escape would need 77, so the
    // soft break goes first and the escape opens the next line with _count 3.
    if (_count + n > _lineLength) {
        std::memcpy(o, "=\r\n", 3);
        o += 3;
        _count = n;
    } else {
        _count += n;
    }
    std::memcpy(o, chars, size_t(n));
    return o + n;
}

char *ZQPEncoder::escape(char *o, unsigned char b)
{
    char e[3] = {'=', 0, 0};
    encode_2bytehex(e + 1, b);
    return put(o, e, 3);
}

void ZQPEncoder::encode(const char *src, quint64 len, QByteArray &out)
{
    const qsizetype start = out.size();
    out.resize(start + qsizetype(len * maxEncodedBytesPerByte + 32));
    // Taken after the resize, which may move the bytes.
    char *const base = out.data();
    char *o = base + start;
    const auto *p = reinterpret_cast<const unsigned char *>(src);
    for (quint64 i = 0; i < len; ++i) {
        const unsigned char b = p[i];
        // A held blank is settled before b itself: "a", two blanks and CR give "a", one plain
        // blank and =20.
        if (_gotSpace) {
            _gotSpace = false;
            o = (b == '\r' || b == '\n') ? put(o, "=20", 3) : put(o, " ", 1);
        } else if (_count == 0) {
            // _count is 0 only where a hard line begins, since a soft break sets it to n. Nothing
            // is put while the prefix matches, so _count stays 0 and _escapeCount tells how much
            // of "From " is owed.
            if (_escapeCount == fromPrefixBytes) {
                _escapeCount = 0;
                if (b == '\r' || b == '\n') {
                    // The prefix's blank ends the line and becomes =20, so the line no longer
                    // begins "From " and the F can stay.
                    for (int k = 0; k < 4; ++k)
                        o = put(o, fromPrefix + k, 1);
                    o = put(o, "=20", 3);
                } else {
                    o = put(o, "=46", 3);
                    for (int k = 1; k < 5; ++k)
                        o = put(o, fromPrefix + k, 1);
                }
            } else if (b == uchar(fromPrefix[_escapeCount])) {
                ++_escapeCount;
                // Needed for CR, F, LF: with _gotCR still set, the LF would pass for the second
                // half of a CR LF and be lost.
                _gotCR = false;
                continue;
            } else if (_escapeCount > 0) {
                // The match failed: for "Fry" the held "Fr" goes out here and the y is encoded
                // below.
                for (quint64 k = 0; k < _escapeCount; ++k)
                    o = put(o, fromPrefix + k, 1);
                _escapeCount = 0;
            }
        }
        if (literal[b]) {
            o = put(o, reinterpret_cast<const char *>(p + i), 1);
            _gotCR = false;
        } else if (b == '\n') {
            if (_gotCR) {
                _gotCR = false;
            } else {
                std::memcpy(o, "\r\n", 2);
                o += 2;
                _count = 0;
            }
        } else if (b == '\r') {
            // The whole line end is written at once; an LF that comes next, even in a later encode
            // call, is swallowed above.
            _gotCR = true;
            std::memcpy(o, "\r\n", 2);
            o += 2;
            _count = 0;
        } else if (b == ' ') {
            _gotSpace = true;
            _gotCR = false;
        } else {
            o = escape(o, b);
            _gotCR = false;
        }
    }
    out.truncate(o - base);
}

void ZQPEncoder::finish(QByteArray &out)
{
    // The worst case is 22 bytes: four characters and =20, each after a soft break.
    char buf[32];
    char *o = buf;
    if (_gotSpace) {
        o = put(o, "=20", 3);
    } else if (_count == 0 && _escapeCount > 0) {
        if (_escapeCount == fromPrefixBytes) {
            for (int k = 0; k < 4; ++k)
                o = put(o, fromPrefix + k, 1);
            o = put(o, "=20", 3);
        } else {
            for (quint64 k = 0; k < _escapeCount; ++k)
                o = put(o, fromPrefix + k, 1);
        }
    }
    _gotSpace = false;
    _gotCR = false;
    _escapeCount = 0;
    out.append(buf, o - buf);
}

// Reprocessing (the bytes of a malformed escape, the byte after a run of
// blanks) goes at most three calls deep: each re-entry starts in Text state.
char *ZQPDecoder::step(char *o, unsigned char b)
{
    switch (_state) {
    case State::Text:
        if (b == ' ') {
            _numberOfSpaces = 1;
            _state = State::Spaces;
        } else if (b == '=') {
            _state = State::Equals;
        } else {
            *o++ = char(b);
        }
        return o;
    case State::Spaces:
        if (b == ' ') {
            ++_numberOfSpaces;
            return o;
        }
        if (b != '\r' && b != '\n') {
            std::memset(o, ' ', size_t(_numberOfSpaces));
            o += _numberOfSpaces;
        }
        _numberOfSpaces = 0;
        _state = State::Text;
        return step(o, b);
    case State::Equals:
        if (b == '\n') {
            _state = State::Text;
        } else {
            _digit = b;
            _state = State::EqualsDigit;
        }
        return o;
    case State::EqualsDigit:
        _state = State::Text;
        // CR after "=" already makes the soft break. An LF completes it; another byte belongs to
        // the next line and is read anew.
        if (_digit == '\r')
            return b == '\n' ? o : step(o, b);
        if (isHex(_digit) && isHex(b)) {
            const char hex[2] = {char(_digit), char(b)};
            *o++ = char(decode_2bytehex(hex));
            return o;
        }
        *o++ = '=';
        // In "==41" the first "=" is written, the second opens a new escape with the 4, and the 1
        // completes it: "=A".
        o = step(o, _digit);
        return step(o, b);
    }
    return o;
}

void ZQPDecoder::decode(const char *src, quint64 len, QByteArray &out)
{
    const qsizetype start = out.size();
    // Blanks held since earlier calls may all be released in this one, so they count towards the
    // room.
    out.resize(start + qsizetype(len + _numberOfSpaces + 4));
    char *const base = out.data();
    char *o = base + start;
    const auto *p = reinterpret_cast<const unsigned char *>(src);
    const auto *end = p + len;
    while (p < end) {
        if (_state == State::Text) {
            // The common case inline: ordinary bytes, a single blank inside
            // a line, and a whole escape; the state machine takes the rest.
            while (p < end) {
                const unsigned char c = *p;
                if (c != ' ' && c != '=') {
                    *o++ = char(c);
                    ++p;
                } else if (c == ' ' && end - p >= 2 && p[1] != ' ' && p[1] != '\r' &&
                           p[1] != '\n') {
                    *o++ = ' ';
                    ++p;
                } else if (c == '=' && end - p >= 3 && isHex(p[1]) && isHex(p[2])) {
                    *o++ = char(decode_2bytehex(reinterpret_cast<const char *>(p + 1)));
                    p += 3;
                } else {
                    // Also reached when the piece ends too soon to decide, as with "=4" at its
                    // end; step keeps the state for the next call.
                    break;
                }
            }
            if (p == end)
                break;
        }
        o = step(o, *p++);
    }
    out.truncate(o - base);
}

bool ZQPDecoder::finish(QByteArray &out)
{
    bool clean = true;
    char buf[4];
    char *o = buf;
    if (_state == State::Equals) {
        *o++ = '=';
        clean = false;
    } else if (_state == State::EqualsDigit) {
        clean = false;
        if (_digit != '\r') {
            *o++ = '=';
            _state = State::Text;
            // The held byte may be "=", which leaves Equals and owes a second "="; a blank leaves
            // Spaces and is dropped below.
            o = step(o, _digit);
            if (_state == State::Equals)
                *o++ = '=';
        }
    }
    _state = State::Text;
    _numberOfSpaces = 0;
    out.append(buf, o - buf);
    return clean;
}
