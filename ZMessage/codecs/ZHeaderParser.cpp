/*
 * Cuts a header value into tokens with one byte cursor, m_currentLoc. next() and peek() each load
 * their own saved position into it, call nextToken() and store where it stopped; next() also
 * resets the peek position. nextToken() skips blanks and then decides by the first byte: comment,
 * ISO-2022-JP segment, quoted string, encoded word, atom, and last a byte standing alone. The
 * scanning helpers move the same cursor, so even a peek changes the parser's state.
 */
#include "ZMessage/codecs/ZHeaderParser.h"

#include <cstring>

#include "Platform/core/ZLog.h"
#include "Platform/core/ZRange.h"
#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZToken, ZObject, 0) {}

Z_DEFINE_CLASS(ZHeaderParser, ZObject, 0) {}

ZToken::ZToken() : m_type(End) {}

ZToken::ZToken(Kind type, const QByteArray &value) : m_type(type), m_value(value) {}

std::shared_ptr<ZToken> ZToken::tokenWithType(Kind type, const QByteArray &value)
{
    return std::make_shared<ZToken>(type, value);
}

std::shared_ptr<ZToken> ZToken::endToken()
{
    static const std::shared_ptr<ZToken> end = std::make_shared<ZToken>();
    return end;
}

QString ZToken::description() const
{
    // The number is filled in first, so a percent sign in the value is never taken for a place
    // marker.
    return QStringLiteral("<ZToken %1 \"%2\">")
        .arg(qint64(m_type))
        .arg(QString::fromLatin1(m_value));
}

namespace {

constexpr unsigned char kEsc = 0x1B;

bool isBlankInHeaderParser(unsigned char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

} // namespace

ZHeaderParser::ZHeaderParser() : m_delimiters(RFC2822Specials()) {}

ZHeaderParser::ZHeaderParser(const QByteArray &data, Delimiters delimiterType, bool skipsComment)
    : m_data(data),
      m_delimiters(delimiterType == Delimiters::RFC2822 ? RFC2822Specials() : mimeTSpecials()),
      m_skipsComment(skipsComment)
{
}

// Both sets are string literals, so m_delimiters can point at them without owning anything.
const char *ZHeaderParser::RFC2822Specials() { return "()<>[]:;@\\,.\""; }

const char *ZHeaderParser::mimeTSpecials() { return "()<>@,;:\\\"/[]?="; }

bool ZHeaderParser::isSpecial(unsigned char c) const
{
    // strchr also finds the terminator, so without the zero test a NUL byte would count as a
    // special.
    return c != 0 && std::strchr(m_delimiters, c) != nullptr;
}

std::shared_ptr<ZToken> ZHeaderParser::next()
{
    m_currentLoc = m_nextLoc;
    std::shared_ptr<ZToken> token = nextToken();
    // Setting m_peekLoc here drops any earlier look-ahead. For "a;b", two peeks give "a" and ";",
    // next() then gives "a", and the following peek gives ";" again.
    m_nextLoc = m_peekLoc = m_currentLoc;
    return token;
}

std::shared_ptr<ZToken> ZHeaderParser::peek()
{
    m_currentLoc = m_peekLoc;
    std::shared_ptr<ZToken> token = nextToken();
    m_peekLoc = m_currentLoc;
    return token;
}

QByteArray ZHeaderParser::remainder() const
{
    // This uses m_nextLoc and not m_currentLoc, which a peek may have left further on.
    if (m_nextLoc >= m_data.size())
        return QByteArray();
    return m_data.mid(m_nextLoc);
}

qint64 ZHeaderParser::skipWhitespaceAndNewline()
{
    const qint64 length = m_data.size();
    const char *bytes = m_data.constData();
    while (m_currentLoc < length && isBlankInHeaderParser(static_cast<unsigned char>(bytes[m_currentLoc])))
        ++m_currentLoc;
    if (m_currentLoc >= length) {
        // The cursor is left at the end although ZNotFound is returned, because next() and peek()
        // save the cursor and not this result.
        m_currentLoc = length;
        return ZNotFound;
    }
    return m_currentLoc;
}

qint64 ZHeaderParser::skipISO2022JPMultiByteCharacters()
{
    const qint64 length = m_data.size();
    if (length == 0) {
        m_currentLoc = ZNotFound;
        return m_currentLoc;
    }
    if (m_currentLoc >= length || length - m_currentLoc < 3)
        return m_currentLoc;
    const char *at = m_data.constData() + m_currentLoc;
    if (!(at[0] == kEsc && at[1] == '$' && (at[2] == '@' || at[2] == 'B')))
        return m_currentLoc;
    const char *end = m_data.constData() + length;
    // Bytes inside a segment can equal a quote, a parenthesis or another special, so they are
    // jumped over and not examined. Only the first ESC after the opening is tried as the close.
    // With ESC $ B, one two-byte character and ESC ( B, the cursor moves 3 + 2 + 3 = 8 bytes.
    const char *close = static_cast<const char *>(std::memchr(at + 3, kEsc, size_t(end - at - 3)));
    if (close && end - close >= 3 && close[1] == '(' && (close[2] == 'J' || close[2] == 'B'))
        m_currentLoc = (close + 3) - m_data.constData();
    else
        m_currentLoc = length; // an unclosed segment takes the rest of the value
    return m_currentLoc;
}

// The end of an atom whose first byte (an atom byte or a segment already
// skipped) ends at from.
qint64 ZHeaderParser::atomEnd(qint64 from)
{
    const qint64 length = m_data.size();
    m_currentLoc = from;
    while (m_currentLoc < length) {
        const unsigned char c = static_cast<unsigned char>(m_data.at(m_currentLoc));
        if (c == kEsc) {
            const qint64 before = m_currentLoc;
            // An unchanged position means no segment starts here; the ESC ends the atom and
            // becomes a token of its own on the next call.
            if (skipISO2022JPMultiByteCharacters() == before)
                break;
            continue;
        }
        if (c < 0x21 || c > 0x7E || isSpecial(c))
            break;
        ++m_currentLoc;
    }
    return m_currentLoc;
}

std::shared_ptr<ZToken> ZHeaderParser::nextToken()
{
    const qint64 length = m_data.size();
    if (length == 0 || m_currentLoc >= length)
        return ZToken::endToken();
    const char *bytes = m_data.constData();
    // A second round happens only after a skipped comment; the other paths return.
    for (;;) {
        if (skipWhitespaceAndNewline() == ZNotFound)
            return ZToken::endToken();
        const qint64 start = m_currentLoc;
        const unsigned char c = static_cast<unsigned char>(bytes[start]);

        if (c == '(') {
            // Depth lets comments nest: "(a (b) c)" goes 1, 2, 1, 0 and ends with the cursor at 9,
            // so the value is the 9 - 0 - 2 = 7 bytes "a (b) c".
            int depth = 1;
            m_currentLoc = start + 1;
            while (m_currentLoc < length) {
                const unsigned char b = static_cast<unsigned char>(bytes[m_currentLoc]);
                if (b == kEsc) {
                    const qint64 before = m_currentLoc;
                    // An ESC that opens no segment must be stepped over here, or the loop would
                    // stay on it forever.
                    if (skipISO2022JPMultiByteCharacters() == before)
                        ++m_currentLoc;
                    continue;
                }
                ++m_currentLoc;
                if (b == '(') {
                    ++depth;
                } else if (b == ')') {
                    if (--depth == 0)
                        break;
                } else if (b == '\\' && m_currentLoc < length) {
                    // The escaped byte is passed over, so a backslash before a parenthesis keeps
                    // it from changing the depth.
                    ++m_currentLoc;
                }
            }
            if (depth == 0) {
                if (m_skipsComment)
                    continue;
                return ZToken::tokenWithType(ZToken::Comment,
                                             m_data.mid(start + 1, m_currentLoc - start - 2));
            }
            ZLog("Illegal comment found");
            m_currentLoc = length;
            if (m_skipsComment)
                return ZToken::endToken();
            return ZToken::tokenWithType(ZToken::Comment, m_data.mid(start + 1));
        }

        if (c == kEsc) {
            // ESC lies below 0x21 and would fail the atom test further down, so a segment that
            // begins an atom is handled here. atomEnd then carries on after it, taking in the atom
            // bytes and segments that follow directly.
            if (skipISO2022JPMultiByteCharacters() != start)
                return ZToken::tokenWithType(ZToken::Atom,
                                             m_data.mid(start, atomEnd(m_currentLoc) - start));
            m_currentLoc = start + 1;
            return ZToken::tokenWithType(ZToken::special(c), m_data.mid(start, 1));
        }

        if (c == '"') {
            m_currentLoc = start + 1;
            while (m_currentLoc < length) {
                const unsigned char b = static_cast<unsigned char>(bytes[m_currentLoc]);
                if (b == kEsc) {
                    const qint64 before = m_currentLoc;
                    if (skipISO2022JPMultiByteCharacters() == before)
                        ++m_currentLoc;
                    continue;
                }
                if (b == '"') {
                    ++m_currentLoc;
                    return ZToken::tokenWithType(ZToken::QuotedString,
                                                 m_data.mid(start + 1, m_currentLoc - start - 2));
                }
                // A backslash takes the next byte with it, so an escaped quote does not end the
                // string. As the last byte it moves the cursor by one, which keeps it within the
                // data.
                m_currentLoc += (b == '\\' && m_currentLoc + 1 < length) ? 2 : 1;
            }
            ZLog("Illegal quoted-string found");
            m_currentLoc = length;
            return ZToken::tokenWithType(ZToken::QuotedString, m_data.mid(start + 1));
        }

        // This must come before the atom test: "=" and "?" are MIME specials, and an encoded word
        // would fall apart into single bytes there.
        if (c == '=' && start + 1 < length && bytes[start + 1] == '?') {
            // "=?" charset "?" letter "?" text "?=": the closing "?=" must begin
            // after the third "?", so a Q text that starts with "=XX" is kept.
            const qint64 second = m_data.indexOf('?', start + 2);
            const qint64 third = second < 0 ? -1 : m_data.indexOf('?', second + 1);
            // In "=?x?Q?=41?=" the third "?" is at 5; searching from 6 finds the close at 9 and
            // the cursor goes to 11. A search from 5 would stop at the "?=" formed by the
            // delimiter and the text.
            const qint64 close = third < 0 ? -1 : m_data.indexOf("?=", third + 1);
            if (close >= 0) {
                m_currentLoc = close + 2;
                return ZToken::tokenWithType(ZToken::Atom, m_data.mid(start, m_currentLoc - start));
            }
        }

        if (c >= 0x21 && c <= 0x7E && !isSpecial(c))
            return ZToken::tokenWithType(ZToken::Atom, m_data.mid(start, atomEnd(start + 1) - start));

        // Here, as in the other branches that give a token, the cursor moves at least one byte, so
        // a loop reading until End finishes.
        m_currentLoc = start + 1;
        return ZToken::tokenWithType(ZToken::special(c), m_data.mid(start, 1));
    }
}
