#pragma once
// ZMessageListLoadCommand: the loading of one folder for the message list,
// run as a job: the folder's messages (ZMessageLoadCommand), then their rows
// made, threaded and sorted on the job's thread, so that the main thread only
// swaps the finished tree in. A load that fails keeps the rows of what it
// gathered before failing, and the failure passes on.
//
// Two loads are equal only when they are the same object: two windows may
// load the same folder at once.
//
// The finished rows are guarded by m_rowsLock: the job thread sets them,
// the main thread takes them after the job ended.

#include <mutex>

#include "Ostrel/commands/folder/ZMessageLoadCommand.h"
#include "Ostrel/mainwindow/rows/ZMessageTreeNode.h"

// How the list orders its rows: a sort key of ZMessageTreeNode, flat or
// threaded, threads by their latest date or not.
struct ZMessageListOrder {
    qint64 sortKey = ZMessageTreeNode::MessageNumber;
    bool descending = false;
    bool threaded = false;
    bool latestDate = false;

    bool operator==(const ZMessageListOrder &) const = default;
};

// A tree of rows under an invisible root and its rows in display order.
struct ZMessageListRows {
    ZMessageTreeNode::Ptr root = std::make_shared<ZMessageTreeNode>();
    QList<ZMessageTreeNode::Ptr> rows;

    // Adds the messages of one folder under the root, threaded among
    // themselves or flat; not sorted.
    void addMessages(const ZMessageList &messages, bool threaded);
    // Sorts the tree (every level when threaded, else the top rows).
    void sort(const ZMessageListOrder &order);
    // rows becomes every node under the root, depth first.
    void flatten();
};

class ZMessageListLoadCommand : public ZMessageLoadCommand {
    Z_OBJECT(ZMessageListLoadCommand)
public:
    // With a search term only the matching messages (search mode).
    ZMessageListLoadCommand(const std::shared_ptr<ZFolder> &folder, const ZMessageListOrder &order,
                            const std::shared_ptr<ZSearchTerm> &searchTerm = nullptr);

    const ZMessageListOrder &order() const { return m_order; }
    // The finished rows, once; nothing before the job ended or after an
    // abort.
    std::optional<ZMessageListRows> takeRows();

    bool isEqual(const ZObject &other) const override { return &other == this; }
    size_t hash() const override;

protected:
    void doInvoke() override;

private:
    const ZMessageListOrder m_order;
    std::mutex m_rowsLock;
    std::optional<ZMessageListRows> m_rows; // guarded by m_rowsLock
};
