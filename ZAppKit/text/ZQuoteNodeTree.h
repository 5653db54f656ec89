#pragma once
// A page's document as the quote-depth walk needs it, without a web engine:
// elements (marked as blocks, quotes or line breaks), text and other
// character data, and a range of it (the whole document or the selection).
// The page hands it over in a serialised form that this class reads; that
// form is outside input, so it is bounded and checked:
//
//   tree   := range node*
//   range  := startNode "," startOffset "," endNode "," endOffset ";"
//   node   := kind parent "," length ":" text
//   kind   := "E" inline element | "B" block element | "Q" BLOCKQUOTE
//             | "R" line break | "T" text | "P" preformatted text
//             | "O" other character data (a comment)
//
// Numbers are decimal. parent is the parent's index plus one; only the first
// node, the document, has 0, and every other node's parent comes before it
// and is an element. length counts the text's UTF-16 units (0 for
// elements). An offset is a position in the text of character data, or a
// child index of an element, as the page's ranges count them. Any thread.

#include <QList>
#include <QString>
#include <QStringView>
#include <optional>

namespace zak {

class ZQuoteNodeTree {
public:
    enum class Kind : quint8 { Inline, Block, Quote, LineBreak, Text, PreformattedText, Other };

    // A node index and an offset in it.
    struct Point {
        qsizetype node = 0;
        qsizetype offset = 0;
    };

    static constexpr qsizetype maxNodes = 200000;
    static constexpr qsizetype maxDepth = 1000;
    static constexpr qsizetype none = -1;

    // The tree, or nullopt with what is wrong in error: malformed, more than
    // maxNodes nodes, or deeper than maxDepth.
    static std::optional<ZQuoteNodeTree> fromSerialized(QStringView serialized, QString *error = nullptr);

    qsizetype size() const { return m_kind.size(); }
    Kind kind(qsizetype node) const { return m_kind.at(node); }
    bool isCharacterData(qsizetype node) const;
    qsizetype parent(qsizetype node) const { return m_parent.at(node); }
    qsizetype firstChild(qsizetype node) const { return m_firstChild.at(node); }
    qsizetype nextSibling(qsizetype node) const { return m_nextSibling.at(node); }
    QStringView text(qsizetype node) const;
    // The child at index, or none.
    qsizetype childAt(qsizetype node, qsizetype index) const;
    // The next node after the node's subtree in document order, or none.
    qsizetype nodeAfterSubtree(qsizetype node) const;

    Point start() const { return m_start; }
    Point end() const { return m_end; }

private:
    ZQuoteNodeTree() = default;

    QList<Kind> m_kind;
    QList<qsizetype> m_parent;
    QList<qsizetype> m_firstChild;
    QList<qsizetype> m_lastChild;
    QList<qsizetype> m_nextSibling;
    // Each node's text is a slice of one string.
    QList<qsizetype> m_textStart;
    QList<qsizetype> m_textLength;
    QString m_texts;
    Point m_start;
    Point m_end;
};

} // namespace zak
