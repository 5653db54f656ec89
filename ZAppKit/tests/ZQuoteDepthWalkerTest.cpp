// Quote depths of a page's text without a web engine: the serialised tree a
// page hands over, the walk over a whole document and over selections, and
// trees too large or malformed to trust.
#include "ZAppKit/text/ZQuoteDepthWalker.h"
#include "ZAppKit/text/ZQuoteNodeTree.h"

#include <gtest/gtest.h>

namespace {

using zak::ZQuoteDepthRun;
using zak::ZQuoteNodeTree;

// Writes the serialised form: nodes as (kind, parent index or -1, text).
struct ZTreeWriter {
    QString nodes;
    qsizetype count = 0;

    // Appends a node and returns its index, to be used as a later parent. The parent is written
    // one higher than its index, so -1 becomes 0 and marks the root: "a " under node 1 becomes
    // "T2,2:a ". The length in front lets a text hold commas, colons or digits.
    qsizetype add(char kind, qsizetype parent, const QString &text = QString())
    {
        nodes += QStringLiteral("%1%2,%3:").arg(QLatin1Char(kind)).arg(parent + 1).arg(text.size()) + text;
        return count++;
    }
    // Puts the selection in front of the nodes: a start and an end point, both a node index and an
    // offset. Unlike parents, these indexes are written unchanged, from 0. In a text the offset
    // counts characters, in an element its children.
    QString serialized(qsizetype startNode, qsizetype startOffset, qsizetype endNode, qsizetype endOffset) const
    {
        return QStringLiteral("%1,%2,%3,%4;").arg(startNode).arg(startOffset).arg(endNode).arg(endOffset) + nodes;
    }
};

// EXPECT is used because ASSERT cannot stand in a function that returns a value. For a refused
// tree the result is empty, so the missing tree is not read and a caller that expects text fails
// as well.
zak::ZQuoteDepthText walk(const QString &serialized)
{
    QString error;
    const std::optional<ZQuoteNodeTree> tree = ZQuoteNodeTree::fromSerialized(serialized, &error);
    EXPECT_TRUE(tree.has_value()) << error.toStdString();
    return tree ? zak::quoteDepthText(*tree) : zak::ZQuoteDepthText{};
}

// <body>a<blockquote>b<blockquote>c</blockquote>d</blockquote>e</body>,
// the texts' indexes in order.
struct ZNestedPage {
    ZTreeWriter writer;
    // Indexes follow the add calls: document 0, body 1, a 2, outer 3, b 4, inner 5, c 6, d 7, e 8.
    // That is document order, parents before children, so d has to come after the inner quote's
    // subtree.
    qsizetype body, a, outer, b, inner, c, d, e;
    ZNestedPage()
    {
        const qsizetype document = writer.add('B', -1);
        body = writer.add('B', document);
        // The outer spaces of a, b and c stand at block edges and are missing from the expected
        // texts, yet they count in a selection's offsets.
        a = writer.add('T', body, QStringLiteral("a "));
        outer = writer.add('Q', body);
        b = writer.add('T', outer, QStringLiteral("bb "));
        inner = writer.add('Q', outer);
        c = writer.add('T', inner, QStringLiteral(" cc"));
        d = writer.add('T', outer, QStringLiteral("dd"));
        e = writer.add('T', body, QStringLiteral("ee"));
    }
};

TEST(ZQuoteDepthWalkerTest, NestedQuotesOfAWholeDocument)
{
    // <blockquote>a<blockquote>b</blockquote></blockquote>c
    ZTreeWriter writer;
    const qsizetype document = writer.add('B', -1);
    const qsizetype outer = writer.add('Q', document);
    writer.add('T', outer, QStringLiteral("a"));
    const qsizetype inner = writer.add('Q', outer);
    writer.add('T', inner, QStringLiteral("b"));
    writer.add('T', document, QStringLiteral("c"));
    // The end offset 2 lies after the document's two children, the outer quote and "c", so the
    // selection covers the whole tree.
    const zak::ZQuoteDepthText result = walk(writer.serialized(0, 0, 0, 2));
    EXPECT_EQ(result.text, QStringLiteral("a\nb\nc"));
    // The line break after a quoted line belongs to that line's run: "a" and its break are 0 to 1,
    // "b" and its break 2 to 3. The "c" at 4 is not quoted and gets no run.
    const QList<ZQuoteDepthRun> expected{{ZRange(0, 2), 1}, {ZRange(2, 2), 2}};
    EXPECT_EQ(result.runs, expected);

    const ZNestedPage page;
    const zak::ZQuoteDepthText full = walk(page.writer.serialized(0, 0, 0, 1));
    EXPECT_EQ(full.text, QStringLiteral("a\nbb\ncc\ndd\nee"));
    const QList<ZQuoteDepthRun> fullRuns{{ZRange(2, 3), 1}, {ZRange(5, 3), 2}, {ZRange(8, 3), 1}};
    EXPECT_EQ(full.runs, fullRuns);
}

TEST(ZQuoteDepthWalkerTest, SelectionsKeepTheDepthsTheyCross)
{
    const ZNestedPage page;
    struct Case {
        const char *name;
        qsizetype startNode, startOffset, endNode, endOffset;
        QString text;
        QList<ZQuoteDepthRun> runs;
    };
    // Text offsets count the raw text: in " cc", 2 skips the space and one c, while 1 to 3 is
    // "cc".
    const QList<Case> cases{
        // From inside the inner quote to after the outer one: depth from the first character.
        {"inside to after", page.c, 2, page.e, 1, QStringLiteral("c\ndd\ne"),
         {{ZRange(0, 2), 2}, {ZRange(2, 3), 1}}},
        // From before a quote into it: the open quote reaches the end.
        {"before to inside", page.a, 0, page.b, 2, QStringLiteral("a\nbb"), {{ZRange(2, 2), 1}}},
        {"within one text", page.c, 1, page.c, 3, QStringLiteral("cc"), {{ZRange(0, 2), 2}}},
        // Element points: the whole outer quote, by child indexes of the body.
        {"element offsets", page.body, 1, page.body, 2, QStringLiteral("bb\ncc\ndd"),
         {{ZRange(0, 3), 1}, {ZRange(3, 3), 2}, {ZRange(6, 2), 1}}},
        {"empty", page.d, 1, page.d, 1, QString(), {}},
    };
    for (const Case &c : cases) {
        const zak::ZQuoteDepthText result =
            walk(page.writer.serialized(c.startNode, c.startOffset, c.endNode, c.endOffset));
        EXPECT_EQ(result.text, c.text) << c.name;
        EXPECT_EQ(result.runs, c.runs) << c.name;
    }
}

TEST(ZQuoteDepthWalkerTest, TextWithoutQuotesHasNoDepthAndReadsAsRendered)
{
    ZTreeWriter writer;
    const qsizetype document = writer.add('B', -1);
    const qsizetype paragraph = writer.add('B', document);
    // Spaces and the line break collapse to one space, also across the element's edge: "two "
    // followed by " three" keeps a single space.
    writer.add('T', paragraph, QStringLiteral("  one\n  two "));
    const qsizetype bold = writer.add('E', paragraph);
    writer.add('T', bold, QStringLiteral(" three"));
    // An 'R' at the paragraph's end adds no empty line, and the text of the 'O' node does not
    // appear in the result.
    writer.add('R', paragraph);
    writer.add('O', paragraph, QStringLiteral("a comment"));
    const qsizetype pre = writer.add('B', document);
    writer.add('P', pre, QStringLiteral("  kept  as is"));
    // An empty quote quotes nothing after it.
    writer.add('Q', document);
    writer.add('T', document, QStringLiteral("after"));
    const zak::ZQuoteDepthText result = walk(writer.serialized(0, 0, 0, 4));
    EXPECT_EQ(result.text, QStringLiteral("one two three\n  kept  as is\nafter"));
    EXPECT_TRUE(result.runs.isEmpty());
}

TEST(ZQuoteDepthWalkerTest, DeepAndLargeTreesAreBoundedWithoutRecursion)
{
    // 1,000 levels walk (iteratively); one more is refused.
    for (const qsizetype levels : {qsizetype(999), qsizetype(1000), qsizetype(100000)}) {
        ZTreeWriter writer;
        qsizetype parent = writer.add('B', -1);
        for (qsizetype i = 0; i < levels; ++i)
            parent = writer.add('Q', parent);
        writer.add('T', parent, QStringLiteral("deep"));
        QString error;
        const auto tree = ZQuoteNodeTree::fromSerialized(writer.serialized(0, 0, 0, 1), &error);
        // The root counts as a level: 999 quotes make 1000 and pass, 1000 quotes make 1001 and are
        // refused.
        if (levels + 1 > ZQuoteNodeTree::maxDepth) {
            EXPECT_FALSE(tree.has_value()) << levels;
            EXPECT_EQ(error, QStringLiteral("deeper than 1000 levels"));
            continue;
        }
        // ASSERT leaves the test here, so an empty optional is not read below.
        ASSERT_TRUE(tree.has_value()) << error.toStdString();
        const zak::ZQuoteDepthText result = zak::quoteDepthText(*tree);
        EXPECT_EQ(result.text, QStringLiteral("deep"));
        const QList<ZQuoteDepthRun> runs{{ZRange(0, 4), levels}};
        EXPECT_EQ(result.runs, runs);
    }
    ZTreeWriter wide;
    const qsizetype document = wide.add('B', -1);
    // The document is a node too, so maxNodes texts make 200001 nodes, one over the limit.
    for (qsizetype i = 0; i < ZQuoteNodeTree::maxNodes; ++i)
        wide.add('T', document, QStringLiteral("x"));
    QString error;
    EXPECT_FALSE(ZQuoteNodeTree::fromSerialized(wide.serialized(0, 0, 0, 1), &error).has_value());
    EXPECT_EQ(error, QStringLiteral("more than 200000 nodes"));
}

TEST(ZQuoteDepthWalkerTest, MalformedTreesAreRefused)
{
    // Parents are one higher than indexes here too: T3 names node 2 while being node 1 itself, and
    // T2 after the text names that text as its parent.
    const QList<QString> bad{
        QString(),
        QStringLiteral("0,0,0,0;"),                  // no document
        QStringLiteral("0,0,0,0;B0,0:B0,0:"),        // two roots
        QStringLiteral("0,0,0,0;B0,0:T3,0:"),        // parent after the node
        QStringLiteral("0,0,0,0;B0,0:T1,1:xT2,0:"), // a child of text
        QStringLiteral("0,0,0,0;B0,0:E1,1:x"),       // an element with text
        QStringLiteral("0,0,0,0;B0,0:T1,9:short"),   // text past the end
        QStringLiteral("0,0,5,0;B0,0:"),             // a point outside the tree
        QStringLiteral("0,0,0,0;X0,0:"),             // unknown kind
        QStringLiteral("99999999999,0,0,0;B0,0:"),   // number too long
    };
    for (const QString &input : bad) {
        QString error;
        EXPECT_FALSE(ZQuoteNodeTree::fromSerialized(input, &error).has_value()) << input.toStdString();
        EXPECT_FALSE(error.isEmpty()) << input.toStdString();
    }
}

} // namespace
