#pragma once
// ZMessageTableController: the message list of a main window. In folder view
// (mode 0) it shows the messages of the one folder chosen in the folder
// tree; several folders chosen show an empty list. A folder is loaded by a
// job (ZMessageListLoadCommand) whose thread also makes, threads and sorts
// the rows; the finished rows come in as one reset of the model, so the main
// thread never waits for a folder. Every later change of the rows ends in
// one refresh (fireTableDataChanged) that keeps the selection and the scroll
// position, or, after a load, restores the folder's saved ones. A folder of
// an online IMAP account also gets one background update when chosen; the
// new messages then arrive as folder notices.
//
// The view holds the table (a ZTableView over ZMessageTableModel, whose
// rows are exactly the sorted rows), and below it the status line ("%lu
// messages (%lu unread), %ld selected") with the activity indicator, which
// turns while any job of the application runs.
//
// Main thread only. Job ends arrive on the job's thread and are moved to the
// main thread before they touch anything; once the window closed (or the
// controller went) they only drop what they carry.

#include <QObject>
#include <QSet>
#include <functional>
#include <QPointer>
#include <QSize>
#include <memory>
#include <optional>

#include <QLabel>

#include "Ostrel/mainwindow/list/ZMessageListLoadCommand.h"
#include "Ostrel/mainwindow/list/ZMessageTableEvents.h"
#include "ZAppKit/controls/ZAKProgressIndicator.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZMessage/store/ZFolder.h"

class ZAccount;
class ZFolderProperty;
class ZJob;
class ZMessage;
class ZMessageTableJobObserver;
class ZMessageTableDelegate;
class ZMessageTableModel;
class ZStore;

class ZMessageTableController : public QObject {
    Q_OBJECT
public:
    enum Mode : qint64 { FolderView = 0, SearchMode = 1 };

    explicit ZMessageTableController(QObject *parent = nullptr);
    ~ZMessageTableController() override;

    // The list's whole view; the window places it. Null after windowWillClose.
    QWidget *view() const { return m_view; }
    ZTableView *messageTable() const { return m_messageTable; }
    QWidget *statusView() const { return m_statusView; }
    QLabel *statusField() const { return m_statusField; }
    ZAKProgressIndicator *progressIndicator() const { return m_progressIndicator; }
    ZMessageTableModel *model() const { return m_model; }
    ZMessageTableDelegate *delegate() const { return m_delegate; }
    // The smallest size of the view.
    static QSize minSize() { return QSize(340, 27); }

    qint64 mode() const { return _mode; }
    quint64 unreadMessageCount() const { return _unreadMessageCount; }
    quint64 flaggedMessageCount() const { return _flaggedMessageCount; }
    // The rows in display order.
    const QList<ZMessageTreeNode::Ptr> &sortedMessages() const;
    const ZMessageTreeNode::Ptr &rootNode() const { return _rootNode; }

    // Folder view with exactly one folder: that folder; else null.
    std::shared_ptr<ZFolder> folder() const;
    // The folders of the list in search mode, or the one folder of folder
    // view; nothing otherwise.
    std::optional<ZFolderList> folders() const;
    std::shared_ptr<ZFolderProperty> folderProperty() const;
    std::shared_ptr<ZStore> store() const;
    std::shared_ptr<ZAccount> account() const;

    // The folder tree's selection (nothing for none). The same folders
    // again change nothing.
    void setFolders(const std::optional<ZFolderList> &folders);
    // Starts loading one folder of the list.
    void loadMessagesInFolder(const std::shared_ptr<ZFolder> &folder);
    // Closes a folder of the list without expunging; it stays in the list.
    void closeFolder(const std::shared_ptr<ZFolder> &folder);
    // Empties the list, aborts its loads and closes its folders. The table
    // shows the empty list at the next refresh.
    void removeAllFolders();
    // Rebuilds the tree from the loaded messages, sorts and refreshes.
    void reloadMessages();
    // Sorts the tree again and refreshes.
    void sortMessages();
    // Shows the tree's rows, keeping the selection and, unless
    // scrollToSelection, the scroll position; after a load the folder's
    // saved ones instead.
    void fireTableDataChanged(bool scrollToSelection);
    void updateStatus();
    void updateSelectedStatus();
    // A load of the list waits or runs.
    bool isLoading() const;

    // --- Sort and display settings, kept per folder.
    QString sortID() const { return _sortID; }
    void setSortID(const QString &identifier);
    // The column tag of the sort column; -1 for none.
    int sortIDTag() const;
    bool isDescending() const { return _isDescending; }
    void setDescending(bool descending);
    bool usesThread() const { return _usesThread; }
    void setUsesThread(bool thread);
    bool removesTopBrackets() const { return _removesTopBrackets; }
    void setRemovesTopBrackets(bool remove);
    bool sortsByLatestDate() const { return _sortsByLatestDate; }
    void setSortsByLatestDate(bool latest);
    bool showsFromAddress() const { return _showsFromAddress; }
    bool showsToAddress() const { return _showsToAddress; }
    bool autosaveSortInformations() const { return _autosaveSortInformations; }
    void setAutosaveSortInformations(bool autosave) { _autosaveSortInformations = autosave; }
    // What a click on the column's header does: the sort column flips its
    // direction, another becomes the sort column.
    void didClickTableColumn(int tag);

    bool autosaveSelectedRows() const { return _autosaveSelectedRows; }
    void setAutosaveSelectedRows(bool autosave) { _autosaveSelectedRows = autosave; }
    bool autosaveVisibleRows() const { return _autosaveVisibleRows; }
    void setAutosaveVisibleRows(bool autosave) { _autosaveVisibleRows = autosave; }

    // --- Queries on the rows (ZMessageTableChanges.cpp); -1 is no row.
    // The node of the selected row (the current one, else the last).
    ZMessageTreeNode::Ptr selectedItem() const;
    std::shared_ptr<ZMessage> selectedMessage() const;
    // Ascending; nothing without a selection. Messages leave out rows
    // without one and deleted ones.
    std::optional<QList<ZMessageTreeNode::Ptr>> selectedItems() const;
    std::optional<ZMessageList> selectedMessages() const;
    ZMessageList allMessages() const;
    std::shared_ptr<ZMessage> messageAtRow(qint64 row) const;
    // The row of an equal message; -1 for none.
    qint64 rowForMessage(const std::shared_ptr<ZMessage> &message) const;
    qint64 nextMessageRowFromRow(qint64 row) const;
    qint64 previousMessageRowFromRow(qint64 row) const;
    qint64 nextUnreadMessageRowFromRow(qint64 row) const;
    qint64 previousUnreadMessageRowFromRow(qint64 row) const;
    qint64 nextFlaggedMessageRowFromRow(qint64 row) const;
    qint64 previousFlaggedMessageRowFromRow(qint64 row) const;
    // The saved form of the selection: (row, Message-ID or "NIL") pairs.
    QVariantList savedSelection() const;

    // One batch of the folders' changes, on the main thread.
    void applyEvents(const QList<ZMessageTableEvents::Event> &events);

    // The window closes: the controller lets go of its view.
    void windowWillClose();

    // Job ends, on the main thread (ZMessageTableJobObserver).
    void jobDidEnd(const std::shared_ptr<ZJob> &job);
    void setIndicatorAnimating(bool animating);

private:
    void buildView();
    ZMessageListOrder order() const;
    bool holdsMessages(const std::shared_ptr<ZFolder> &folder) const;
    void postLoad(const std::shared_ptr<ZMessageListLoadCommand> &command);
    void postUpdate(const std::shared_ptr<ZFolder> &folder);
    void loadMessages();
    void sortTree();
    void removeAllMessages();
    void abortFolderCommand(const std::shared_ptr<ZMessageLoadCommand> &command);
    void abortAllFolderCommands();
    void removeFolderCommandWithFolder(const std::shared_ptr<ZFolder> &folder);
    bool folderCommandsIsRunning() const;
    void restoreFolderProperty();
    void updateTableColumns();
    void storeSortSetting(const QString &key, const QVariant &value);
    // rows: the tree's rows when the caller has them already.
    void showRows(bool restore, bool scrollToSelection, const QList<ZMessageTreeNode::Ptr> *rows = nullptr);
    void restoreScrollPosition();
    qint64 selectedRowCount() const;
    QList<qint64> selectedRows() const;
    void selectRows(const QList<qint64> &rows);
    // The rows a saved selection (SelectedItems) names now.
    QList<qint64> rowsOfSavedSelection(const QVariantList &saved) const;
    // The rows of the nodes, else of their messages, in ascending order.
    QList<qint64> rowsOfNodes(const QList<ZMessageTreeNode::Ptr> &nodes) const;
    // ZMessageTableChanges.cpp
    void observeQueuedNotifications();
    void addFolderObservers(const std::shared_ptr<ZFolder> &folder);
    void removeFolderObservers(const std::shared_ptr<ZFolder> &folder);
    bool dropFoldersUnder(const std::shared_ptr<ZFolder> &gone);
    // Takes the rows of the messages out of the tree and moves the
    // selection on; nothing when none is a row, else the row selected
    // instead (-1 for none).
    std::optional<qint64> removeRows(const QSet<const ZMessage *> &removed);
    bool addRows(const ZMessageList &added);
    void redrawRows(const QSet<const ZMessage *> &flagged, const QSet<const ZMessage *> &recoded);
    void tableViewSelectionDidChange();
    void saveSelection();
    void clipViewBoundsDidChange();
    void saveVisibleRows();
    // One row on in the list's order (forward) or back, from the row or,
    // outside the rows, from the selection.
    qint64 stepRow(qint64 row, bool forward) const;
    qint64 rowSatisfying(const std::function<bool(const ZMessageTreeNode &)> &condition, qint64 fromRow,
                         bool down) const;
    void showAlert(const QString &title, const QString &reason);

    QPointer<QWidget> m_view;
    QPointer<ZTableView> m_messageTable;
    QPointer<QWidget> m_statusView;
    QPointer<QLabel> m_statusField;
    QPointer<ZAKProgressIndicator> m_progressIndicator;
    ZMessageTableModel *m_model = nullptr;
    ZMessageTableDelegate *m_delegate = nullptr; // owned by the table
    std::shared_ptr<ZMessageTableJobObserver> m_jobObserver;
    std::shared_ptr<ZMessageTableEvents> m_events;
    std::shared_ptr<ZObject> m_token; // the sender of the list's queued notifications

    qint64 _mode = FolderView;
    bool _isChangingMode = false;
    ZFolderList _folders;
    QList<std::shared_ptr<ZMessageLoadCommand>> _folderCommands;
    // Loads posted whose end has not come back yet.
    QList<std::shared_ptr<ZMessageLoadCommand>> m_loadsInFlight;
    ZMessageTreeNode::Ptr _rootNode = std::make_shared<ZMessageTreeNode>();
    bool _hasSortedMessages = false;
    quint64 _unreadMessageCount = 0;
    quint64 _flaggedMessageCount = 0;
    bool _shouldRestoreFolderProperty = false;

    QString _sortID;
    bool _isDescending = false;
    bool _usesThread = false;
    bool _sortsByLatestDate = false;
    bool _removesTopBrackets = false;
    bool _showsFromAddress = true;
    bool _showsToAddress = false;
    bool _autosaveSortInformations = false;
    bool _autosaveSelectedRows = false;
    bool _autosaveVisibleRows = false;
};
