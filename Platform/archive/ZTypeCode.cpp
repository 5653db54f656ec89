/*
 * Turns a type string into a list of ZTypeCode trees and compares such trees. parse() runs a
 * ZTypeParser along the string: parseOne consumes one code and hands brackets to parseArray or
 * parseStruct, which call parseOne again one level deeper. A syntax error unwinds as a Failure to
 * parse(), which returns an empty list and the error text. minBytes is added up on the way out, so
 * a reader can bound a value before reading it.
 */
#include "Platform/archive/ZTypeCode.h"

#include "Platform/archive/ZTypedStream.h"
#include "Platform/core/ZFormat.h"

#include <cstring>

namespace {
constexpr char scalarCodes[] = "cCsSiIlLqQfdB*%:#@+";
// Large enough for any real archive, small enough that sums cannot overflow.
constexpr qint64 minBytesCap = qint64(1) << 48;

class ZTypeParser {
public:
    // Unwinds to parse(), which turns it into the error text.
    struct Failure {
        const char *what;
    };

    explicit ZTypeParser(QByteArrayView types) : m_types(types) {}

    QList<ZTypeCode> parseAll()
    {
        if (m_types.isEmpty()) fail("empty type string");
        QList<ZTypeCode> codes;
        while (m_pos < m_types.size())
            codes.append(parseOne(0));
        return codes;
    }

private:
    [[noreturn]] void fail(const char *what) { throw Failure{what}; }

    ZTypeCode parseOne(int depth)
    {
        if (depth > ZTypeCode::maxNesting) fail("nesting too deep");
        if (m_pos >= m_types.size()) fail("unexpected end");
        const char c = m_types[m_pos++];
        ZTypeCode t;
        t.code = c;
        // The test for 0 is needed because strchr also finds the terminating null: a zero byte in
        // the type string would otherwise pass as a scalar code.
        if (c != 0 && std::strchr(scalarCodes, c)) {
            t.minBytes = 1;
            return t;
        }
        if (c == '[') return parseArray(t, depth);
        if (c == '{') return parseStruct(t, depth);
        fail("unsupported type code");
    }

    ZTypeCode parseArray(ZTypeCode &t, int depth)
    {
        const qsizetype digits = m_pos;
        qint64 count = 0;
        while (m_pos < m_types.size() && m_types[m_pos] >= '0' && m_types[m_pos] <= '9') {
            // The limit is checked after each digit, so a long run of digits stops before count
            // can overflow.
            count = count * 10 + (m_types[m_pos++] - '0');
            if (count > ZTypeCode::maxArrayCount) fail("array count too large");
        }
        if (m_pos == digits) fail("array without count");
        t.count = count;
        t.members.append(parseOne(depth + 1));
        expect(']');
        const qint64 element = t.members.first().minBytes;
        if (count > 0 && element == 0) fail("array of empty values");
        // Dividing first keeps the product from overflowing. "[4[3i]]" gives 3 for the inner array
        // and 12 for the outer; a larger product than minBytesCap is held at the cap.
        t.minBytes = element > 0 && count > minBytesCap / element ? minBytesCap : count * element;
        return t;
    }

    ZTypeCode parseStruct(ZTypeCode &t, int depth)
    {
        // The name runs to a '=' that comes before any nested opener.
        qsizetype end = m_pos;
        // "{p=dd}" stops at '=' and takes the name p. "{{p=d}i}" stops at the inner '{', so the
        // outer struct stays unnamed and its fields are parsed from the start.
        while (end < m_types.size() && !std::strchr("={[(}", m_types[end]))
            ++end;
        if (end < m_types.size() && m_types[end] == '=') {
            t.name = m_types.sliced(m_pos, end - m_pos).toByteArray();
            m_pos = end + 1;
        }
        while (m_pos < m_types.size() && m_types[m_pos] != '}') {
            t.members.append(parseOne(depth + 1));
            t.minBytes = std::min(minBytesCap, t.minBytes + t.members.last().minBytes);
        }
        expect('}');
        if (t.members.isEmpty()) fail("struct without fields");
        return t;
    }

    void expect(char closer)
    {
        if (m_pos >= m_types.size() || m_types[m_pos] != closer) fail("unbalanced brackets");
        ++m_pos;
    }

    QByteArrayView m_types;
    qsizetype m_pos = 0;
};
} // namespace

QList<ZTypeCode> ZTypeCode::parse(QByteArrayView types, QString *error)
{
    try {
        return ZTypeParser(types).parseAll();
    } catch (const ZTypeParser::Failure &f) {
        *error = zFormat("%s in type string \"%@\"", f.what, ztypedstream::printable(types));
        return {};
    }
}

bool ZTypeCode::accepts(const ZTypeCode &actual) const
{
    if (code != actual.code || count != actual.count || members.size() != actual.members.size())
        return false;
    if (code == '{' && name != actual.name) {
        auto wildcard = [](const QByteArray &n) { return n.isEmpty() || n == "?"; };
        if (!wildcard(name) && !wildcard(actual.name)) return false;
    }
    for (qsizetype i = 0; i < members.size(); ++i)
        if (!members[i].accepts(actual.members[i])) return false;
    return true;
}
