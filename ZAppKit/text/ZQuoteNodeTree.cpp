/*
 * Parses a range and its nodes from one string into flat arrays indexed by node, and answers the
 * tree's look-ups from them. The string starts with the two points, then has one record per node:
 * a kind letter, the parent's number plus one, the text's length and the text, as in
 * "0,0,1,2;B0,0:T1,2:hi". Parents come before their children, so one pass links them as it reads.
 * All texts lie in one string, of which each node keeps a start and a length. Malformed input
 * gives no tree.
 */
#include "ZAppKit/text/ZQuoteNodeTree.h"

#include <algorithm>

namespace zak {

namespace {

// More digits than any count or offset of a bounded tree can need.
constexpr int maxNumberDigits = 10;

class ZSerializedReader {
public:
    explicit ZSerializedReader(QStringView input) : m_input(input) {}

    bool atEnd() const { return m_position >= m_input.size(); }
    qsizetype position() const { return m_position; }

    std::optional<qsizetype> number()
    {
        qsizetype value = 0;
        int digits = 0;
        // isDigit also takes digits of other scripts, hence the ASCII limit. Ten digits at most,
        // 9999999999, fit a 64-bit value without overflow.
        while (!atEnd() && m_input.at(m_position).isDigit() && m_input.at(m_position).unicode() < 0x80) {
            if (++digits > maxNumberDigits)
                return std::nullopt;
            value = value * 10 + (m_input.at(m_position).unicode() - u'0');
            ++m_position;
        }
        if (digits == 0)
            return std::nullopt;
        return value;
    }

    bool expect(char16_t c)
    {
        if (atEnd() || m_input.at(m_position) != c)
            return false;
        ++m_position;
        return true;
    }

    std::optional<char16_t> character()
    {
        if (atEnd())
            return std::nullopt;
        return m_input.at(m_position++).unicode();
    }

    std::optional<QStringView> take(qsizetype length)
    {
        // Compared with what is left rather than added to the position, so a huge length cannot
        // overflow; the result is a view of the input, not a copy.
        if (length > m_input.size() - m_position)
            return std::nullopt;
        const QStringView taken = m_input.mid(m_position, length);
        m_position += length;
        return taken;
    }

private:
    QStringView m_input;
    qsizetype m_position = 0;
};

std::optional<ZQuoteNodeTree::Kind> kindOf(char16_t c)
{
    using Kind = ZQuoteNodeTree::Kind;
    switch (c) {
    case u'E': return Kind::Inline;
    case u'B': return Kind::Block;
    case u'Q': return Kind::Quote;
    case u'R': return Kind::LineBreak;
    case u'T': return Kind::Text;
    case u'P': return Kind::PreformattedText;
    case u'O': return Kind::Other;
    default: return std::nullopt;
    }
}

bool fail(QString *error, const QString &what)
{
    if (error)
        *error = what;
    return false;
}

} // namespace

bool ZQuoteNodeTree::isCharacterData(qsizetype node) const
{
    const Kind k = m_kind.at(node);
    // Other counts too: it may carry text but no children, and its offsets count characters.
    return k == Kind::Text || k == Kind::PreformattedText || k == Kind::Other;
}

QStringView ZQuoteNodeTree::text(qsizetype node) const
{
    // The view points into this tree's own string and must not outlive it.
    return QStringView(m_texts).mid(m_textStart.at(node), m_textLength.at(node));
}

qsizetype ZQuoteNodeTree::childAt(qsizetype node, qsizetype index) const
{
    // Steps through siblings, so the cost grows with the index; an index at or past the number of
    // children gives none.
    qsizetype child = m_firstChild.at(node);
    for (; child != none && index > 0; --index)
        child = m_nextSibling.at(child);
    return child;
}

qsizetype ZQuoteNodeTree::nodeAfterSubtree(qsizetype node) const
{
    // Takes the node's own next sibling, else that of the nearest ancestor with one; the node's
    // children are passed over.
    for (; node != none; node = m_parent.at(node)) {
        if (m_nextSibling.at(node) != none)
            return m_nextSibling.at(node);
    }
    return none;
}

std::optional<ZQuoteNodeTree> ZQuoteNodeTree::fromSerialized(QStringView serialized, QString *error)
{
    ZSerializedReader reader(serialized);
    ZQuoteNodeTree tree;
    const auto malformed = [&] {
        fail(error, QStringLiteral("malformed node tree at %1").arg(reader.position()));
        return std::nullopt;
    };
    const auto startNode = reader.number();
    if (!startNode || !reader.expect(u','))
        return malformed();
    const auto startOffset = reader.number();
    if (!startOffset || !reader.expect(u','))
        return malformed();
    const auto endNode = reader.number();
    if (!endNode || !reader.expect(u','))
        return malformed();
    const auto endOffset = reader.number();
    if (!endOffset || !reader.expect(u';'))
        return malformed();
    QList<qsizetype> depth;
    while (!reader.atEnd()) {
        const qsizetype index = tree.m_kind.size();
        if (index >= maxNodes) {
            fail(error, QStringLiteral("more than %1 nodes").arg(maxNodes));
            return std::nullopt;
        }
        const auto code = reader.character();
        const auto kind = code ? kindOf(*code) : std::nullopt;
        const auto parentPlusOne = reader.number();
        if (!kind || !parentPlusOne || !reader.expect(u','))
            return malformed();
        const auto length = reader.number();
        if (!length || !reader.expect(u':'))
            return malformed();
        const auto text = reader.take(*length);
        if (!text)
            return malformed();
        // The first record carries 0 and so gets no parent. At index 2 a parent of 1, sent as 2,
        // is accepted, while 2 or more would point to the node itself or ahead; refusing those
        // rules out cycles.
        const qsizetype parent = *parentPlusOne - 1;
        // Only the document has no parent; a parent comes first and holds
        // children only when it is an element.
        if ((index == 0) != (parent == none) || parent >= index)
            return malformed();
        tree.m_kind.append(*kind);
        tree.m_parent.append(parent);
        tree.m_firstChild.append(none);
        tree.m_lastChild.append(none);
        tree.m_nextSibling.append(none);
        tree.m_textStart.append(tree.m_texts.size());
        tree.m_textLength.append(text->size());
        tree.m_texts.append(*text);
        if (!tree.isCharacterData(index) && !text->isEmpty())
            return malformed();
        if (parent == none) {
            depth.append(0);
            continue;
        }
        if (tree.isCharacterData(parent) || tree.m_kind.at(parent) == Kind::LineBreak)
            return malformed();
        // The parent's depth is already in the list, so no walk up is needed; the document is at
        // 0.
        depth.append(depth.at(parent) + 1);
        if (depth.last() > maxDepth) {
            fail(error, QStringLiteral("deeper than %1 levels").arg(maxDepth));
            return std::nullopt;
        }
        // The last child is kept so that a new one is linked without walking its siblings.
        if (tree.m_lastChild.at(parent) == none)
            tree.m_firstChild[parent] = index;
        else
            tree.m_nextSibling[tree.m_lastChild.at(parent)] = index;
        tree.m_lastChild[parent] = index;
    }
    // The points were read before the nodes they name, so they can be checked only now.
    if (tree.m_kind.isEmpty() || *startNode >= tree.size() || *endNode >= tree.size())
        return malformed();
    // An offset past a text's end or past the last child means the end.
    const auto point = [&tree](qsizetype node, qsizetype offset) {
        // An element's offset stays as sent, as childAt gives none past the last child.
        if (tree.isCharacterData(node))
            offset = std::min(offset, tree.m_textLength.at(node));
        return Point{node, offset};
    };
    tree.m_start = point(*startNode, *startOffset);
    tree.m_end = point(*endNode, *endOffset);
    return tree;
}

} // namespace zak
