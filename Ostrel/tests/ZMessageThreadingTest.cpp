// Threading message rows: the bulk build, attaching one new row, the latest
// values of a thread, identifiers read from raw headers, and threads that a
// hostile folder shapes (circles of replies, chains far deeper than any
// call stack).
#include "Ostrel/mainwindow/rows/ZMessageThreader.h"
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"
#include "ZMessageRowsTestSupport.h"

#include <QHash>
#include <QThread>
#include <algorithm>
#include <atomic>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Row = ZMessageTreeNode::Ptr;

// A message named by its Subject, with the ID headers given.
std::shared_ptr<ZRemovableMessage> threadMessage(const char *name, const QByteArray &more,
                                                 qint64 number = 1)
{
    return zRowMessage(QByteArray("Subject: ") + name + "\r\n" + more, number);
}

QString nameOf(const ZTreeNode::Ptr &node)
{
    return std::static_pointer_cast<ZMessageTreeNode>(node)->subject();
}

// "child<parent" for every row below another, "name" for each root, over the
// whole forest in pre-order; every row is listed once.
QStringList shapeOf(const QList<Row> &roots)
{
    QStringList shape;
    for (const Row &root : roots) {
        shape << root->subject();
        for (const auto &node : root->allChildren().value_or(QList<ZTreeNode::Ptr>()))
            shape << nameOf(node) + QLatin1Char('<') + nameOf(node->parent());
    }
    return shape;
}

TEST(ZMessageThreadingTest, BulkThreadingTable)
{
    const struct {
        const char *name;
        QList<std::shared_ptr<ZRemovableMessage>> messages;
        QStringList shape;
    } cases[] = {
        {"duplicate Message-ID: the first takes the replies, the second is a root",
         {threadMessage("a1", "Message-ID: <a@x>"), threadMessage("a2", "Message-ID: <a@x>"),
          threadMessage("r", "Message-ID: <r@x>\r\nIn-Reply-To: <a@x>")},
         {"a1", "r<a1", "a2"}},
        {"a duplicate that answers takes no children",
         {threadMessage("a1", "Message-ID: <a@x>"),
          threadMessage("a2", "Message-ID: <a@x>\r\nIn-Reply-To: <p@x>"),
          threadMessage("p", "Message-ID: <p@x>")},
         {"a1", "p", "a2"}},
        {"no Message-ID: a root even with In-Reply-To",
         {threadMessage("p", "Message-ID: <p@x>"), threadMessage("n", "In-Reply-To: <p@x>")},
         {"p", "n"}},
        {"self-reply stays a root",
         {threadMessage("s", "Message-ID: <s@x>\r\nIn-Reply-To: <s@x>\r\nReferences: <s@x>")},
         {"s"}},
        {"mutual replies: the first processed attaches, the second stays a root",
         {threadMessage("a", "Message-ID: <a@x>\r\nIn-Reply-To: <b@x>"),
          threadMessage("b", "Message-ID: <b@x>\r\nIn-Reply-To: <a@x>\r\nReferences: <c@x>"),
          threadMessage("c", "Message-ID: <c@x>")},
         {"b", "a<b", "c"}},
        {"In-Reply-To in the batch wins over a closer reference",
         {threadMessage("p", "Message-ID: <p@x>"), threadMessage("q", "Message-ID: <q@x>"),
          threadMessage("r", "Message-ID: <r@x>\r\nIn-Reply-To: <p@x>\r\nReferences: <p@x> <q@x>")},
         {"p", "r<p", "q"}},
        {"In-Reply-To outside the batch: References from the last to the first",
         {threadMessage("p", "Message-ID: <p@x>"), threadMessage("q", "Message-ID: <q@x>"),
          threadMessage("r", "Message-ID: <r@x>\r\nIn-Reply-To: <gone@x>\r\n"
                             "References: <p@x> <q@x> <gone@x>")},
         {"p", "q", "r<q"}},
        {"no In-Reply-To: the last reference in the batch",
         {threadMessage("r", "Message-ID: <r@x>\r\nReferences: <p@x>\r\n <gone@x>"),
          threadMessage("p", "Message-ID: <p@x>")},
         {"p", "r<p"}},
        {"an empty or unterminated References is no hint",
         {threadMessage("p", "Message-ID: <p@x>"),
          threadMessage("e", "Message-ID: <e@x>\r\nReferences: "),
          threadMessage("u", "Message-ID: <u@x>\r\nReferences: <p@x")},
         {"p", "e", "u"}},
        {"IDs match byte for byte",
         {threadMessage("p", "Message-ID: <P@x>"),
          threadMessage("r", "Message-ID: <r@x>\r\nIn-Reply-To: <p@x>"),
          threadMessage("s", "Message-ID: <s@x>\r\nIn-Reply-To: junk <P@x> more")},
         {"p", "s<p", "r"}},
        {"a removed message has no row",
         {threadMessage("p", "Message-ID: <p@x>"), threadMessage("gone", "Message-ID: <g@x>")},
         {"p"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ZMessageList messages;
        for (const auto &message : c.messages) {
            if (message->subject() == QStringLiteral("gone")) message->removed = true;
            messages << message;
        }
        EXPECT_EQ(shapeOf(ZMessageTreeNode::threadNodesWithMessages(messages)), c.shape);
        // The same forest from the rows of a flat list switched to threads;
        // the list gives up every row.
        const auto flat = std::make_shared<ZMessageTreeNode>();
        for (const Row &row : ZMessageTreeNode::flatNodesWithMessages(messages))
            flat->addChild(row);
        EXPECT_EQ(shapeOf(ZMessageTreeNode::threadNodesWithNodes(
                      flat->children().value_or(QList<ZTreeNode::Ptr>()))),
                  c.shape);
        EXPECT_EQ(flat->numberOfChildren(), 0);
    }
    EXPECT_TRUE(ZMessageTreeNode::threadNodesWithMessages({}).isEmpty());
    EXPECT_TRUE(ZMessageTreeNode::flatNodesWithMessages({}).isEmpty());
}

TEST(ZMessageThreadingTest, RowsThreadedAgainKeepTheirValuesButNotTheirLatestOnes)
{
    const auto p =
        threadMessage("p", "Message-ID: <p@x>\r\nDate: Mon, 01 Jan 2024 00:00:00 +0000", 1);
    const auto r = threadMessage(
        "r", "Message-ID: <r@x>\r\nIn-Reply-To: <p@x>\r\nDate: Tue, 02 Jan 2024 00:00:00 +0000", 2);
    const auto q = threadMessage("q", "Message-ID: <q@x>", 3);
    const auto list = std::make_shared<ZMessageTreeNode>();
    const auto other = std::make_shared<ZTreeNode>(); // no row: stays where it is
    for (const Row &row : ZMessageTreeNode::flatNodesWithMessages({p, r, q}))
        list->addChild(row);
    list->addChild(other);
    const auto rowOf = [&list](qint64 index) {
        return std::static_pointer_cast<ZMessageTreeNode>(list->childAtIndex(index));
    };
    const Row pRow = rowOf(0), rRow = rowOf(1), qRow = rowOf(2);
    // Read while flat: p's thread is p alone.
    EXPECT_EQ(pRow->latestSentTimeInterval(), 1704067200.0);
    EXPECT_EQ(pRow->latestMessageNumber(), 1);
    EXPECT_EQ(rRow->subject(), QStringLiteral("r"));
    r->setSubject(QStringLiteral("changed meanwhile"));

    // Repeats, null nodes and nodes that are no rows are left out.
    const QList<Row> threads = ZMessageTreeNode::threadNodesWithNodes(
        {pRow, rRow, qRow, pRow, other, nullptr, std::make_shared<ZMessageTreeNode>()});
    EXPECT_EQ(shapeOf(threads), (QStringList{"p", "r<p", "q"}));
    EXPECT_EQ(list->numberOfChildren(), 1);
    EXPECT_EQ(list->firstChild(), other);
    // The cached subject stays (clearCache reads it again); the thread's
    // latest values take in the reply.
    EXPECT_EQ(rRow->subject(), QStringLiteral("r"));
    EXPECT_EQ(pRow->latestSentTimeInterval(), 1704153600.0);
    EXPECT_EQ(pRow->latestMessageNumber(), 2);

    // Threading a part again: the rows given leave their parents, and rows
    // not given leave the rows given; a lone reply is a root.
    const auto root = std::make_shared<ZMessageTreeNode>();
    for (const Row &thread : threads)
        root->addChild(thread);
    EXPECT_EQ(shapeOf(ZMessageTreeNode::threadNodesWithNodes({rRow})), (QStringList{"r"}));
    EXPECT_FALSE(rRow->parent());
    EXPECT_EQ(pRow->numberOfChildren(), 0);
    EXPECT_EQ(pRow->latestMessageNumber(), 1);
    EXPECT_EQ(shapeOf(ZMessageTreeNode::threadNodesWithNodes({pRow, qRow})),
              (QStringList{"p", "q"}));
    EXPECT_EQ(root->numberOfChildren(), 0);
}

TEST(ZMessageThreadingTest, NewRowGoesToTheBestMatchAndGathersEarlierReplies)
{
    const auto root = std::make_shared<ZMessageTreeNode>();
    for (const Row &thread : ZMessageTreeNode::threadNodesWithMessages(
             {threadMessage("a", "Message-ID: <a@x>\r\nDate: Mon, 01 Jan 2024 00:00:00 +0000", 1),
              threadMessage("b", "Message-ID: <b@x>\r\nIn-Reply-To: <a@x>", 2),
              threadMessage("c", "Message-ID: <c@x>\r\nIn-Reply-To: <b@x>", 3),
              threadMessage("n", "In-Reply-To: <x@x>", 4)}))
        root->addChild(thread);
    const auto top = std::static_pointer_cast<ZMessageTreeNode>(root->firstChild());
    EXPECT_EQ(top->latestMessageNumber(), 3);
    EXPECT_EQ(top->latestSentTimeInterval(), 1704067200.0);

    const auto add = [&root](const char *name, const QByteArray &headers, qint64 number) {
        return ZMessageTreeNode::treeNodeWithMessage(threadMessage(name, headers, number));
    };
    // A direct answer two levels deep, dated later: the thread's latest
    // values follow.
    const Row d = add(
        "d", "Message-ID: <d@x>\r\nIn-Reply-To: <c@x>\r\nDate: Tue, 02 Jan 2024 00:00:00 +0000", 5);
    EXPECT_TRUE(root->addThreadChildIfPossible(d));
    EXPECT_EQ(nameOf(d->parent()), QStringLiteral("c"));
    EXPECT_EQ(top->latestMessageNumber(), 5);
    EXPECT_EQ(top->latestSentTimeInterval(), 1704153600.0);
    // A direct answer at a row wins over an older reference deeper down.
    const Row e = add("e", "Message-ID: <e@x>\r\nReferences: <c@x> <b@x>", 6);
    EXPECT_TRUE(root->addThreadChildIfPossible(e));
    EXPECT_EQ(nameOf(e->parent()), QStringLiteral("b"));
    // Only an older reference matches: the deepest row that has it.
    const Row f = add("f", "Message-ID: <f@x>\r\nReferences: <a@x> <d@x> <zz@x>", 7);
    EXPECT_TRUE(root->addThreadChildIfPossible(f));
    EXPECT_EQ(nameOf(f->parent()), QStringLiteral("d"));
    // Nothing matches: unattached.
    const Row g = add("g", "Message-ID: <g@x>\r\nIn-Reply-To: <zz@x>", 8);
    EXPECT_FALSE(root->addThreadChildIfPossible(g));
    EXPECT_FALSE(g->parent());

    // The parent arrives after its replies: they move under it.
    const Row r1 = add("r1", "Message-ID: <r1@x>\r\nIn-Reply-To: <p@x>", 9);
    const Row r2 = add("r2", "Message-ID: <r2@x>\r\nReferences: <p@x>", 10);
    EXPECT_FALSE(root->addThreadChild(r1));
    EXPECT_FALSE(root->addThreadChild(r2));
    const Row p =
        add("p", "Message-ID: <p@x>\r\nIn-Reply-To: <a@x>\r\nDate: Wed, 03 Jan 2024 00:00:00 +0000",
            11);
    EXPECT_TRUE(root->addThreadChild(p));
    EXPECT_EQ(nameOf(p->parent()), QStringLiteral("a"));
    EXPECT_EQ(nameOf(r1->parent()), QStringLiteral("p"));
    EXPECT_EQ(nameOf(r2->parent()), QStringLiteral("p"));
    EXPECT_EQ(root->numberOfChildren(), 2); // a's thread and n
    EXPECT_EQ(top->latestMessageNumber(), 11);
    EXPECT_EQ(top->latestSentTimeInterval(), 1704240000.0);
    // A message answering its own reply does not gather it into a circle.
    const Row loop = add("loop", "Message-ID: <l@x>\r\nIn-Reply-To: <m@x>", 12);
    EXPECT_FALSE(root->addThreadChild(loop));
    const Row m = add("m", "Message-ID: <m@x>\r\nIn-Reply-To: <l@x>", 13);
    EXPECT_TRUE(root->addThreadChild(m));
    EXPECT_EQ(nameOf(m->parent()), QStringLiteral("loop"));
    EXPECT_EQ(loop->parent(), root);
}

TEST(ZMessageThreadingTest, BracketedIdentifiers)
{
    const struct {
        QByteArray bytes;
        QByteArray first;
        QList<QByteArray> all;
    } cases[] = {
        {QByteArray(), QByteArray(), {}},
        {"", QByteArray(), {}},
        {"<", QByteArray(), {}},
        {"<a", QByteArray(), {}},
        {"<>", "<>", {"<>"}},
        {"x <a@b> y <c@d>", "<a@b>", {"<a@b>", "<c@d>"}},
        {"<a <b> c>", "<a <b>", {"<a <b>"}},
        {"<a@b> <c@d", "<a@b>", {"<a@b>"}},
        {"<a@b>>><", "<a@b>", {"<a@b>"}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.bytes.toStdString());
        EXPECT_EQ(ZMessageTreeNodeCopyBracketedID(c.bytes), c.first);
        EXPECT_EQ(ZMessageTreeNodeBracketedIDs(c.bytes), c.all);
    }
}

// Runs the work on a thread with a small stack, so that any recursion as
// deep as the thread overflows it. The flag is atomic: QThread::wait ends
// through Qt's own lock, which ThreadSanitizer cannot see.
template <typename Work> void runOnSmallStack(Work work)
{
    std::atomic<bool> finished = false;
    QThread *thread = QThread::create([&] {
        work();
        finished = true;
    });
    thread->setStackSize(1024 * 1024);
    thread->start();
    thread->wait();
    delete thread;
    EXPECT_TRUE(finished.load());
}

// Every message once in the forest; answers the depth of the deepest row.
qint64 checkEachOnce(const QList<Row> &roots, qint64 count)
{
    QHash<qint64, int> seen;
    qint64 deepest = 0;
    std::vector<std::pair<ZTreeNode::Ptr, qint64>> stack;
    for (const Row &root : roots)
        stack.emplace_back(root, 0);
    while (!stack.empty()) {
        const auto [node, depth] = stack.back();
        stack.pop_back();
        ++seen[std::static_pointer_cast<ZMessageTreeNode>(node)->messageNumber()];
        deepest = std::max(deepest, depth);
        for (const auto &child : node->children().value_or(QList<ZTreeNode::Ptr>()))
            stack.emplace_back(child, depth + 1);
    }
    EXPECT_EQ(seen.size(), count);
    EXPECT_TRUE(std::all_of(seen.cbegin(), seen.cend(), [](int n) { return n == 1; }));
    return deepest;
}

TEST(ZMessageThreadingTest, CirclesAndDeepChainsEndWithEachMessageOnceOnAFlatStack)
{
    const auto idOf = [](qint64 i) { return "<m" + QByteArray::number(i) + "@x>"; };
    // Each of 10,000 messages answers the next; the last answers the first.
    constexpr qint64 circle = 10000;
    ZMessageList circleMessages;
    for (qint64 i = 0; i < circle; ++i)
        circleMessages << zRowMessage(
            "Message-ID: " + idOf(i) + "\r\nIn-Reply-To: " + idOf((i + 1) % circle), i + 1);
    // A chain 100,000 deep, each message answering the one before, in the
    // order a folder lists them.
    constexpr qint64 chain = 100000;
    ZMessageList chainMessages;
    for (qint64 i = 0; i < chain; ++i)
        chainMessages << zRowMessage(
            "Message-ID: " + idOf(i) + (i ? "\r\nReferences: <x@y> " + idOf(i - 1) : ""), i + 1);

    runOnSmallStack([&] {
        QList<Row> roots = ZMessageTreeNode::threadNodesWithMessages(circleMessages);
        EXPECT_EQ(roots.size(), 1);
        EXPECT_EQ(checkEachOnce(roots, circle), circle - 1);

        roots = ZMessageTreeNode::threadNodesWithMessages(chainMessages);
        ASSERT_EQ(roots.size(), 1);
        EXPECT_EQ(checkEachOnce(roots, chain), chain - 1);
        const Row top = roots.first();
        EXPECT_EQ(top->latestMessageNumber(), chain);
        top->sortAllChildrenUsingFunction(
            ZMessageTreeNode::comparatorWithTag(ZMessageTreeNode::Date, false, true));

        // The deepest row is found and attached under without recursion.
        const auto root = std::make_shared<ZMessageTreeNode>();
        root->addChild(top);
        const Row last = ZMessageTreeNode::treeNodeWithMessage(
            zRowMessage("Message-ID: <new@x>\r\nIn-Reply-To: " + idOf(chain - 1), chain + 1));
        EXPECT_TRUE(root->addThreadChildIfPossible(last));
        EXPECT_EQ(last->level(), chain + 1);
        EXPECT_EQ(top->latestMessageNumber(), chain + 1);
        // Nothing matches: the whole chain is searched.
        EXPECT_FALSE(root->addThreadChildIfPossible(ZMessageTreeNode::treeNodeWithMessage(
            zRowMessage("Message-ID: <o@x>\r\nReferences: <zz@x> <zy@x>"))));
        // Released here, on the small stack.
    });
}

} // namespace
