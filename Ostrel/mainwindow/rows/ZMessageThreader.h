#pragma once
// ZMessageThreader: threads message-list rows into conversations by
// Message-ID, In-Reply-To and References: rows for a batch of messages,
// flat or threaded, a new row attached under the row it answers, and the
// latest message number and Date of a row's subtree, which the order of
// threads by their latest message reads. Headers are outside input: IDs may
// repeat, name their own message, answer each other in circles or chain a
// hundred thousand deep; nothing here recurses along the tree. Main thread
// only, like the rows; the rows made are the caller's.

#include <QByteArray>
#include <QList>
#include <memory>
#include <vector>

#include "ZAppKit/tree/ZTreeNode.h"

class ZMessage;
class ZMessageTreeNode;
using ZMessageList = QList<std::shared_ptr<ZMessage>>;

class ZMessageThreader {
public:
    using Row = std::shared_ptr<ZMessageTreeNode>;

    // One new row per message, in input order; empty for an empty input.
    static QList<Row> flatNodesWithMessages(const ZMessageList &messages);
    // New rows for all messages, threaded: the roots, each message's row
    // once in the forest; every row that is no root is a child of another.
    // A message removed meanwhile has no row. Roots come in input order,
    // first those that can take children, then rows without usable
    // Message-ID and rows whose Message-ID came earlier.
    static QList<Row> threadNodesWithMessages(const ZMessageList &messages);
    // The same forest from rows already made (a flat list's rows, or the
    // rows of an earlier threading), so that switching the list to threads
    // reads no message value twice: each row keeps its cached values, is
    // taken from its parent and loses its children first (children not
    // given are dropped), and its latest values are forgotten, as are
    // those of the rows it leaves and their ancestors. Nodes that
    // are not rows, rows without message, repeats and rows whose message
    // was removed meanwhile are left out. Rows come in the order given.
    static QList<Row> threadNodesWithNodes(const QList<ZTreeNode::Ptr> &nodes);
    // Attaches the new row under the best matching row of the node's subtree
    // (a direct answer to a row before a deeper match, before a match on an
    // older reference) and answers true; false leaves it unattached. Sent
    // with the list's root, whose direct rows are the threads.
    static bool addThreadChildIfPossible(ZMessageTreeNode &node, const Row &row);
    // For the list's root: attaches the new row as addThreadChildIfPossible
    // does, or appends it to the root; then moves under it the root's rows
    // that answer it, so that a message arriving after its replies gathers
    // them. Answers whether the row went below a thread.
    static bool addThreadChild(ZMessageTreeNode &root, const Row &row);

    // The largest message number and the latest Date of the row's subtree,
    // kept in each row of it whose value was unset.
    static qint64 latestMessageNumber(const ZMessageTreeNode &row);
    static double latestSentTimeInterval(const ZMessageTreeNode &row);
    // Forgets them on the row and every ancestor row.
    static void clearLatestCache(ZMessageTreeNode &row);

private:
    // The bulk threading of fresh or detached rows, in input order.
    static QList<Row> threadRows(std::vector<Row> rows);
    // addChild, then the latest values of the node and above are stale.
    static void attachThreadChild(ZMessageTreeNode &node, const Row &row);
};

// The first "<...>" of the bytes, brackets included; null when there is no
// "<" with a ">" after it.
QByteArray ZMessageTreeNodeCopyBracketedID(const QByteArray &bytes);
// Every "<...>" token in order; stops at a "<" without a ">" after it.
QList<QByteArray> ZMessageTreeNodeBracketedIDs(const QByteArray &bytes);
