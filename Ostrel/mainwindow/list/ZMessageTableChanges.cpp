// ZMessageTableController: the folders' changes applied in batches, the
// selection and scroll position saved per folder, the queries on the rows
// and the navigation between them.
#include "Ostrel/mainwindow/list/ZMessageTableController.h"

#include <QHash>
#include <QScrollBar>
#include <QSet>

#include "Ostrel/mainwindow/list/ZMessageTableEvents.h"
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "ZAppKit/views/ZSplitView.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZMessage/store/ZStore.h"

namespace {
const QString selectionDidChangeNotification = QStringLiteral("ZMessageTableSelectionDidChangeNotification");
const QString boundsDidChangeNotification = QStringLiteral("ZMessageTableBoundsDidChangeNotification");
} // namespace

void ZMessageTableController::observeQueuedNotifications()
{
    // The queue and the events may call back late, so each handler checks a guarded pointer
    // instead of trusting this. Observing with m_token as the object keeps the notifications of
    // other tables out.
    const QPointer<ZMessageTableController> self(this);
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    center.addObserver(this, selectionDidChangeNotification, m_token.get(), [self](const ZNotification &) {
        if (self)
            self->saveSelection();
    });
    center.addObserver(this, boundsDidChangeNotification, m_token.get(), [self](const ZNotification &) {
        if (self)
            self->saveVisibleRows();
    });
    m_events->setHandler([self](const QList<ZMessageTableEvents::Event> &events) {
        if (self)
            self->applyEvents(events);
    });
}

void ZMessageTableController::addFolderObservers(const std::shared_ptr<ZFolder> &folder)
{
    m_events->observeFolder(folder);
}

void ZMessageTableController::removeFolderObservers(const std::shared_ptr<ZFolder> &folder)
{
    m_events->stopObservingFolder(folder);
}

// --- Batches

void ZMessageTableController::applyEvents(const QList<ZMessageTableEvents::Event> &events)
{
    // Without a table there are no rows to change, and the batch is dropped.
    if (!m_messageTable)
        return;
    using Kind = ZMessageTableEvents::Event::Kind;
    // The batch is first sorted into sets and only then applied, so many events cost one pass over
    // the rows. The sets hold bare pointers; the events own the messages until this method
    // returns.
    QSet<const ZMessage *> removed;
    QSet<const ZMessage *> flagged;
    QSet<const ZMessage *> recoded;
    ZMessageList added;
    bool foldersGone = false;
    for (const ZMessageTableEvents::Event &event : events) {
        switch (event.kind) {
        case Kind::ConnectionClosed:
            m_events->stopObservingStore(event.store.get());
            break;
        case Kind::FolderDeleted:
            // The call stands before the || on purpose: the other way round, a second deleted
            // folder would be skipped once the flag was set.
            foldersGone = dropFoldersUnder(event.folder) || foldersGone;
            break;
        case Kind::Removed:
            if (!_folders.contains(event.folder))
                break;
            for (const auto &message : event.messages)
                removed.insert(message.get());
            break;
        case Kind::Added:
            // Only folder view takes in new messages; in search mode they are passed over.
            if (_folders.contains(event.folder) && _mode == FolderView)
                added += event.messages;
            break;
        case Kind::FlagsChanged:
            if (_folders.contains(event.folder))
                for (const auto &message : event.messages)
                    flagged.insert(message.get());
            break;
        case Kind::CharsetChanged:
            // No folder check is needed, since redrawRows acts only on rows that show one of these
            // messages.
            for (const auto &message : event.messages)
                recoded.insert(message.get());
            break;
        }
    }
    if (foldersGone) {
        // The reload stands in for the single row changes, so those gathered so far are not
        // applied.
        reloadMessages();
        return;
    }
    // A message added and removed in one batch is not shown.
    if (!removed.isEmpty())
        added.removeIf([&](const std::shared_ptr<ZMessage> &message) { return removed.contains(message.get()); });
    // Three outcomes: nothing means no row was removed, -1 means rows went but no new one was
    // selected, and 0 or more is the row newly selected.
    const std::optional<qint64> chosen = removed.isEmpty() ? std::nullopt : removeRows(removed);
    const bool grew = addRows(added);
    if (chosen || grew) {
        // One sort and one table update cover both the removals and the additions, which have only
        // changed the tree.
        sortTree();
        fireTableDataChanged(false);
        if (chosen && *chosen >= 0 && selectedRowCount() == 1)
            zak::scrollSelectedRowsToVisible(m_messageTable);
    }
    if (!flagged.isEmpty() || !recoded.isEmpty())
        redrawRows(flagged, recoded);
}

bool ZMessageTableController::dropFoldersUnder(const std::shared_ptr<ZFolder> &gone)
{
    // In folder view the folder tree changes its selection instead.
    if (_mode != SearchMode || !gone)
        return false;
    bool dropped = false;
    // Iterates over a copy because the loop removes entries from _folders.
    const ZFolderList folders = _folders;
    for (const std::shared_ptr<ZFolder> &each : folders) {
        // Goes for the deleted folder itself, an equal one, or any folder below it.
        if (each != gone && !each->isEqual(*gone) && !each->isDescendantOfFolder(*gone))
            continue;
        removeFolderCommandWithFolder(each);
        removeFolderObservers(each);
        _folders.removeAll(each);
        dropped = true;
    }
    return dropped;
}

std::optional<qint64> ZMessageTableController::removeRows(const QSet<const ZMessage *> &removed)
{
    // Finds the rows in ascending order, mends the tree around them and then moves the selection.
    // The row numbers here are those from before the removal.
    const QList<ZMessageTreeNode::Ptr> &rows = m_model->rows();
    QList<qint64> found;
    for (qint64 row = 0; row < rows.size(); ++row)
        if (removed.contains(rows.at(row)->message().get()))
            found.append(row);
    if (found.isEmpty())
        return std::nullopt;

    // Each parent's children are rebuilt in one pass: a removed row's
    // replies take its place, in order (and a removed reply's replies
    // theirs).
    QSet<const ZTreeNode *> gone;
    for (qint64 row : std::as_const(found))
        gone.insert(rows.at(row).get());
    QList<ZTreeNode::Ptr> parents;
    QSet<const ZTreeNode *> seenParents;
    for (qint64 row : std::as_const(found)) {
        // Climbs to the nearest ancestor that stays. If a row and its reply both go, both lead to
        // the same parent, which is then rebuilt only once.
        ZTreeNode::Ptr parent = rows.at(row)->parent();
        while (parent && gone.contains(parent.get()))
            parent = parent->parent();
        if (parent && !seenParents.contains(parent.get())) {
            seenParents.insert(parent.get());
            parents.append(parent);
        }
    }
    for (const ZTreeNode::Ptr &parent : std::as_const(parents)) {
        const QList<ZTreeNode::Ptr> children = parent->children().value_or(QList<ZTreeNode::Ptr>());
        QList<ZTreeNode::Ptr> kept;
        kept.reserve(children.size());
        // Filled in reverse so that takeLast yields the children in order. With children a, x, b
        // and x removed, having replies r1 and r2, the kept list becomes a, r1, r2, b.
        QList<ZTreeNode::Ptr> stack(children.rbegin(), children.rend());
        while (!stack.isEmpty()) {
            const ZTreeNode::Ptr node = stack.takeLast();
            if (!gone.contains(node.get())) {
                kept.append(node);
                continue;
            }
            const QList<ZTreeNode::Ptr> replies = node->children().value_or(QList<ZTreeNode::Ptr>());
            // Detaches the replies from the removed node before they get a new parent; the list
            // was fetched beforehand for that reason.
            node->removeAllChildren();
            for (auto it = replies.rbegin(); it != replies.rend(); ++it)
                stack.append(*it);
        }
        parent->removeAllChildren();
        parent->addChildren(kept);
        // The row's replies have changed, so what it cached about the latest of them may no longer
        // hold.
        if (auto *row = dynamic_cast<ZMessageTreeNode *>(parent.get()); row && row->message())
            row->clearLatestCache();
    }

    // The selection moves on from the last removed selected row, in the
    // list's order.
    qint64 anchor = -1;
    QList<qint64> deselect;
    for (qint64 row : std::as_const(found)) {
        if (!zak::isRowSelected(m_messageTable, row))
            continue;
        deselect.append(row);
        // Picks the removed selected row furthest along in reading order: of rows 3, 5 and 6 it is
        // 6 when ascending and 3 when descending.
        anchor = anchor < 0 ? row : (_isDescending ? std::min(anchor, row) : std::max(anchor, row));
    }
    zak::deselectRows(m_messageTable, deselect);
    // Asked after deselecting, so the count covers only rows that stay. If any of those is
    // selected, the selection is left alone.
    if (anchor < 0 || rows.isEmpty() || selectedRowCount() > 0)
        return qint64(-1);
    const QSet<qint64> foundRows(found.begin(), found.end());
    const auto after = [&]() -> qint64 {
        for (qint64 row = anchor + 1; row < rows.size(); ++row)
            if (!foundRows.contains(row))
                return row;
        return -1;
    };
    const auto before = [&]() -> qint64 {
        for (qint64 row = anchor - 1; row >= 0; --row)
            if (!foundRows.contains(row))
                return row;
        return -1;
    };
    // Looks onward in the list's order first, then back. In an ascending list of rows 0 to 6 that
    // loses a selected 5 and 6, nothing follows, so row 4 is chosen.
    qint64 next = _isDescending ? before() : after();
    if (next < 0)
        next = _isDescending ? after() : before();
    // With no row left to choose, the empty list clears the selection.
    selectRows(next >= 0 ? QList<qint64>{next} : QList<qint64>());
    return next;
}

bool ZMessageTableController::addRows(const ZMessageList &added)
{
    if (added.isEmpty())
        return false;
    // Messages already shown are known by address, and each one added joins the set, so a message
    // listed twice in a batch gets one row.
    QSet<const ZMessage *> shown;
    for (const ZMessageTreeNode::Ptr &row : m_model->rows())
        shown.insert(row->message().get());
    bool grew = false;
    for (const std::shared_ptr<ZMessage> &message : added) {
        const std::shared_ptr<ZFolder> folder = message->folder();
        // The folder is checked again as it is now, because events are applied later than they
        // occur and the message may no longer belong to a shown folder.
        if (!folder || !_folders.contains(folder) || shown.contains(message.get()))
            continue;
        shown.insert(message.get());
        const auto node = std::make_shared<ZMessageTreeNode>(message);
        // Threaded lists let the root find the node's place among the threads; otherwise it
        // becomes a top row. Sorting is left to the caller.
        if (_usesThread)
            _rootNode->addThreadChild(node);
        else
            _rootNode->addChild(node);
        grew = true;
    }
    return grew;
}

void ZMessageTableController::redrawRows(const QSet<const ZMessage *> &flagged, const QSet<const ZMessage *> &recoded)
{
    // Only rows on screen are refreshed, which keeps a flag change on thousands of messages cheap.
    const ZRange visible = zak::visibleRows(m_messageTable);
    for (qint64 row = visible.location; row < visible.maxRange(); ++row) {
        const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row);
        if (!node)
            continue;
        const bool recode = recoded.contains(node->message().get());
        // The cache must go before the refresh, or the row would be drawn with the text decoded
        // earlier.
        if (recode)
            node->clearCache();
        if (recode || flagged.contains(node->message().get()))
            m_model->refreshRow(row);
    }
    // Flags can alter the status even when none of the changed rows is visible.
    if (!flagged.isEmpty())
        updateStatus();
}

// --- Saved selection and scroll position

void ZMessageTableController::tableViewSelectionDidChange()
{
    if (_isChangingMode)
        return;
    // Saving is put off through the queue, so the selection handler itself does not write the
    // folder's properties.
    ZNotificationQueue::defaultQueue().enqueueNotification(ZNotification(selectionDidChangeNotification, m_token),
                                                           ZPostingStyle::ASAP);
}

void ZMessageTableController::saveSelection()
{
    // Checked again because a mode change may have begun between the request and this call.
    if (_isChangingMode)
        return;
    // Comes before the saving conditions, so the status follows the selection even where nothing
    // is stored.
    updateSelectedStatus();
    const std::shared_ptr<ZFolderProperty> property = folderProperty();
    // While a load runs, the selection is not yet the one to remember and would overwrite the
    // saved one.
    if (!property || !_autosaveSelectedRows || !holdsMessages(folder()) || isLoading())
        return;
    const QVariantList saved = savedSelection();
    // An empty selection removes the key instead of storing an empty list.
    if (saved.isEmpty())
        property->removePropertyForKey(QStringLiteral("SelectedItems"));
    else
        property->setProperty(saved, QStringLiteral("SelectedItems"));
    property->synchronize();
}

QVariantList ZMessageTableController::savedSelection() const
{
    QVariantList saved;
    for (qint64 row : selectedRows()) {
        const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row);
        const QString identifier = node ? node->identifier().toString() : QString();
        // Each entry pairs the row with the message's identifier; row 4 without an identifier is
        // stored as 4 and "NIL".
        saved << QVariant(QVariantList{row, identifier.isEmpty() ? QStringLiteral("NIL") : identifier});
    }
    return saved;
}

void ZMessageTableController::clipViewBoundsDidChange()
{
    if (_isChangingMode || !_autosaveVisibleRows || !folderProperty() || isLoading())
        return;
    ZNotificationQueue::defaultQueue().enqueueNotification(ZNotification(boundsDidChangeNotification, m_token),
                                                           ZPostingStyle::ASAP);
}

void ZMessageTableController::saveVisibleRows()
{
    const std::shared_ptr<ZFolderProperty> property = folderProperty();
    // The conditions are tested again at delivery, as the folder, the mode or the loading state
    // may have changed since the request.
    if (_isChangingMode || !_autosaveVisibleRows || !property || !m_messageTable || !holdsMessages(folder()) ||
        isLoading())
        return;
    const QScrollBar *bar = m_messageTable->verticalScrollBar();
    const QSize viewport = m_messageTable->viewport()->size();
    const QRectF visible(m_messageTable->horizontalScrollBar()->value(), bar->value(), viewport.width(),
                         viewport.height());
    const int range = bar->maximum() - bar->minimum();
    property->setProperty(ZSplitView::stringFromFrame(visible), QStringLiteral("VisibleRect"));
    property->setProperty(zak::visibleRows(m_messageTable).description(), QStringLiteral("VisibleRows"));
    // The position as a share of the scroll range: value 100 in a range of 0 to 400 gives 0.25.
    // When everything fits, the range is 0 and 0.0 is stored without dividing.
    property->setDouble(range <= 0 ? 0.0 : double(bar->value() - bar->minimum()) / double(range),
                        QStringLiteral("Fraction"));
    property->synchronize();
}

// --- Queries

ZMessageTreeNode::Ptr ZMessageTableController::selectedItem() const
{
    return m_messageTable ? m_model->nodeAtRow(zak::selectedRow(m_messageTable)) : nullptr;
}

std::shared_ptr<ZMessage> ZMessageTableController::selectedMessage() const
{
    const ZMessageTreeNode::Ptr node = selectedItem();
    return node ? node->message() : nullptr;
}

std::optional<QList<ZMessageTreeNode::Ptr>> ZMessageTableController::selectedItems() const
{
    const QList<qint64> rows = selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    QList<ZMessageTreeNode::Ptr> nodes;
    for (qint64 row : rows)
        nodes << m_model->nodeAtRow(row);
    return nodes;
}

std::optional<ZMessageList> ZMessageTableController::selectedMessages() const
{
    // No selection gives nothing, while a selection of only deleted messages gives an empty list;
    // callers can tell the two apart.
    const QList<qint64> rows = selectedRows();
    if (rows.isEmpty())
        return std::nullopt;
    ZMessageList messages;
    for (qint64 row : rows) {
        const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row);
        if (node && node->message() && !node->isDeleted())
            messages << node->message();
    }
    return messages;
}

ZMessageList ZMessageTableController::allMessages() const
{
    ZMessageList messages;
    // Deleted messages are included here, unlike in selectedMessages.
    for (const ZMessageTreeNode::Ptr &node : m_model->rows())
        if (node->message())
            messages << node->message();
    return messages;
}

std::shared_ptr<ZMessage> ZMessageTableController::messageAtRow(qint64 row) const
{
    const ZMessageTreeNode::Ptr node = m_model->nodeAtRow(row);
    return node ? node->message() : nullptr;
}

qint64 ZMessageTableController::rowForMessage(const std::shared_ptr<ZMessage> &message) const
{
    const QList<ZMessageTreeNode::Ptr> &rows = m_model->rows();
    if (!message || rows.isEmpty())
        return -1;
    // From the nearer end of the selected row.
    const qint64 selected = m_messageTable ? zak::selectedRow(m_messageTable) : -1;
    // With 100 rows and row 20 selected the search runs from the top, with row 70 from the bottom.
    // Without a selection it starts at the top only in a descending list.
    const bool fromTop = selected < 0 ? _isDescending : selected < rows.size() / 2;
    const auto matches = [&](qint64 row) {
        const std::shared_ptr<ZMessage> &have = rows.at(row)->message();
        // Identity is tried first, as it is cheaper than isEqual and settles the usual case.
        return have && (have == message || have->isEqual(*message));
    };
    if (fromTop) {
        for (qint64 row = 0; row < rows.size(); ++row)
            if (matches(row))
                return row;
    } else {
        for (qint64 row = rows.size() - 1; row >= 0; --row)
            if (matches(row))
                return row;
    }
    return -1;
}

qint64 ZMessageTableController::rowSatisfying(const std::function<bool(const ZMessageTreeNode &)> &condition,
                                              qint64 fromRow, bool down) const
{
    const qint64 n = m_model->rowCount();
    if (n == 0)
        return -1;
    // The search leaves out the start row, runs to the end of the list, then wraps and tests the
    // start row last. Going down from row 7 of 10, it tests 8, 9, then 0 to 7.
    qint64 start = fromRow;
    if (start < 0 || start >= n) {
        const QList<qint64> selected = selectedRows();
        // Without a valid row the search starts from the edge of the selection that lies in its
        // direction. With no selection it starts just outside the list, at -1 or n, so the first
        // pass covers every row.
        start = down ? (selected.isEmpty() ? -1 : selected.last()) : (selected.isEmpty() ? n : selected.first());
    }
    const auto test = [&](qint64 row) { return condition(*m_model->nodeAtRow(row)); };
    if (down) {
        for (qint64 row = start + 1; row < n; ++row)
            if (test(row))
                return row;
        if (start < 0)
            return -1; // no wrap without a start
        for (qint64 row = 0; row <= start; ++row)
            if (test(row))
                return row;
    } else {
        for (qint64 row = start - 1; row >= 0; --row)
            if (test(row))
                return row;
        // A start of n means the first pass has already seen all rows, and wrapping would find
        // nothing new.
        if (start >= n)
            return -1;
        for (qint64 row = n - 1; row >= start; --row)
            if (test(row))
                return row;
    }
    return -1;
}

qint64 ZMessageTableController::stepRow(qint64 row, bool forward) const
{
    const qint64 n = m_model->rowCount();
    if (n == 0)
        return -1;
    // Forward in the list's order: down when ascending, up when descending.
    const bool down = forward != _isDescending;
    if (row < 0 || row >= n) {
        const QList<qint64> selected = selectedRows();
        // With neither a row nor a selection, the step lands on the first row met in that
        // direction.
        if (selected.isEmpty())
            return down ? 0 : n - 1;
        row = down ? selected.last() : selected.first();
    }
    // Stops at the ends instead of wrapping: stepping down from the last row returns the last row.
    return down ? std::min(row + 1, n - 1) : std::max<qint64>(row - 1, 0);
}

qint64 ZMessageTableController::nextMessageRowFromRow(qint64 row) const
{
    return stepRow(row, true);
}

qint64 ZMessageTableController::previousMessageRowFromRow(qint64 row) const
{
    return stepRow(row, false);
}

namespace {
bool rowIsUnread(const ZMessageTreeNode &node)
{
    return !node.isSeen();
}
bool rowIsFlagged(const ZMessageTreeNode &node)
{
    return node.isFlagged();
}
} // namespace

qint64 ZMessageTableController::nextUnreadMessageRowFromRow(qint64 row) const
{
    // The third argument is the direction: next means down when ascending and up when descending.
    // Unlike stepRow, this search wraps around.
    return rowSatisfying(rowIsUnread, row, !_isDescending);
}

qint64 ZMessageTableController::previousUnreadMessageRowFromRow(qint64 row) const
{
    // The opposite direction of the next search, with the same wrapping, so a lone unread row can
    // be returned as its own predecessor.
    return rowSatisfying(rowIsUnread, row, _isDescending);
}

qint64 ZMessageTableController::nextFlaggedMessageRowFromRow(qint64 row) const
{
    return rowSatisfying(rowIsFlagged, row, !_isDescending);
}

qint64 ZMessageTableController::previousFlaggedMessageRowFromRow(qint64 row) const
{
    // Returns -1 when no row is flagged, so callers must check before selecting.
    return rowSatisfying(rowIsFlagged, row, _isDescending);
}
