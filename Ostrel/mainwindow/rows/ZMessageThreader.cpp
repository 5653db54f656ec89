// Every walk keeps its own stack, and the bulk build's cycle test uses a
// union-find over the rows instead of climbing the parent chain, which would
// make a long chain quadratic.
#include "Ostrel/mainwindow/rows/ZMessageThreader.h"

#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"
#include "Platform/core/ZException.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <typeinfo>
#include <vector>

namespace {

bool isRemovedRowMessage(const ZException &e)
{
    return zb::isName(e, ZMessageRemovedException);
}

const ZMessageTreeNode *asRow(const ZTreeNode::Ptr &node)
{
    return dynamic_cast<const ZMessageTreeNode *>(node.get());
}

// The position just past the first ">" at or after from; -1 without one.
qsizetype closingBracketEnd(const QByteArray &bytes, qsizetype from)
{
    const qsizetype close = bytes.indexOf('>', from);
    return close < 0 ? -1 : close + 1;
}

// The largest value of the subtree, computed bottom-up with an explicit
// stack and kept in every row it passes whose cache was unset. Subtrees
// whose root already holds a value are not entered.
template <typename Value, typename Own, typename Cache>
Value latestOfSubtree(const ZMessageTreeNode &top, Own own, Cache cache, Value unset)
{
    struct Frame {
        const ZMessageTreeNode *row;
        QList<ZTreeNode::Ptr> children;
        qsizetype next;
        Value best;
    };
    const auto childrenOf = [](const ZMessageTreeNode *row) {
        return const_cast<ZMessageTreeNode *>(row)->children().value_or(QList<ZTreeNode::Ptr>());
    };
    const auto larger = [unset](Value a, Value b) {
        if (a == unset) return b;
        if (b == unset) return a;
        return std::max(a, b);
    };
    // Most rows of a list are leaves: no stack for them.
    if (const_cast<ZMessageTreeNode &>(top).numberOfChildren() == 0) {
        const Value value = own(top);
        cache(top) = value;
        return value;
    }
    std::vector<Frame> stack;
    stack.push_back({&top, childrenOf(&top), 0, own(top)});
    Value result = unset;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next < frame.children.size()) {
            const ZMessageTreeNode *child = asRow(frame.children.at(frame.next++));
            if (!child) continue;
            const Value known = cache(*child);
            if (known != unset) {
                frame.best = larger(frame.best, known);
                continue;
            }
            stack.push_back({child, childrenOf(child), 0, own(*child)});
            continue;
        }
        const Value best = frame.best;
        cache(*frame.row) = best;
        stack.pop_back();
        if (stack.empty())
            result = best;
        else
            stack.back().best = larger(stack.back().best, best);
    }
    return result;
}

// The parent hint of bulk threading: In-Reply-To, else the last reference.
QByteArray parentHint(const ZMessageTreeNode &row)
{
    const QByteArray reply = row.inReplyTo();
    if (!reply.isNull()) return reply;
    const auto references = row.references();
    return references && !references->isEmpty() ? references->last() : QByteArray();
}

// The row answers the message of this ID directly.
bool matchesAsDirectAnswer(const ZMessageTreeNode &row, const QByteArray &id)
{
    if (row.inReplyTo() == id) return true;
    const auto references = row.references();
    return references && !references->isEmpty() && references->last() == id;
}

} // namespace

QByteArray ZMessageTreeNodeCopyBracketedID(const QByteArray &bytes)
{
    const qsizetype open = bytes.indexOf('<');
    if (open < 0 || open + 1 >= bytes.size()) return QByteArray();
    const qsizetype end = closingBracketEnd(bytes, open + 1);
    if (end < 0) return QByteArray();
    return bytes.mid(open, end - open);
}

QList<QByteArray> ZMessageTreeNodeBracketedIDs(const QByteArray &bytes)
{
    QList<QByteArray> ids;
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = bytes.indexOf('<', from);
        if (open < 0 || open + 1 >= bytes.size()) break;
        const qsizetype end = closingBracketEnd(bytes, open + 1);
        if (end < 0) break;
        ids.append(bytes.mid(open, end - open));
        from = end;
    }
    return ids;
}

// --- Latest values.

qint64 ZMessageThreader::latestMessageNumber(const ZMessageTreeNode &top)
{
    if (top._latestMessageNumber >= 0) return top._latestMessageNumber;
    return latestOfSubtree<qint64>(
        top,
        [](const ZMessageTreeNode &row) {
            return row._message ? row.messageNumber() : ZMessageTreeNode::unsetNumber;
        },
        [](const ZMessageTreeNode &row) -> qint64 & { return row._latestMessageNumber; },
        ZMessageTreeNode::unsetNumber);
}

double ZMessageThreader::latestSentTimeInterval(const ZMessageTreeNode &top)
{
    if (top._latestSentTimeInterval != 0.0) return top._latestSentTimeInterval;
    return latestOfSubtree<double>(
        top, [](const ZMessageTreeNode &row) { return row.sentTimeInterval(); },
        [](const ZMessageTreeNode &row) -> double & { return row._latestSentTimeInterval; }, 0.0);
}

void ZMessageThreader::clearLatestCache(ZMessageTreeNode &row)
{
    row._latestMessageNumber = ZMessageTreeNode::unsetNumber;
    row._latestSentTimeInterval = 0.0;
    for (Row up = std::dynamic_pointer_cast<ZMessageTreeNode>(row.parent()); up;
         up = std::dynamic_pointer_cast<ZMessageTreeNode>(up->parent())) {
        up->_latestMessageNumber = ZMessageTreeNode::unsetNumber;
        up->_latestSentTimeInterval = 0.0;
    }
}

// --- Building rows.

QList<ZMessageThreader::Row> ZMessageThreader::flatNodesWithMessages(const ZMessageList &messages)
{
    QList<Row> rows;
    rows.reserve(messages.size());
    for (const auto &message : messages)
        rows.append(ZMessageTreeNode::treeNodeWithMessage(message));
    return rows;
}

QList<ZMessageThreader::Row> ZMessageThreader::threadNodesWithMessages(const ZMessageList &messages)
{
    std::vector<Row> rows;
    rows.reserve(size_t(messages.size()));
    for (const auto &message : messages)
        rows.push_back(ZMessageTreeNode::treeNodeWithMessage(message));
    return threadRows(std::move(rows));
}

QList<ZMessageThreader::Row>
ZMessageThreader::threadNodesWithNodes(const QList<ZTreeNode::Ptr> &nodes)
{
    std::vector<Row> rows;
    rows.reserve(size_t(nodes.size()));
    QSet<const ZTreeNode *> seen, parentSet;
    seen.reserve(nodes.size());
    std::vector<ZTreeNode::Ptr> parents; // each once, in the order met
    for (const auto &node : nodes) {
        auto *raw = node && typeid(*node) == typeid(ZMessageTreeNode)
                        ? static_cast<ZMessageTreeNode *>(node.get())
                        : dynamic_cast<ZMessageTreeNode *>(node.get());
        if (!raw || !raw->_message || seen.contains(raw)) continue;
        seen.insert(raw);
        if (auto parent = raw->parent(); parent && !parentSet.contains(parent.get())) {
            parentSet.insert(parent.get());
            parents.push_back(std::move(parent));
        }
        rows.push_back(Row(node, raw));
    }
    // One pass per parent: taking rows out one by one would search and
    // shift a list of 100,000 rows for each of them.
    for (const auto &parent : parents) {
        const auto children = parent->children().value_or(QList<ZTreeNode::Ptr>());
        QList<ZTreeNode::Ptr> kept;
        for (const auto &child : children)
            if (!seen.contains(child.get())) kept.append(child);
        if (kept.size() == children.size()) continue;
        parent->removeAllChildren();
        parent->addChildren(kept);
        // Its thread lost rows: its latest values and those above are stale.
        if (const auto row = std::dynamic_pointer_cast<ZMessageTreeNode>(parent))
            clearLatestCache(*row);
    }
    for (const auto &row : rows) {
        row->removeAllChildren();
        row->_latestMessageNumber = ZMessageTreeNode::unsetNumber;
        row->_latestSentTimeInterval = 0.0;
    }
    return threadRows(std::move(rows));
}

QList<ZMessageThreader::Row> ZMessageThreader::threadRows(std::vector<Row> given)
{
    const qsizetype count = qsizetype(given.size());
    // A row with a parent hint, and its links as the first pass read them:
    // an absent header is not cached by the row, so asking again would read
    // it from the message a second time.
    struct Candidate {
        qsizetype index;
        QByteArray reply;
        std::optional<QList<QByteArray>> references;
        bool referencesRead;
    };
    std::vector<Row> rows;             // every row kept, in input order
    std::vector<char> plain;           // a root that can take no children
    std::vector<Candidate> candidates; // rows with a parent hint
    rows.reserve(size_t(count));
    plain.reserve(size_t(count));
    QHash<QByteArray, qsizetype> byID;
    byID.reserve(count);

    for (auto &row : given) {
        QByteArray id, reply;
        std::optional<QList<QByteArray>> references;
        bool referencesRead = false;
        try {
            id = row->messageID();
            // The parent hint: In-Reply-To, else the last reference.
            if (!id.isNull()) {
                reply = row->inReplyTo();
                if (reply.isNull()) {
                    references = row->references();
                    referencesRead = true;
                }
            }
        } catch (const ZException &e) {
            if (!isRemovedRowMessage(e)) throw;
            continue;
        }
        const qsizetype index = qsizetype(rows.size());
        rows.push_back(std::move(row));
        if (id.isNull()) {
            plain.push_back(1);
            continue;
        }
        // One lookup: an ID met before keeps its first row.
        const qsizetype known = byID.size();
        qsizetype &slot = byID[id];
        if (byID.size() == known) {
            plain.push_back(1);
            continue;
        }
        slot = index;
        plain.push_back(0);
        if (!reply.isNull() || (references && !references->isEmpty()))
            candidates.push_back({index, std::move(reply), std::move(references), referencesRead});
    }

    // up[i] leads towards the root of row i's tree. A candidate is a root
    // while it is processed (only candidates are attached, each once), so
    // the parent lies below it exactly when both share that root.
    std::vector<qsizetype> up(rows.size());
    for (size_t i = 0; i < up.size(); ++i)
        up[i] = qsizetype(i);
    const auto rootOf = [&up](qsizetype i) {
        while (up[size_t(i)] != i) {
            up[size_t(i)] = up[size_t(up[size_t(i)])];
            i = up[size_t(i)];
        }
        return i;
    };
    std::vector<char> attached(rows.size(), 0);

    for (Candidate &candidate : candidates) {
        const qsizetype index = candidate.index;
        const Row &row = rows[size_t(index)];
        if (!candidate.referencesRead) {
            try {
                candidate.references = row->references();
            } catch (const ZException &e) {
                if (!isRemovedRowMessage(e)) throw;
                continue;
            }
        }
        const auto &references = candidate.references;
        qsizetype parent = -1;
        if (!candidate.reply.isNull()) parent = byID.value(candidate.reply, -1);
        if (parent < 0 && references) {
            for (auto it = references->crbegin(); it != references->crend() && parent < 0; ++it)
                parent = byID.value(*it, -1);
        }
        if (parent < 0 || rootOf(parent) == index) continue;
        rows[size_t(parent)]->addChild(row);
        up[size_t(index)] = parent;
        attached[size_t(index)] = 1;
    }

    QList<Row> roots;
    roots.reserve(qsizetype(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i)
        if (!plain[i] && !attached[i]) roots.append(rows[i]);
    for (size_t i = 0; i < rows.size(); ++i)
        if (plain[i]) roots.append(rows[i]);
    return roots;
}

// --- Attaching one new row.

void ZMessageThreader::attachThreadChild(ZMessageTreeNode &node, const Row &row)
{
    node.addChild(row);
    clearLatestCache(node);
}

bool ZMessageThreader::addThreadChildIfPossible(ZMessageTreeNode &top, const Row &row)
{
    if (!row) return false;
    // Depth first from the last child to the first; a row is asked for a
    // direct answer before its subtree and for an older reference after it.
    struct Frame {
        ZMessageTreeNode *node;
        QByteArray id;
        QList<ZTreeNode::Ptr> children;
        qsizetype next; // counts down
    };
    std::optional<QList<QByteArray>> references;
    try {
        references = row->references();
        row->inReplyTo();
    } catch (const ZException &e) {
        if (!isRemovedRowMessage(e)) throw;
        return false;
    }
    const auto olderReferenceMatches = [&references](const QByteArray &id) {
        if (!references || references->size() < 2) return false;
        for (qsizetype i = references->size() - 2; i >= 0; --i)
            if (references->at(i) == id) return true;
        return false;
    };
    std::vector<Frame> stack;
    // Answers false when the node takes the row at once or is not searched.
    const auto enter = [&](ZMessageTreeNode *node) {
        QByteArray id;
        if (node->_message) {
            try {
                id = node->messageID();
            } catch (const ZException &e) {
                if (!isRemovedRowMessage(e)) throw;
            }
            if (id.isNull()) return false;
            if (matchesAsDirectAnswer(*row, id)) {
                attachThreadChild(*node, row);
                return true;
            }
        }
        auto children = node->children().value_or(QList<ZTreeNode::Ptr>());
        const qsizetype last = children.size() - 1;
        stack.push_back({node, id, std::move(children), last});
        return false;
    };
    if (enter(&top)) return true;
    while (!stack.empty()) {
        Frame &frame = stack.back();
        if (frame.next >= 0) {
            auto *child = dynamic_cast<ZMessageTreeNode *>(frame.children.at(frame.next--).get());
            if (child && child != row.get() && enter(child)) return true;
            continue;
        }
        ZMessageTreeNode *node = frame.node;
        const QByteArray id = frame.id;
        stack.pop_back();
        if (node->_message && olderReferenceMatches(id)) {
            attachThreadChild(*node, row);
            return true;
        }
    }
    return false;
}

bool ZMessageThreader::addThreadChild(ZMessageTreeNode &root, const Row &row)
{
    if (!row) return false;
    const bool threaded = addThreadChildIfPossible(root, row);
    if (!threaded) root.addChild(row);
    QByteArray id;
    try {
        id = row->messageID();
    } catch (const ZException &e) {
        if (!isRemovedRowMessage(e)) throw;
    }
    if (id.isNull()) return threaded;
    // Replies that came before the message they answer wait as threads of
    // their own; they move under it now. A reply that the new row itself
    // lies below stays, or the two would form a circle.
    const auto threads = root.children().value_or(QList<ZTreeNode::Ptr>());
    for (const auto &node : threads) {
        auto reply = std::dynamic_pointer_cast<ZMessageTreeNode>(node);
        if (!reply || reply == row || !reply->_message || row->isDescendantOfNode(reply.get()))
            continue;
        try {
            if (parentHint(*reply) != id) continue;
        } catch (const ZException &e) {
            if (!isRemovedRowMessage(e)) throw;
            continue;
        }
        root.removeChildIdenticalTo(reply.get());
        attachThreadChild(*row, reply);
    }
    return threaded;
}
