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

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "Ostrel/app/ZMenuMirror.h"
#include "Ostrel/mainwindow/list/ZMessageListLoadCommand.h"
#include "Ostrel/mainwindow/list/ZMessageTableEvents.h"
#include "Ostrel/mainwindow/rows/ZMessageDragSource.h"
#include "ZAppKit/controls/ZAKProgressIndicator.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZMessage/store/ZFolder.h"

class ZAccount;
class ZMailAccount;
class ZFolderProperty;
class QMimeData;
class QVBoxLayout;
class ZSearchTerm;
class ZJob;
class ZMessage;
class ZMessageTableJobObserver;
class ZMessageTableDelegate;
class ZMessageTableModel;
class ZStore;

class ZMessageTableController : public QObject, public ZMessageDragSource {
    Q_OBJECT
public:
    enum Mode : qint64 { FolderView = 0, SearchMode = 1 };
    // The search targets, by the tag of their item in the target pop-up.
    enum SearchTarget : int {
        FromTarget = 0,
        ToTarget = 1,
        CcTarget = 2,
        AnyRecipientTarget = 4,
        SubjectTarget = 11,
        AnyHeaderTarget = 20,
        BodyTarget = 21,
        EntireMessageTarget = 22,
        CustomTarget = -2,
    };
    // The names the column layout is saved under in each mode.
    static const QString folderViewAutosaveName; // "MessageTableView"
    static const QString searchAutosaveName;     // "MessageTableViewForSearch"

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

    // --- Columns (ZMessageTableColumnLayout.cpp)
    // Folder view: whether the table saves its layout; search mode keeps
    // the value for the return to folder view.
    void setAutosaveTableColumns(bool autosave);
    // Every column shown, no sort indicator.
    void setDefaultTableColumns();
    bool isTableColumnShownWithTag(int tag) const;
    // The address columns are the folder's choice (and bring back the
    // widths kept for that number of address columns); any other column is
    // shown or hidden, the last shown one never.
    void toggleTableColumnShownWithTag(int tag);
    // What a click on the column's header does, unless it is the sort
    // column already.
    void sortMessagesUsingTableColumnWithTag(int tag);
    // The thread button in the table's corner, on toolkits that had one;
    // null otherwise.
    QAbstractButton *threadButton() const;
    void updateThreadButton();

    // --- Search mode (ZMessageTableSearch.cpp)
    // Folder view (0) or search mode (1).
    void setMode(qint64 mode);
    // The term of the chosen target and text; null outside search mode.
    std::shared_ptr<ZSearchTerm> searchTerm() const;
    // The folders the next search covers.
    const ZFolderList &selectedFolders() const { return _selectedFolders; }
    QWidget *searchView() const { return m_searchView; }
    QComboBox *searchTargetPopUp() const { return m_searchTargetPopUp; }
    QLineEdit *searchTextField() const { return m_searchTextField; }
    QPushButton *searchButton() const { return m_searchButton; }
    bool isSearching() const { return m_searchRunning; }
    void searchTargetPopUpClicked();
    void startSearch();
    // Stops every search job; the matches found stay.
    void cancelSearch();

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
    // --- Opening (ZMessageTableOpening.cpp)
    // Opens the row's message in a viewer (ZMessageOpening), a draft or
    // template in the composer (the editor), then selects the row alone.
    void openMessageAtRow(qint64 row);
    void openSelectedMessage();
    using MessageEditor =
        std::function<void(const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account)>;
    // The window's way to the composer; none opens no drafts.
    void setMessageEditor(MessageEditor editor) { m_messageEditor = std::move(editor); }
    // Whether a refresh of a folder whose messages had all been read
    // selects the next unread one even when it does not scroll to the
    // selection: the window answers (two-pane mode, no viewer of the list
    // showing the folder). None: never.
    void setSelectsNextUnreadMessage(std::function<bool()> answer) { m_selectsNextUnread = std::move(answer); }
    // How every list opens a message in a viewer window that then steps
    // through this list; none: through ZMessageOpening, without the list.
    using ViewerOpener = std::function<void(const std::shared_ptr<ZMessage> &message, ZMessageTableController *list)>;
    static void setViewerOpener(ViewerOpener opener);
    // For the menus; each NO without a selection.
    bool areAllSelectedItemsInTrash() const;
    bool areItemsInTrashSelected() const;
    bool areAllSelectedItemsRemote() const;
    bool areRemoteItemsSelected() const;
    bool areTextItemsSelected() const;
    bool areAllSelectedItemsComposite() const;
    bool areAllSelectedItemsPartial() const;

    // The saved form of the selection: (row, Message-ID or "NIL") pairs.
    QVariantList savedSelection() const;

    // --- Display (ZMessageTableDisplay.cpp)
    // The table's context menu: the Label and Apply Rules submenus mirror
    // the models (the application's menus); their items go to the handler.
    QMenu *contextMenu() const { return m_contextMenu; }
    void setContextSubmenus(std::shared_ptr<ZMenuModel> labels, std::shared_ptr<ZMenuModel> applyRules,
                            ZMenuMirror::Handler handler, ZMenuMirror::Validator validator = {});
    // Font, row colours, grid and antialiasing from the appearance settings.
    void applyAppearance();

    // --- Drag and drop (ZMessageTableDragging.cpp)
    // The rows of the last drag that started here; the items of those rows
    // (rows gone since skipped), nothing when no drag started here.
    QList<qint64> draggedRows() const;
    std::optional<QList<ZMessageTreeNode::Ptr>> draggedItems() const override;
    // The drag of the rows; null refuses it (none, or one in a POP3 server
    // folder).
    QMimeData *mimeDataForRows(const QList<qint64> &rows);
    // Rows of another list with a message in another folder, or local
    // ".eml" files, onto a list that shows one folder holding messages.
    bool validateDrop(const QMimeData *data, Qt::DropAction action) const;
    // Posts the copy (CopyAction, and always for files) or move; true when
    // the job was taken.
    bool acceptDrop(const QMimeData *data, Qt::DropAction action);

Q_SIGNALS:
    // The thread button was clicked (the window switches threading).
    void toggleMessageThread();

public:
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
    void observeDisplaySettings();
    void setUpTableColumns();
    void saveTableColumnsCache();
    void loadTableColumnsCache();
    void buildSearchView(QVBoxLayout *layout);
    void adjustMessageTableView();
    void setSearchViewIsRunning(bool running);
    void setFindStringInSearchTextField(bool force);
    void updateSearchButton();
    bool allUnderOutboxes(const ZFolderList &folders) const;
    void searchJobDidEnd(const std::shared_ptr<ZMessageListLoadCommand> &command);
    void displayPropertyDidChange();

    QPointer<QWidget> m_view;
    QPointer<ZTableView> m_messageTable;
    QPointer<QWidget> m_statusView;
    QPointer<QLabel> m_statusField;
    QPointer<ZAKProgressIndicator> m_progressIndicator;
    ZMessageTableModel *m_model = nullptr;
    ZMessageTableDelegate *m_delegate = nullptr; // owned by the table
    QPointer<QMenu> m_contextMenu;               // owned by the table
    QList<QPointer<QMenu>> m_contextSubmenus;
    QPointer<QAbstractButton> m_threadButton;
    QPointer<QWidget> m_searchView;
    QPointer<QComboBox> m_searchTargetPopUp;
    QPointer<QLineEdit> m_searchTextField;
    QPointer<QPushButton> m_searchButton;
    bool m_searchRunning = false;
    MessageEditor m_messageEditor;
    std::function<bool()> m_selectsNextUnread;
    bool m_cacheSavePending = false;
    std::shared_ptr<ZMessageTableJobObserver> m_jobObserver;
    std::shared_ptr<ZMessageTableEvents> m_events;
    std::shared_ptr<ZObject> m_token; // the sender of the list's queued notifications

    qint64 _mode = FolderView;
    bool _isChangingMode = false;
    ZFolderList _folders;
    ZFolderList _selectedFolders;
    std::shared_ptr<ZSearchTerm> _searchTerm;
    QString _searchTermDesc;
    bool _selectsCustomTarget = false;
    bool _autosaveTableColumnsCache = false;
    bool _saveTableColumnsCacheDisabled = false;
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
    QList<qint64> _draggedRows;
    bool _hasDraggedRows = false;
};
