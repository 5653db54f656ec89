#include "ZAppKit/text/ZLinkDetection.h"

#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "Platform/text/ZCharacterSet.h"
#include "ZBasic/text/ZURLExtensions.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace {

// Everything from U+0080 up is a stop, surrogates included, so the callers can test single UTF-16
// units.
ZCharacterSet stopSetWith(const char *ascii)
{
    return ZCharacterSet::characterSetWithRange(ZRange(0x80, 0x110000 - 0x80))
        .unitedWithCharacterSet(ZCharacterSet::controlCharacterSet())
        .unitedWithCharacterSet(ZCharacterSet::characterSetWithCharactersInString(QString::fromLatin1(ascii)));
}

ZCharacterSet setOf(std::initializer_list<char16_t> units)
{
    QString text;
    for (char16_t unit : units)
        text.append(QChar(unit));
    return ZCharacterSet::characterSetWithCharactersInString(text);
}

// The document's links as runs of one anchor target each, so that "is this
// already a link" needs no walk over the document's formats. The runs are
// kept in sorted layers: the links the document had, then each pass's own,
// which a pass finds in text order and so only appends. A pass adds its
// links between those of earlier passes; inserting them into one sorted
// list moved the runs after them each time, quadratic in a text full of
// addresses. A look-up asks each layer (a handful) by binary search.
class ZLinkRuns {
public:
    // A format change inside a link splits it into fragments, so neighbours with one target are
    // joined: 10 to 14 and 14 to 20 give one run 10 to 20. The first layer is made even without
    // links, as add reads the last layer.
    explicit ZLinkRuns(const QTextDocument *document)
    {
        std::vector<Run> &runs = m_layers.emplace_back();
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                const QString href = fragment.charFormat().anchorHref();
                if (href.isEmpty())
                    continue;
                if (!runs.empty() && runs.back().range.maxRange() == fragment.position() &&
                    runs.back().href == href)
                    runs.back().range.length += fragment.length();
                else
                    runs.push_back({ZRange(fragment.position(), fragment.length()), href});
            }
        }
    }

    // The link run holding the position; nullptr when there is none.
    const ZRange *containing(qint64 position) const
    {
        for (const std::vector<Run> &runs : m_layers) {
            const auto it = firstEndingAfter(runs, position);
            if (it != runs.end() && it->range.contains(position))
                return &it->range;
        }
        return nullptr;
    }
    bool anyIn(ZRange range) const
    {
        // Only the first run ending past the range's start needs a test, as later ones start
        // further on. With runs 5 to 10 and 20 to 25, the range 10 to 20 touches neither.
        for (const std::vector<Run> &runs : m_layers) {
            const auto it = firstEndingAfter(runs, range.location);
            if (it != runs.end() && it->range.location < range.maxRange())
                return true;
        }
        return false;
    }
    // Adds a run that overlaps no other; a run before the last one added
    // starts a new layer.
    void add(ZRange range, const QString &href)
    {
        // With 40 to 50 added last, a run at 10 opens a new layer and one at 25 then joins it; the
        // binary search needs the ends in rising order within a layer.
        if (!m_layers.back().empty() && m_layers.back().back().range.maxRange() > range.location)
            m_layers.emplace_back();
        m_layers.back().push_back({range, href});
    }

private:
    struct Run {
        ZRange range;
        QString href;
    };
    static std::vector<Run>::const_iterator firstEndingAfter(const std::vector<Run> &runs, qint64 position)
    {
        return std::upper_bound(runs.begin(), runs.end(), position,
                                [](qint64 p, const Run &run) { return p < run.range.maxRange(); });
    }
    std::vector<std::vector<Run>> m_layers;
};

class ZLinkScanner {
public:
    ZLinkScanner(QTextDocument *document, const QTextCharFormat &style, quint64 maxLinks)
        : m_document(document), m_text(zak::documentText(document)), m_links(document), m_style(style),
          m_remaining(maxLinks)
    {
    }

    void addSchemeLinks(const QStringList &schemes, ZRange range);
    void addMailToLinks(ZRange range);
    void addHostLinks(ZRange range);
    bool exhausted() const { return m_remaining == 0; }

private:
    bool isURLStop(qint64 at) const { return zak::URLStopCharacterSet().characterIsMember(m_text[at].unicode()); }
    bool isAddrStop(qint64 at) const
    {
        return zak::addrspecStopCharacterSet().characterIsMember(m_text[at].unicode());
    }
    // The end of the URL whose scheme starts at start and whose colon is at
    // colon; *terminated tells whether a character ended it.
    qint64 urlEnd(qint64 start, qint64 colon, qint64 end, bool *terminated) const;
    // The end once an unbalanced closing parenthesis and a final period are
    // dropped.
    qint64 trimmedEnd(qint64 colon, qint64 end) const;
    void addLink(QString value, const QString &scheme, ZRange range);

    QTextDocument *m_document;
    const QString m_text;
    ZLinkRuns m_links;
    // Held by reference: the caller's format must outlive the scanner.
    const QTextCharFormat &m_style;
    quint64 m_remaining;
};

// A URL right after an opening bracket runs to the first closing one of that kind, past spaces and
// other stops: in "[x:a b]" it ends at the final bracket. Without a closing bracket before end,
// the first stop character ends it.
qint64 ZLinkScanner::urlEnd(qint64 start, qint64 colon, qint64 end, bool *terminated) const
{
    static const std::pair<const ZCharacterSet *, const ZCharacterSet *> brackets[] = {
        {&zak::leftRoundBracketCharacterSet(), &zak::rightRoundBracketCharacterSet()},
        {&zak::leftCurlyBracketCharacterSet(), &zak::rightCurlyBracketCharacterSet()},
        {&zak::leftSquareBracketCharacterSet(), &zak::rightSquareBracketCharacterSet()},
        {&zak::leftAngleBracketCharacterSet(), &zak::rightAngleBracketCharacterSet()},
    };
    *terminated = true;
    if (start > 0) {
        const char16_t before = m_text[start - 1].unicode();
        for (const auto &[left, right] : brackets) {
            if (!left->characterIsMember(before))
                continue;
            for (qint64 at = colon + 1; at < end; ++at) {
                if (right->characterIsMember(m_text[at].unicode()))
                    return at;
            }
            break;
        }
    }
    for (qint64 at = colon + 1; at < end; ++at) {
        if (isURLStop(at))
            return at;
    }
    *terminated = false;
    return end;
}

// The stop set holds both round brackets, so only a URL ended by its enclosing bracket can end in
// a parenthesis here: "[x:a)]" loses it, "[x:a(b)]" keeps it as the pair balances. The parenthesis
// goes first, so that a period before it goes too.
qint64 ZLinkScanner::trimmedEnd(qint64 colon, qint64 end) const
{
    if (end > colon + 1 && m_text[end - 1] == u')') {
        qint64 balance = 0;
        for (qint64 at = end - 1; at > colon; --at) {
            if (m_text[at] == u')')
                ++balance;
            else if (m_text[at] == u'(')
                --balance;
        }
        if (balance != 0)
            --end;
    }
    if (end > colon + 1 && m_text[end - 1] == u'.')
        --end;
    return end;
}

// Looks for colons and compares each scheme with the text before one, so the text is searched once
// however many schemes there are; the first scheme in the list that fits wins.
void ZLinkScanner::addSchemeLinks(const QStringList &schemes, ZRange range)
{
    const qint64 end = range.maxRange();
    qint64 position = range.location;
    while (position < end && m_remaining > 0) {
        const qint64 colon = m_text.indexOf(u':', position);
        if (colon < 0 || colon >= end)
            break;
        if (const ZRange *link = m_links.containing(colon)) {
            position = link->maxRange();
            continue;
        }
        position = colon + 1;
        for (const QString &scheme : schemes) {
            const qint64 start = colon - scheme.size();
            // The scheme must start within the range and follow a stop character: "xhttp:" gives
            // no http link. Testing start against the range first also keeps the index and the
            // slice from going negative.
            if (scheme.isEmpty() || start < range.location || (start > 0 && !isURLStop(start - 1)) ||
                QStringView(m_text).sliced(start, scheme.size()).compare(scheme, Qt::CaseInsensitive) != 0)
                continue;
            bool terminated = false;
            const qint64 stop = urlEnd(start, colon, end, &terminated);
            const qint64 last = trimmedEnd(colon, stop);
            if (last <= colon + 1)
                continue;
            const ZRange url(start, last - start);
            // The colon is outside every link, but the rest of the URL may still run into one;
            // such a URL is left alone.
            if (!m_links.anyIn(url))
                addLink(m_text.sliced(start, url.length), QString(), url);
            // Goes on from the stop, not the trimmed end: "x:ab. c" stops at 5, links 0 to 4 and
            // searches on from 6.
            position = terminated ? stop + 1 : end;
            break;
        }
    }
}

void ZLinkScanner::addMailToLinks(ZRange range)
{
    const qint64 end = range.maxRange();
    qint64 position = range.location;
    while (position < end && m_remaining > 0) {
        const qint64 at = m_text.indexOf(u'@', position);
        if (at < 0 || at >= end)
            break;
        if (const ZRange *link = m_links.containing(at)) {
            position = link->maxRange();
            continue;
        }
        qint64 start = at;
        // Going back no further than position keeps two addresses from sharing text.
        while (start > position && !isAddrStop(start - 1))
            --start;
        qint64 stop = at + 1;
        while (stop < end && !isAddrStop(stop))
            ++stop;
        if (start == at || stop - (at + 1) < 3) {
            position = at + 1;
            continue;
        }
        const ZRange address(start, stop - start);
        if (!m_links.anyIn(address))
            addLink(m_text.sliced(start, address.length), QStringLiteral("mailto"), address);
        // The stop itself may be an at sign, so it is not skipped; in "a@bcd@efg" the first five
        // characters are linked, and the second sign has nothing left before it.
        position = stop;
    }
}

void ZLinkScanner::addHostLinks(ZRange range)
{
    const qint64 end = range.maxRange();
    qint64 position = range.location;
    while (position < end && m_remaining > 0) {
        const qint64 at = m_text.indexOf(QLatin1String("www."), position, Qt::CaseInsensitive);
        if (at < 0 || at + 4 > end)
            break;
        if (const ZRange *link = m_links.containing(at)) {
            position = link->maxRange();
            continue;
        }
        qint64 stop = at + 4;
        while (stop < end && !isURLStop(stop))
            ++stop;
        // A host starts at the range's start or after a stop character, so "awww.b" is none, and
        // it needs something after the prefix.
        if ((at != range.location && !isURLStop(at - 1)) || stop == at + 4) {
            position = at + 4;
            continue;
        }
        const ZRange host(at, stop - at);
        if (!m_links.anyIn(host))
            addLink(QStringLiteral("http://") + m_text.sliced(at, host.length), QString(), host);
        position = stop;
    }
}

void ZLinkScanner::addLink(QString value, const QString &scheme, ZRange range)
{
    // Counted whether or not a URL can be made: the budget bounds the work.
    --m_remaining;
    // A URL taken from brackets may hold blanks, which are left out of the target.
    value.removeIf([](QChar c) { return c.isSpace(); });
    if (value.isEmpty())
        return;
    // Only the mail pass gives a scheme, and its stop set holds the colon, so there "a@bcd"
    // becomes "mailto:a@bcd".
    if (!scheme.isEmpty()) {
        const qsizetype colon = value.indexOf(u':');
        if (colon < 0)
            value = scheme + u':' + value;
        else
            value = scheme + value.sliced(colon == 0 ? 0 : colon);
    }
    const ZURL url = zb::ZB_URLWithUserTypedString(value);
    if (url.isNull())
        return;
    QTextCursor cursor(m_document);
    cursor.setPosition(int(range.location));
    cursor.setPosition(int(range.maxRange()), QTextCursor::KeepAnchor);
    cursor.mergeCharFormat(m_style);
    QTextCharFormat link;
    link.setAnchor(true);
    link.setAnchorHref(url.string());
    cursor.mergeCharFormat(link);
    // Recorded for the later passes; the callers have checked with anyIn that the range overlaps
    // no run.
    m_links.add(range, url.string());
}

} // namespace

namespace zak {

const ZCharacterSet &URLStopCharacterSet()
{
    static const ZCharacterSet set = stopSetWith("()<>[]{}\"' ");
    return set;
}

const ZCharacterSet &addrspecStopCharacterSet()
{
    // Unlike the URL set, this one holds the colon, semicolon, comma, at sign and backslash, but
    // not the apostrophe, which a local part may contain.
    static const ZCharacterSet set = stopSetWith("()<>[]:;@\\,\" {}");
    return set;
}

// clang-format off
const ZCharacterSet &leftRoundBracketCharacterSet() { static const ZCharacterSet s = setOf({0x28, 0xFE59, 0xFF08}); return s; }
const ZCharacterSet &rightRoundBracketCharacterSet() { static const ZCharacterSet s = setOf({0x29, 0xFE5A, 0xFF09}); return s; }
const ZCharacterSet &leftCurlyBracketCharacterSet() { static const ZCharacterSet s = setOf({0x7B, 0xFE5B, 0xFF5B}); return s; }
const ZCharacterSet &rightCurlyBracketCharacterSet() { static const ZCharacterSet s = setOf({0x7D, 0xFE5C, 0xFF5D}); return s; }
const ZCharacterSet &leftSquareBracketCharacterSet() { static const ZCharacterSet s = setOf({0x5B, 0xFF3B}); return s; }
const ZCharacterSet &rightSquareBracketCharacterSet() { static const ZCharacterSet s = setOf({0x5D, 0xFF3D}); return s; }
const ZCharacterSet &leftAngleBracketCharacterSet() { static const ZCharacterSet s = setOf({0x3C, 0xFE64, 0xFF1C}); return s; }
const ZCharacterSet &rightAngleBracketCharacterSet() { static const ZCharacterSet s = setOf({0x3E, 0xFE65, 0xFF1E}); return s; }
// clang-format on

void addURLLinksWithSchemes(QTextDocument *document, const QStringList &schemes, ZBareLinks bare,
                            const QTextCharFormat &style, ZRange range, quint64 maxNumberOfLinks)
{
    if (!document)
        return;
    // After the clip the location is not negative, which the scanner relies on when it looks at
    // the character before a match.
    range = ZIntersectionRange(range, ZRange(0, documentLength(document)));
    if (maxNumberOfLinks == 0 || range.length <= 0 || schemes.isEmpty())
        return;
    // Opened before the first change, so the changes made through other cursors fall into this one
    // undo step.
    QTextCursor batch(document);
    batch.beginEditBlock();
    ZLinkScanner scanner(document, style, maxNumberOfLinks);
    // Schemes go first: "mailto:a@bcd" becomes one link, and the mail pass then finds its at sign
    // taken.
    scanner.addSchemeLinks(schemes, range);
    if (bare == ZBareLinks::Include) {
        if (!scanner.exhausted() && schemes.contains(QStringLiteral("mailto"), Qt::CaseInsensitive))
            scanner.addMailToLinks(range);
        if (!scanner.exhausted() && schemes.contains(QStringLiteral("http"), Qt::CaseInsensitive))
            scanner.addHostLinks(range);
    }
    batch.endEditBlock();
}

} // namespace zak
