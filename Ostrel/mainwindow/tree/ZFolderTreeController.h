#pragma once
// ZFolderTreeController: the folder pane of a main window. It owns the
// outline (a plain ZOutlineView with one column, ZImageAndTextCell cells)
// and its model over a tree of folder nodes: one row per account, the
// folders below. It follows the accounts (added, removed, renamed, online
// or offline, server path prefix changed), the folders' message counts
// (rows reloaded once per idle pass), and the stores' folder events
// (created, renamed, deleted, connection closed), which reach it from any
// thread and are applied on the main thread as one batch per delivery,
// keeping the selection and the open folders (ZFolderTreeUpdates.cpp).
// The selection is stored by the outline itself under "ZOutlineView
// SelectedItems FolderTreeView", the open rows by the controller under
// "ZOutlineView ExpandedItems FolderTreeView"; stored identifiers that no
// longer name a row are ignored. Opening a row of an online IMAP account
// posts one subfolder update per idle pass for the rows opened meanwhile
// (their minimum cover); opening rows itself posts none.
//
// The folder operations (ZFolderTreeOperations.cpp): New Folder, Rename and
// Delete with their prompts and confirmations, Empty Trash, each posted as
// a command job through the application controller; the tree changes when
// the stores report it. Drag and drop (ZFolderTreeDragging.cpp): account
// rows reorder, folder rows reorder or move, message rows of a list and
// local .eml files are copied or moved onto a folder. A drop the validation
// refuses never starts anything.
//
// Main thread only, except addWorkingThread and removeWorkingThread (the
// folder commands' threads). Owns the outline until the window takes it
// (view()); every call that needs the outline does nothing once it is gone
// or after windowWillClose.

#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include "Ostrel/mainwindow/tree/ZFolderTreeEvents.h"
#include "ZAppKit/tree/ZTreeNode.h"
#include "ZAppKit/views/ZOutlineViewDelegate.h"

class QModelIndex;
class ZAccount;
class ZDefaultFolderTreeNode;
class ZFolder;
class ZFolderTreeModel;
class ZFolderTreeNode;
class ZFolderTreeProperty;
class ZMailAccount;
class ZNotification;
class ZOutlineView;
class ZStore;
class ZCommand;

extern const QString ZFolderTreeViewAutosaveName; // "FolderTreeView"

class ZFolderTreeJobObserver;
class ZJob;
class QMimeData;

class ZFolderTreeController : public QObject,
                              public ZOutlineViewShouldCollapseAutoExpandedItems,
                              public ZOutlineViewValidateDrop,
                              public ZOutlineViewAcceptDrop {
    Q_OBJECT
public:
    explicit ZFolderTreeController(QObject *parent = nullptr);
    ~ZFolderTreeController() override;

    // The outline; null after the window closed. The window places it.
    ZOutlineView *folderTree() const;
    ZFolderTreeModel *model() const { return m_model; }
    const std::shared_ptr<ZFolderTreeNode> &rootNode() const { return m_root; }
    // Where the tree's store events and working threads are kept.
    const std::shared_ptr<ZFolderTreeEvents> &events() const { return m_events; }

    // Replaces every account row; the rows follow the root's stored order.
    void setAccounts(const QList<std::shared_ptr<ZAccount>> &accounts);
    // Appends the account's row (accounts without a local store get none).
    void addAccount(const std::shared_ptr<ZAccount> &account);
    void removeAccount(const std::shared_ptr<ZAccount> &account);
    // The account row of the account; null when it has none.
    std::shared_ptr<ZDefaultFolderTreeNode> accountNode(const ZAccount *account) const;

    // The selected row's node (the first one); null without a selection.
    std::shared_ptr<ZFolderTreeNode> selectedItem() const;
    QList<std::shared_ptr<ZFolderTreeNode>> selectedItems() const;
    std::shared_ptr<ZAccount> selectedAccount() const;
    // The distinct accounts of the selection's minimum cover, in order.
    QList<std::shared_ptr<ZAccount>> selectedAccounts() const;
    QList<std::shared_ptr<ZMailAccount>> selectedMailAccounts() const;

    bool autosaveSelectedItems() const;
    void setAutosaveSelectedItems(bool autosave);
    bool autosaveExpandedItems() const { return m_autosaveExpandedItems; }
    void setAutosaveExpandedItems(bool autosave) { m_autosaveExpandedItems = autosave; }
    void saveSelectedItems();
    void restoreSelectedItems();
    void saveExpandedItems();
    void restoreExpandedItems();
    static QString selectedItemsKey();
    static QString expandedItemsKey();

    // Reloads the node's row once the main loop is idle (repeats merge).
    void reloadItemWhenIdle(const std::shared_ptr<ZTreeNode> &node);
    // Detaches from the outline; from then on the controller changes nothing.
    void windowWillClose();

    // The threads that run a folder create, rename or delete command this
    // window posted: a folder created there is shown with its path opened.
    // Any thread.
    void addWorkingThread(std::thread::id thread);
    void removeWorkingThread(std::thread::id thread);

    // Closes and deselects the Trash rows of the accounts; true when a row
    // changed. The static form asks every live controller (the hook of the
    // account actions' empty-trash).
    bool collapseTrashesInAccounts(const QList<std::shared_ptr<ZAccount>> &accounts);
    static bool collapseTrashesInAllTrees(const QList<std::shared_ptr<ZAccount>> &accounts);

    // The node of the folder among the rows loaded so far (loading the
    // children on the path); null when none.
    std::shared_ptr<ZFolderTreeNode> nodeForFolder(const ZFolder &folder);
    // As nodeForFolder, making the missing nodes on the path; *topmostMade
    // gets the highest node made (null when none was).
    std::shared_ptr<ZFolderTreeNode> findOrCreateNodeForFolder(const std::shared_ptr<ZFolder> &folder,
                                                               std::shared_ptr<ZFolderTreeNode> *topmostMade = nullptr);

    bool outlineViewShouldCollapseAutoExpandedItemsForDeposited(ZOutlineView *view, bool deposited) override;

    // The folder chooser's use: no subfolder updates when rows open, and
    // no drags.
    void setPostsSubfolderUpdates(bool posts) { m_postsSubfolderUpdates = posts; }
    // With one selected folder: it stays selected when it or a folder above
    // it is renamed (the chooser's outline).
    void setKeepsSelectionThroughRenames(bool keeps) { m_keepsSelectionThroughRenames = keeps; }
    // Selects the node (opening the rows above it) and scrolls it into view.
    void selectItemByForce(const std::shared_ptr<ZFolderTreeNode> &node);

    // --- Folder operations (ZFolderTreeOperations.cpp)
    // Why the name cannot be given to a new or renamed folder below parent
    // (empty, holds "/", names a reserved folder at the account's top); a
    // null text when it can. The server's own delimiter is checked by the
    // command, on its thread: the window never asks the server.
    static QString folderNameProblem(ZFolderTreeNode &parent, const QString &name, const ZFolderTreeNode *renamed = nullptr);
    // Posts the command as a job titled "[%@] %@" (the account's name, the
    // status); an observed job tells the tree which threads run the user's
    // folder commands. False when the application refused it.
    bool postCommand(const std::shared_ptr<ZCommand> &command, const QString &accountName, const QString &status,
                     bool observed);
    // Whether Empty Trash has anything to do for the selection.
    QList<std::shared_ptr<ZAccount>> accountsWithTrashToEmpty() const;

public Q_SLOTS:
    // Menu and toolbar actions: each returns at once and does its work on
    // the next pass of the main loop; emptyTrash beeps at once when there
    // is nothing to empty.
    void createNewFolder(QObject *sender = nullptr);
    void renameFolder(QObject *sender = nullptr);
    void deleteFolder(QObject *sender = nullptr);
    void emptyTrash(QObject *sender = nullptr);

public:
    // --- Drag and drop (ZFolderTreeDragging.cpp)
    // The rows of the last drag that started in this outline.
    QList<std::shared_ptr<ZFolderTreeNode>> draggedItems() const;
    // The data of a drag of the rows; null refuses the drag (rows of
    // different kinds or parents, none).
    QMimeData *writeItems(const QList<std::shared_ptr<ZFolderTreeNode>> &items);
    Qt::DropAction outlineViewValidateDrop(ZOutlineView *view, const QDropEvent *info,
                                           ZOutlineDropTarget &target) override;
    bool outlineViewAcceptDrop(ZOutlineView *view, const QDropEvent *info, const ZOutlineDropTarget &target,
                               Qt::DropAction operation) override;

    // The store and node events of one delivery, in order (main thread).
    void applyEvents(const QList<ZFolderTreeEvents::Event> &events);

private:
    struct ExpansionState {
        bool expanded = false;
        QList<ExpansionState> children;
    };
    enum class CaptureMode { CollapseAll, Keep };

    void observeAccount(const std::shared_ptr<ZAccount> &account);
    void stopObservingAccount(const ZAccount *account);
    void addAccountReloading(const std::shared_ptr<ZAccount> &account, bool reload);
    void accountDidChangeName(const std::shared_ptr<ZAccount> &account);
    void accountDidChangeOnline(const std::shared_ptr<ZAccount> &account);
    void IMAPPropertyDidChange(const std::shared_ptr<ZAccount> &account);
    void applyAppearance();
    void itemDidExpand(const QModelIndex &index);
    void itemDidCollapse(const QModelIndex &index);
    void postQueuedSubfolderUpdates();
    void reloadQueuedItems();
    void messageDidChange(const std::shared_ptr<ZFolderTreeNode> &node);
    void childrenOrderDidChange(const std::shared_ptr<ZFolderTreeNode> &node);
    bool belongsToTree(const ZTreeNode &node) const;

    // ZFolderTreeUpdates.cpp
    void storeFolderDidCreate(const std::shared_ptr<ZFolder> &folder, bool shouldExpand);
    // A run of creations, applied as one change of the model per parent.
    void storeFoldersDidCreate(const QList<ZFolderTreeEvents::Event> &events);
    void storeFolderDidRename(const std::shared_ptr<ZFolder> &folder, const std::shared_ptr<ZFolder> &newFolder);
    void storeFolderDidDelete(const std::shared_ptr<ZFolder> &folder);
    void serviceConnectionDidClose(const std::shared_ptr<ZStore> &store);
    std::optional<ExpansionState> captureExpansion(const std::shared_ptr<ZTreeNode> &node, CaptureMode mode,
                                                   const ZTreeNode *limit);
    void restoreExpansion(const ExpansionState &state, const std::shared_ptr<ZTreeNode> &node,
                          const ZTreeNode *limit);
    QModelIndex indexOf(const ZTreeNode *node) const;
    bool hasRow(const ZTreeNode *node) const;
    bool isExpanded(const ZTreeNode *node) const;
    void expandNode(const std::shared_ptr<ZTreeNode> &node);
    void collapseNode(const std::shared_ptr<ZTreeNode> &node, bool withChildren = false);
    // Reloads the row's data and, with children, its whole shown subtree's.
    void reloadNode(const std::shared_ptr<ZTreeNode> &node, bool withChildren);
    QList<std::shared_ptr<ZTreeNode>> selectedNodes() const;
    void selectNodes(const QList<std::shared_ptr<ZTreeNode>> &nodes, bool extend);
    void deselectAll();
    // Runs a change of rows with the expansion updates off.
    void runUpdate(const std::function<void()> &update);
    void applyEventsKeepingNothing(const QList<ZFolderTreeEvents::Event> &events);

    // ZFolderTreeOperations.cpp
    void doCreateNewFolder();
    void doRenameFolder();
    void doDeleteFolder();
    void doEmptyTrash();

    // ZFolderTreeDragging.cpp
    enum class DragKind { None, Accounts, Folders, Messages, Files };
    DragKind dragKindOf(const QMimeData *data, ZFolderTreeController **source) const;
    Qt::DropAction validateDrop(const QDropEvent &info, ZOutlineDropTarget &target);
    void performFolderDrop(ZFolderTreeController &source, const ZTreeNode::Ptr &target, qint64 index);
    bool performMessageDrop(const QMimeData *data, const std::shared_ptr<ZFolderTreeNode> &target,
                            Qt::DropAction operation);
    bool performMessageFileDrop(const QMimeData *data, const std::shared_ptr<ZFolderTreeNode> &target);

    QPointer<ZOutlineView> m_folderTree;
    ZFolderTreeModel *m_model = nullptr;
    std::shared_ptr<ZFolderTreeNode> m_root;
    std::shared_ptr<ZFolderTreeEvents> m_events;
    std::shared_ptr<ZFolderTreeProperty> m_appearance;
    QList<std::shared_ptr<ZAccount>> m_accounts; // observed, in the order added
    bool m_autosaveExpandedItems = false;
    bool m_disableExpandNotification = false;
    QList<std::weak_ptr<ZTreeNode>> m_messagesChangedNodes;
    QList<std::weak_ptr<ZFolderTreeNode>> m_expandedItems;
    bool m_reloadPending = false;
    bool m_updatesPending = false;
    std::shared_ptr<ZObject> m_token; // the sender of the controller's queued notifications
    std::shared_ptr<ZFolderTreeJobObserver> m_jobObserver;
    QList<std::weak_ptr<ZFolderTreeNode>> m_draggedItems;
    bool m_postsSubfolderUpdates = true;
    bool m_keepsSelectionThroughRenames = false;
};
