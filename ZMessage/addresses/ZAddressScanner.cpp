/*
 * Answers where a structure in address text ends, by one of two routes with equal results. At
 * first each query walks the text directly and charges the walked units to a budget. When the
 * budget drops below zero the tables are built, and from then on queries are lookups. Both routes
 * must follow the same rules, so a change to a direct scan needs the matching change in the
 * tables. The domain search at the end uses the scanner to step over white space and comments.
 */
#include "ZMessage/addresses/ZAddressScanner.h"

#include <limits>
#include <vector>

namespace {

// Units the direct scans may walk, per unit of text, before the tables are
// built; ordinary addresses never get near it.
constexpr qsizetype scanUnitsPerTextUnit = 4;
// A text of 100 units may have 4 * 100 + 256 = 656 units walked before the tables are built.
constexpr qsizetype scanUnitsSlack = 256;
// The tables index with 32-bit integers.
constexpr qsizetype maxTableText = std::numeric_limits<qint32>::max() - 1;

} // namespace

// Every scan that a backslash can step inside (quoted strings, comments,
// domain literals) begins right after a character that is not a backslash,
// so all of them walk one chain of positions: the chain from the start of
// the text, on which a backslash hides the unit after it. The tables are
// built on that chain, from the end backwards; each entry answers for a scan
// that continues at that position.
struct ZAddressScanner::Tables {
    std::vector<qint32> nextQuote;   // first '"' on the chain at or after x
    std::vector<qint32> nextBracket; // first '[' or ']' on the chain at or after x
    std::vector<qint32> nextLower;   // first y > x whose comment depth is below x's
    std::vector<qint32> angleEnd;    // end of an angle address walk continuing at x
    std::vector<qint32> groupEnd;    // end of a group walk continuing at x

    explicit Tables(QStringView t)
    {
        const qsizetype n = t.size();
        // One entry more than the text has units, so that a lookup just after the last unit stays
        // in range and finds -1.
        std::vector<char> onChain(size_t(n) + 1, 1);
        std::vector<qint32> depth(size_t(n) + 1, 0); // comment depth before x
        for (qsizetype x = 0; x < n; ++x) {
            qint32 step = 0;
            if (onChain[size_t(x)]) {
                const char16_t c = t[x].unicode();
                // A backslash that is itself hidden hides nothing: in \\" the first hides the
                // second, and the quote remains on the chain.
                if (c == u'\\')
                    onChain[size_t(x) + 1] = 0;
                else if (c == u'(')
                    step = 1;
                else if (c == u')')
                    step = -1;
            }
            // The depth may go below 0 at an unmatched ")"; that does no harm, as depths are only
            // compared with each other.
            depth[size_t(x) + 1] = depth[size_t(x)] + step;
        }

        nextQuote.assign(size_t(n) + 1, -1);
        nextBracket.assign(size_t(n) + 1, -1);
        nextLower.assign(size_t(n) + 1, -1);
        std::vector<qint32> lowerStack;
        for (qsizetype x = n; x >= 0; --x) {
            if (x < n) {
                const char16_t c = t[x].unicode();
                const bool on = onChain[size_t(x)];
                nextQuote[size_t(x)] = on && c == u'"' ? qint32(x) : nextQuote[size_t(x) + 1];
                nextBracket[size_t(x)] =
                    on && (c == u'[' || c == u']') ? qint32(x) : nextBracket[size_t(x) + 1];
            }
            // Positions that are not shallower than x can't answer for x or for anything before
            // it, so they are dropped for good, and the top left over is the nearest shallower
            // one. Each position is pushed once and popped at most once, which keeps this linear.
            // For "(a)" the depths are 0, 1, 1, 0, and the entry at 1 is 3, just past the ")".
            while (!lowerStack.empty() && depth[size_t(lowerStack.back())] >= depth[size_t(x)])
                lowerStack.pop_back();
            nextLower[size_t(x)] = lowerStack.empty() ? -1 : lowerStack.back();
            lowerStack.push_back(qint32(x));
        }

        angleEnd.assign(size_t(n) + 1, -1);
        groupEnd.assign(size_t(n) + 1, -1);
        // Runs backwards because each entry is taken from entries further on, which are final by
        // then.
        for (qsizetype x = n - 1; x >= 0; --x) {
            const char16_t c = t[x].unicode();
            qint32 angle, group;
            if (c == u'"') {
                const qint32 q = quoted(x);
                // An unterminated quote makes the angle address invalid, while a group walk reads
                // it as plain text and goes on one unit later.
                angle = q < 0 ? -1 : angleEnd[size_t(q)];
                group = groupEnd[size_t(q < 0 ? x + 1 : q)];
            } else if (c == u'<') {
                angle = -1;
                // The entry after the "<" is the end of the angle address that starts here; the
                // group walk jumps there, or one unit on if there is none.
                const qint32 e = angleEnd[size_t(x) + 1];
                group = groupEnd[size_t(e < 0 ? x + 1 : e)];
            } else if (c == u'(' || c == u'[') {
                // Comments and domain literals have no meaning inside an angle address, so that
                // walk passes their first character like any other.
                angle = angleEnd[size_t(x) + 1];
                const qint32 e = c == u'(' ? comment(x) : domainLiteral(t, x);
                group = groupEnd[size_t(e < 0 ? x + 1 : e)];
            } else {
                angle = c == u'>' ? qint32(x + 1) : angleEnd[size_t(x) + 1];
                group = c == u':' ? -1 : c == u';' ? qint32(x + 1) : groupEnd[size_t(x) + 1];
            }
            angleEnd[size_t(x)] = angle;
            groupEnd[size_t(x)] = group;
        }
    }

    qint32 quoted(qsizetype at) const
    {
        const qint32 q = nextQuote[size_t(at) + 1];
        return q < 0 ? -1 : q + 1;
    }
    // Compares with the depth just inside the "(", so nested comments, which only go deeper, are
    // passed over.
    qint32 comment(qsizetype at) const { return nextLower[size_t(at) + 1]; }
    qint32 domainLiteral(QStringView t, qsizetype at) const
    {
        const qint32 b = nextBracket[size_t(at) + 1];
        // Whichever bracket comes first decides: a second "[" makes the literal invalid.
        return b >= 0 && t[b] == u']' ? b + 1 : -1;
    }
};

ZAddressScanner::ZAddressScanner(QStringView text)
    : m_text(text), m_budget(scanUnitsPerTextUnit * text.size() + scanUnitsSlack)
{
}

ZAddressScanner::~ZAddressScanner() = default;

void ZAddressScanner::useTables()
{
    // A text too long for 32-bit entries stays with the direct scans however far the budget is
    // overdrawn.
    if (!m_tables && size() <= maxTableText)
        m_tables = std::make_unique<Tables>(m_text);
}

void ZAddressScanner::spend(qsizetype units)
{
    // Tables built here serve the next query; the scan that called has already found its own end.
    m_budget -= units;
    if (m_budget < 0)
        useTables();
}

qsizetype ZAddressScanner::quotedStringEnd(qsizetype from)
{
    return m_tables ? m_tables->quoted(from) : scanEscaped(from, 0, u'"', 0);
}

qsizetype ZAddressScanner::commentEnd(qsizetype from)
{
    return m_tables ? m_tables->comment(from) : scanEscaped(from, u'(', u')', 0);
}

qsizetype ZAddressScanner::angleAddrEnd(qsizetype from)
{
    // The tables describe a walk that continues at a position, hence the step past the opening
    // character.
    return m_tables ? m_tables->angleEnd[size_t(from) + 1] : scanAngle(from);
}

qsizetype ZAddressScanner::domainLiteralEnd(qsizetype from)
{
    return m_tables ? m_tables->domainLiteral(m_text, from) : scanEscaped(from, 0, u']', u'[');
}

qsizetype ZAddressScanner::groupEnd(qsizetype colon)
{
    return m_tables ? m_tables->groupEnd[size_t(colon) + 1] : scanGroup(colon);
}

qsizetype ZAddressScanner::structureEnd(qsizetype from)
{
    switch (at(from)) {
    case u'"': return quotedStringEnd(from);
    case u'(': return commentEnd(from);
    case u'<': return angleAddrEnd(from);
    case u'[': return domainLiteralEnd(from);
    default: return -1;
    }
}

qsizetype ZAddressScanner::scanEscaped(qsizetype from, char16_t open, char16_t close, char16_t refuse)
{
    const qsizetype n = size();
    qsizetype x = from + 1;
    // The opening character counts as depth 1. In "(a(b)c)" the depth goes to 2 at index 2, to 1
    // at 4 and to 0 at 6, so the end is 7. With no nesting character the first close ends the
    // scan.
    qsizetype depth = 1, end = -1;
    while (x < n) {
        const char16_t c = at(x);
        if (c == u'\\') {
            // May step one past the end when the text stops at a backslash; the loop condition
            // then ends the scan as unterminated.
            x += 2;
            continue;
        }
        if (c == close && --depth == 0) {
            end = x + 1;
            break;
        }
        if (refuse && c == refuse)
            break;
        if (open && c == open)
            ++depth;
        ++x;
    }
    spend(x - from);
    return end;
}

qsizetype ZAddressScanner::scanAngle(qsizetype from)
{
    const qsizetype n = size();
    qsizetype x = from + 1;
    qsizetype end = -1;
    while (x < n) {
        const char16_t c = at(x);
        if (c == u'"') {
            const qsizetype q = quotedStringEnd(x);
            if (q < 0)
                break;
            x = q;
        } else if (c == u'<') {
            // A backslash has no effect outside quotes here, so the first "<" or ">" there
            // decides, just as in the tables.
            break;
        } else if (c == u'>') {
            end = x + 1;
            break;
        } else {
            ++x;
        }
    }
    spend(x - from);
    return end;
}

qsizetype ZAddressScanner::scanGroup(qsizetype colon)
{
    const qsizetype n = size();
    qsizetype x = colon + 1;
    qsizetype end = -1;
    while (x < n) {
        const char16_t c = at(x);
        if (c == u'"' || c == u'(' || c == u'<' || c == u'[') {
            const qsizetype e = structureEnd(x);
            // In :"a;b"; the quoted string ends at 6, so the ";" inside it is not seen and the
            // group ends at 7. An unterminated structure costs one unit and is read as plain text.
            x = e < 0 ? x + 1 : e;
        } else if (c == u':') {
            break;
        } else if (c == u';') {
            end = x + 1;
            break;
        } else {
            ++x;
        }
    }
    // Structures skipped on the way are charged here as well as by their own scans.
    spend(x - colon);
    return end;
}

qsizetype ZAddressScanner::skipFWS(qsizetype from) const
{
    const qsizetype n = size();
    qsizetype x = from;
    for (;;) {
        while (x < n && (at(x) == u' ' || at(x) == u'\t'))
            ++x;
        if (x + 2 < n && at(x) == u'\r' && at(x + 1) == u'\n' &&
            (at(x + 2) == u' ' || at(x + 2) == u'\t')) {
            // Steps onto the blank after the line break, which the next round consumes. A CR LF
            // without a blank after it is not folding and stops the skip.
            x += 2;
            continue;
        }
        return x;
    }
}

qsizetype ZAddressScanner::skipCFWS(qsizetype from)
{
    qsizetype x = skipFWS(from);
    while (x < size() && at(x) == u'(') {
        const qsizetype e = commentEnd(x);
        // Stops on the "(" of an unterminated comment, so the caller sees it as the next
        // character.
        if (e < 0)
            break;
        x = skipFWS(e);
    }
    return x;
}

void ZAddressScanner::trim(qsizetype &from, qsizetype &to) const
{
    while (from < to && isFWS(at(from)))
        ++from;
    while (to > from && isFWS(at(to - 1)))
        --to;
}

ZRange zDomainRangeThatNeedsMapping(QStringView addrSpec, bool needsEncoding)
{
    const qsizetype atSign = addrSpec.indexOf(u'@');
    if (atSign < 0)
        return ZRange::notFound();
    ZAddressScanner scanner(addrSpec);
    const qsizetype n = addrSpec.size();
    qsizetype x = scanner.skipCFWS(atSign + 1);
    if (x < n && addrSpec[x] == u'[')
        return ZRange::notFound();
    const qsizetype start = x;
    bool noted = false;
    for (; x < n; ++x) {
        const char16_t c = addrSpec[x].unicode();
        if (ZAddressScanner::isFWS(c) || c == u'(')
            break;
        if (needsEncoding) {
            noted = noted || c > 0x7F;
        } else if (!noted && (c == u'x' || c == u'X') && x + 3 < n) {
            // The x + 3 < n test above keeps this look-ahead inside the text.
            const char16_t second = addrSpec[x + 1].unicode();
            noted = (second == u'n' || second == u'N') && addrSpec[x + 2] == u'-' &&
                    addrSpec[x + 3] == u'-';
        }
    }
    const qsizetype end = x;
    if (!noted || (end < n && scanner.skipCFWS(end) != n))
        return ZRange::notFound();
    return ZRange(start, end - start);
}
