/*
 * Walks a range of the node tree in document order and hands each node to a builder on entering
 * and on leaving it. The builder keeps the quote depth and holds line ends and spaces back until a
 * character follows, so that empty blocks leave nothing and a held-back one at the end is dropped.
 * Before the walk, the range's ends are turned into a first node and a stop node, and the depth
 * starts with the quotes already open there.
 */
#include "ZAppKit/text/ZQuoteDepthWalker.h"
#include "ZAppKit/text/ZQuoteNodeTree.h"

namespace zak {

namespace {

using Kind = ZQuoteNodeTree::Kind;

bool isCollapsibleBlank(QChar c)
{
    // A no-break space is not among them and stays as text.
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f';
}

// Builds the text and its depth runs as the walk emits it. Line ends wait
// for the next character, so that blocks make no empty or trailing lines; a
// line end keeps the depth of the line it ends.
class ZQuoteTextBuilder {
public:
    void setDepth(qint64 depth) { m_depth = depth; }
    qint64 depth() const { return m_depth; }

    void appendText(QStringView text, bool preformatted)
    {
        for (QChar c : text) {
            if (!preformatted && isCollapsibleBlank(c)) {
                // A blank between words only; none at a line's start.
                if (!atLineStart())
                    m_pendingSpace = true;
                continue;
            }
            flush();
            append(c, m_depth);
        }
    }

    void endLine()
    {
        m_pendingSpace = false;
        // At a line's start nothing new is held back, so nested blocks ending together make one
        // line end, with the depth of the first.
        if (!atLineStart()) {
            m_pendingLineEnd = true;
            m_lineEndDepth = m_depth;
        }
    }

    void lineBreak()
    {
        m_pendingSpace = false;
        // The held-back line end is written first, then the break's own, even at a line's start:
        // two breaks in a row after text give an empty line.
        if (m_pendingLineEnd) {
            m_pendingLineEnd = false;
            append(u'\n', m_lineEndDepth);
        }
        append(u'\n', m_depth);
    }

    ZQuoteDepthText take() { return std::move(m_result); }

private:
    bool atLineStart() const
    {
        return m_pendingLineEnd || m_result.text.isEmpty() || m_result.text.endsWith(u'\n');
    }

    void flush()
    {
        if (m_pendingLineEnd)
            append(u'\n', m_lineEndDepth);
        else if (m_pendingSpace)
            append(u' ', m_depth);
        m_pendingLineEnd = false;
        m_pendingSpace = false;
    }

    void append(QChar c, qint64 depth)
    {
        const qint64 at = m_result.text.size();
        m_result.text.append(c);
        if (depth <= 0)
            return;
        if (!m_result.runs.isEmpty()) {
            ZQuoteDepthRun &last = m_result.runs.last();
            // Characters 4, 5 and 6 at depth 1 grow one run of length 3; unquoted text between two
            // runs keeps them apart.
            if (last.depth == depth && last.range.maxRange() == at) {
                ++last.range.length;
                return;
            }
        }
        m_result.runs.append({ZRange(at, 1), depth});
    }

    ZQuoteDepthText m_result;
    qint64 m_depth = 0;
    qint64 m_lineEndDepth = 0;
    bool m_pendingSpace = false;
    bool m_pendingLineEnd = false;
};

void enter(const ZQuoteNodeTree &tree, qsizetype node, qsizetype fromOffset, ZQuoteTextBuilder &builder)
{
    switch (tree.kind(node)) {
    case Kind::Quote:
        // Ends the line before the depth changes, so that line end belongs to the text outside the
        // quote; leave does the same for the inside.
        builder.endLine();
        builder.setDepth(builder.depth() + 1);
        break;
    case Kind::Block: builder.endLine(); break;
    case Kind::LineBreak: builder.lineBreak(); break;
    case Kind::Text: builder.appendText(tree.text(node).mid(fromOffset), false); break;
    case Kind::PreformattedText: builder.appendText(tree.text(node).mid(fromOffset), true); break;
    case Kind::Inline:
    case Kind::Other: break;
    }
}

void leave(const ZQuoteNodeTree &tree, qsizetype node, ZQuoteTextBuilder &builder)
{
    switch (tree.kind(node)) {
    case Kind::Quote:
        builder.endLine();
        builder.setDepth(builder.depth() - 1);
        break;
    case Kind::Block: builder.endLine(); break;
    default: break;
    }
}

} // namespace

ZQuoteDepthText quoteDepthText(const ZQuoteNodeTree &tree)
{
    constexpr qsizetype none = ZQuoteNodeTree::none;
    const ZQuoteNodeTree::Point start = tree.start();
    const ZQuoteNodeTree::Point end = tree.end();

    // The first node of the range, and the node it stops before.
    qsizetype first = start.node;
    if (!tree.isCharacterData(start.node)) {
        first = tree.childAt(start.node, start.offset);
        // An empty element is walked itself; an offset past the last child starts after the whole
        // element.
        if (first == none)
            first = start.offset == 0 ? start.node : tree.nodeAfterSubtree(start.node);
    }
    qsizetype stop = end.node;
    if (!tree.isCharacterData(end.node)) {
        stop = tree.childAt(end.node, end.offset);
        // With nothing after the end element this stays none, and the walk runs to the document's
        // end.
        if (stop == none)
            stop = tree.nodeAfterSubtree(end.node);
    }
    ZQuoteTextBuilder builder;
    if (first == none)
        return builder.take();

    // The quotes around the start count from its first character.
    qint64 depth = 0;
    for (qsizetype up = tree.parent(first); up != none; up = tree.parent(up))
        depth += tree.kind(up) == Kind::Quote ? 1 : 0;
    builder.setDepth(depth);

    const bool preformattedEnd = tree.kind(end.node) == Kind::PreformattedText;
    const auto appendEndText = [&](qsizetype from) {
        if (tree.isCharacterData(end.node) && tree.kind(end.node) != Kind::Other && end.offset > from)
            builder.appendText(tree.text(end.node).mid(from, end.offset - from), preformattedEnd);
    };
    // With start and end in one text, offsets 1 and 3 of "hello" give "el"; the loop below would
    // stop before it used the start's offset.
    if (first == stop) {
        // Within one text, or nothing.
        if (first == end.node)
            appendEndText(first == start.node ? start.offset : 0);
        return builder.take();
    }

    qsizetype node = first;
    while (node != none) {
        if (node == stop) {
            if (stop == end.node)
                appendEndText(0);
            break;
        }
        enter(tree, node, node == start.node && tree.isCharacterData(node) ? start.offset : 0, builder);
        if (tree.firstChild(node) != none) {
            node = tree.firstChild(node);
            continue;
        }
        leave(tree, node, builder);
        // Climbs past finished parents, leaving each. Parents of the first node were never
        // entered, but their quotes are in the starting depth, so the count still comes back to 0.
        while (node != none && tree.nextSibling(node) == none) {
            node = tree.parent(node);
            if (node != none)
                leave(tree, node, builder);
        }
        if (node != none)
            node = tree.nextSibling(node);
    }
    return builder.take();
}

} // namespace zak
