/*
 * Keeps an outline of folders in step with the accounts and their stores, with one top row per
 * account below m_root. Store changes arrive in batches through m_events and end in applyEvents;
 * account and settings changes arrive through notification observers. Row reloads and subfolder
 * updates wait in queues until the main loop is idle, so a burst of changes becomes one pass.
 * Around changes to the rows the selection is remembered as nodes and put back afterwards. The
 * view can go away before the controller does, which is why so many methods test m_folderTree
 * first.
 */
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/core/ZPropertyHolder.h"
#include "Ostrel/core/ZViewBasicProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeJobObserver.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/views/ZImageAndTextCell.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZOutlineViewExtensions.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QApplication>
#include <QItemSelectionModel>
#include <QFontMetrics>
#include <algorithm>
#include <QHeaderView>

// Part of the keys under which the open and selected rows are stored, so changing this text would
// leave the saved state unread.
const QString ZFolderTreeViewAutosaveName = QStringLiteral("FolderTreeView");

namespace {

// Both notifications are posted with the controller's own m_token as sender, so a controller hears
// only those it queued itself.
const QString reloadItemNotification = QStringLiteral("ZFolderTreeControllerReloadItemNotification");
const QString itemDidExpandNotification = QStringLiteral("NSOutlineViewItemDidExpandNotification");

// Every live controller, for the empty-trash hook that asks all windows.
QList<QPointer<ZFolderTreeController>> &liveControllers()
{
    static QList<QPointer<ZFolderTreeController>> controllers;
    return controllers;
}

// With the SelectedItems format the key reads "ZOutlineView SelectedItems FolderTreeView".
QString keyWithFormat(const char *format)
{
    // The outline is a plain ZOutlineView, so the keys name that class.
    return zFormat(format, QStringLiteral("ZOutlineView"), ZFolderTreeViewAutosaveName);
}

// Runs the call at once on the main thread, else posts it there.
template <typename Call> void onMainThread(Call call)
{
    // On the main thread the change is done before this returns; from another thread it is done
    // later. The call must therefore check that what it captured still exists. Without an
    // application object a call from another thread is dropped.
    if (zIsMainThread()) {
        call();
        return;
    }
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, std::move(call), Qt::QueuedConnection);
}

// Gives a null string for missing settings or an empty prefix, otherwise the normalized path, in
// the form that is compared with a folder's full name.
QString prefixOf(const ZIMAPAccount &account)
{
    const std::shared_ptr<ZIMAPProperty> settings = account.IMAPProperty();
    const QString prefix = settings ? settings->serverPathPrefix() : QString();
    return prefix.isEmpty() ? QString() : zb::ZB_stringByNormalizingPath(prefix);
}

} // namespace

QString ZFolderTreeController::selectedItemsKey()
{
    return keyWithFormat("%@ SelectedItems %@");
}

QString ZFolderTreeController::expandedItemsKey()
{
    return keyWithFormat("%@ ExpandedItems %@");
}

ZFolderTreeController::ZFolderTreeController(QObject *parent)
    : QObject(parent), m_root(ZFolderTreeNode::rootNode()), m_events(ZFolderTreeEvents::events()),
      m_token(std::make_shared<ZObject>())
{
    zAssertMainThread("ZFolderTreeController");
    // Found here by collapseTrashesInAllTrees until the destructor takes it out.
    liveControllers().append(this);
    m_model = new ZFolderTreeModel(m_root, this);

    auto *tree = new ZOutlineView;
    tree->setObjectName(ZFolderTreeViewAutosaveName);
    tree->setAccessibleName(ZLocalizedString("MainWindow", "Folders"));
    tree->setHeaderHidden(true);
    tree->header()->setStretchLastSection(true);
    tree->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Lets Qt measure one row and use its height for the others, so a row of a different height
    // would be drawn wrongly.
    tree->setUniformRowHeights(true);
    tree->setFocusPolicy(Qt::StrongFocus);
    tree->setFrameShape(QFrame::NoFrame);
    tree->setItemDelegate(new ZImageAndTextCell(tree));
    tree->setModel(m_model);
    tree->setDelegate(this);
    tree->setAutosaveName(ZFolderTreeViewAutosaveName);
    // The view asks this controller about every drop and draws the target
    // itself.
    tree->setDragDropMode(QAbstractItemView::DragDrop);
    tree->setDefaultDropAction(Qt::MoveAction);
    tree->setDropIndicatorShown(false);
    // Several indexes can lead to the same node, so each node is written once. Rows that are not
    // folder nodes stay out of the drag.
    m_model->setDragDataMaker([this](const QModelIndexList &indexes) -> QMimeData * {
        QList<std::shared_ptr<ZFolderTreeNode>> items;
        for (const QModelIndex &index : indexes)
            if (const auto node = std::dynamic_pointer_cast<ZFolderTreeNode>(m_model->nodeForIndex(index));
                node && !items.contains(node))
                items.append(node);
        return writeItems(items);
    });
    m_folderTree = tree;
    connect(tree, &QTreeView::expanded, this, &ZFolderTreeController::itemDidExpand);
    connect(tree, &QTreeView::collapsed, this, &ZFolderTreeController::itemDidCollapse);
    // A tree that goes with its window leaves the controller without one.
    connect(tree, &QObject::destroyed, this, [this] { m_folderTree = nullptr; });

    std::weak_ptr<ZObject> token = m_token;
    // The observers below capture this guarded pointer rather than the controller itself, so a
    // callback that comes after the controller is gone does nothing.
    QPointer<ZFolderTreeController> self(this);
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    center.addObserver(this, reloadItemNotification, m_token.get(), [self](const ZNotification &) {
        if (self)
            self->reloadQueuedItems();
    });
    center.addObserver(this, itemDidExpandNotification, m_token.get(), [self](const ZNotification &) {
        if (self)
            self->postQueuedSubfolderUpdates();
    });
    const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager();
    const auto accountOf = [](const ZNotification &n) {
        return zObject<ZAccount>(n.userInfo().value(QStringLiteral("ZAccount")));
    };
    center.addObserver(this, ZAccountManagerDidAddAccountNotification, manager.get(),
                       [self, accountOf](const ZNotification &n) {
                           if (!self)
                               return;
                           self->addAccount(accountOf(n));
                           // Called once the new row is among the root's children, so that the
                           // order takes it in. The removal below keeps the same sequence.
                           self->m_root->updateChildrenOrder();
                       });
    center.addObserver(this, ZAccountManagerDidRemoveAccountNotification, manager.get(),
                       [self, accountOf](const ZNotification &n) {
                           if (!self)
                               return;
                           self->removeAccount(accountOf(n));
                           self->m_root->updateChildrenOrder();
                       });

    m_events->setHandler([self](const QList<ZFolderTreeEvents::Event> &events) {
        if (self)
            self->applyEvents(events);
    });

    // Without shared view settings m_appearance stays null, and applyAppearance leaves the view's
    // own font and colours in place.
    if (const std::shared_ptr<ZViewProperty> view = ZViewProperty::sharedProperty())
        m_appearance = view->folderTreeProperty();
    if (m_appearance)
        center.addObserver(this, ZPropertyDidChangeNotification, m_appearance.get(), [self](const ZNotification &) {
            if (self)
                self->applyAppearance();
        });
    applyAppearance();
}

ZFolderTreeController::~ZFolderTreeController()
{
    // Guarded pointers to this object still compare equal here, since they are cleared only in
    // QObject's destructor, which runs later.
    liveControllers().removeAll(QPointer<ZFolderTreeController>(this));
    // Events and job callbacks are silenced first, so that none reaches a controller whose
    // accounts are already dropped.
    m_events->setHandler(nullptr);
    if (m_jobObserver)
        m_jobObserver->detach();
    ZNotificationCenter::defaultCenter().removeObserver(this);
    // The list must still be full during this loop, because stopObservingAccount finds the store
    // to stop watching through it. That is also why it is cleared only afterwards.
    for (const std::shared_ptr<ZAccount> &account : std::as_const(m_accounts))
        stopObservingAccount(account.get());
    m_accounts.clear();
    if (m_folderTree) {
        m_folderTree->setDelegate(nullptr);
        // Not yet given to a window: it goes with the controller.
        if (!m_folderTree->parent())
            delete m_folderTree.data();
    }
}

// Cuts the links between controller and view before the window goes. The account observers stay
// until the destructor, so their handlers still run after this and must cope with a null
// m_folderTree.
void ZFolderTreeController::windowWillClose()
{
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    center.removeObserver(this, reloadItemNotification, m_token.get());
    center.removeObserver(this, itemDidExpandNotification, m_token.get());
    // Matches on the sender alone, so queued reloads and queued subfolder updates are both
    // dropped, whatever their names.
    ZNotificationQueue::defaultQueue().dequeueNotificationsMatchingName(QString(), m_token,
                                                                        ZNotificationCoalescingOnSender);
    m_events->setHandler(nullptr);
    if (m_folderTree) {
        m_folderTree->setDelegate(nullptr);
        disconnect(m_folderTree, nullptr, this, nullptr);
    }
    // The disconnect also removed the connection that clears this pointer when the view is
    // destroyed, so it is cleared by hand. From here on the destructor no longer sees the view,
    // and its window has to delete it.
    m_folderTree = nullptr;
}

ZOutlineView *ZFolderTreeController::folderTree() const
{
    return m_folderTree;
}

// Rows that opened by themselves during a drag close again, whether or not something was dropped.
bool ZFolderTreeController::outlineViewShouldCollapseAutoExpandedItemsForDeposited(ZOutlineView *, bool)
{
    return true;
}

void ZFolderTreeController::applyAppearance()
{
    if (!m_folderTree)
        return;
    m_model->setAppearance(m_appearance);
    if (!m_appearance)
        return;
    const QFont font = m_appearance->font();
    m_folderTree->setFont(font);
    m_folderTree->setUsesAlternatingRowBackgroundColors(m_appearance->usesAlternatingRowBackgroundColors());
    m_folderTree->setUsesAntialiasText(m_appearance->usesAntialiasText());
    QPalette palette = m_folderTree->palette();
    const QColor background = m_appearance->backgroundColor();
    // Takes the base brush from the application's palette when rows alternate or no valid colour
    // is set. This also undoes a colour left by an earlier call, since the palette being changed
    // is the view's current one.
    if (m_appearance->usesAlternatingRowBackgroundColors() || !background.isValid())
        palette.setBrush(QPalette::Base, QApplication::palette().brush(QPalette::Base));
    else
        palette.setColor(QPalette::Base, background);
    m_folderTree->setPalette(palette);
    m_folderTree->viewport()->update();
}

// Accounts

std::shared_ptr<ZDefaultFolderTreeNode> ZFolderTreeController::accountNode(const ZAccount *account) const
{
    if (!account)
        return nullptr;
    // Accounts are matched by object, not by name, so a renamed account still finds its row. A
    // root that answers no list of children counts as no match.
    if (const std::optional<QList<ZTreeNode::Ptr>> rows = m_root->children())
        for (const ZTreeNode::Ptr &row : *rows)
            if (const auto node = std::dynamic_pointer_cast<ZDefaultFolderTreeNode>(row);
                node && node->account().get() == account)
                return node;
    return nullptr;
}

void ZFolderTreeController::setAccounts(const QList<std::shared_ptr<ZAccount>> &accounts)
{
    // A copy is walked, because removeAccount takes entries out of m_accounts while the loop runs.
    const QList<std::shared_ptr<ZAccount>> present = m_accounts;
    for (const std::shared_ptr<ZAccount> &account : present)
        removeAccount(account);
    for (const std::shared_ptr<ZAccount> &account : accounts)
        addAccountReloading(account, false);
    // Each row was appended at the end as its account was added, so the order is settled once
    // here, after the last one.
    m_model->sortChildren(m_root);
}

void ZFolderTreeController::addAccount(const std::shared_ptr<ZAccount> &account)
{
    addAccountReloading(account, true);
}

void ZFolderTreeController::addAccountReloading(const std::shared_ptr<ZAccount> &account, bool)
{
    // A null account, one already present, and below one without a local store, are passed over.
    // This keeps an account from getting a second top row or being observed twice.
    if (!account || m_accounts.contains(account))
        return;
    const std::shared_ptr<ZStore> store = account->localStore();
    if (!store)
        return;
    const auto node = ZDefaultFolderTreeNode::treeNodeWithStore(store);
    m_model->insertFolderNodes(m_root, {node}, m_root->numberOfChildren());
    m_accounts.append(account);
    observeAccount(account);
}

void ZFolderTreeController::removeAccount(const std::shared_ptr<ZAccount> &account)
{
    if (!account)
        return;
    const std::shared_ptr<ZDefaultFolderTreeNode> node = accountNode(account.get());
    if (node) {
        // The selected nodes outside this account are remembered, the selection is cleared while
        // the rows go, and the remembered ones are added back. Nodes are kept rather than indexes,
        // because row numbers shift when rows above them disappear.
        QList<std::shared_ptr<ZTreeNode>> kept;
        for (const std::shared_ptr<ZTreeNode> &selected : selectedNodes())
            if (!selected->isDescendantOfNode(node.get()))
                kept.append(selected);
        deselectAll();
        m_model->removeNode(node);
        selectNodes(kept, true);
    }
    // Has to come before the account leaves m_accounts, since the store to stop watching is looked
    // up in that list.
    stopObservingAccount(account.get());
    m_accounts.removeAll(account);
}

void ZFolderTreeController::observeAccount(const std::shared_ptr<ZAccount> &account)
{
    m_events->observeStore(account->localStore());
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // Weak, so that an observer does not keep an account alive by itself.
    std::weak_ptr<ZAccount> weak = account;
    QPointer<ZFolderTreeController> self(this);
    // Settings change on whichever thread stores them: the rows change on
    // the main thread.
    const auto onMain = [self, weak](void (ZFolderTreeController::*handler)(const std::shared_ptr<ZAccount> &)) {
        return [self, weak, handler](const ZNotification &) {
            onMainThread([self, weak, handler] {
                if (const auto account = weak.lock(); account && self)
                    (self->*handler)(account);
            });
        };
    };
    center.addObserver(this, ZAccountDidChangeNameNotification, account.get(),
                       onMain(&ZFolderTreeController::accountDidChangeName));
    center.addObserver(this, ZAccountDidChangeOnlineNotification, account.get(),
                       onMain(&ZFolderTreeController::accountDidChangeOnline));
    center.addObserver(this, ZAccountFolderNameDidChangeNotification, account.get(), [self](const ZNotification &) {
        onMainThread([self] {
            if (self)
                self->m_model->reloadAllRows();
        });
    });
    // The settings object sends its own notifications, so it needs an observer besides those on
    // the account.
    if (const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(account))
        if (const std::shared_ptr<ZIMAPProperty> settings = imap->IMAPProperty())
            center.addObserver(this, ZPropertyDidChangeNotification, settings.get(),
                               onMain(&ZFolderTreeController::IMAPPropertyDidChange));
}

void ZFolderTreeController::stopObservingAccount(const ZAccount *account)
{
    if (!account)
        return;
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    // These names have to match the ones subscribed in observeAccount. One added there and not
    // here would go on calling the handlers after the account has been removed from the tree.
    for (const QString &name :
         {ZAccountDidChangeNameNotification, ZAccountDidChangeOnlineNotification, ZAccountFolderNameDidChangeNotification})
        center.removeObserver(this, name, account);
    if (const auto *imap = dynamic_cast<const ZIMAPAccount *>(account))
        if (const std::shared_ptr<ZIMAPProperty> settings = imap->IMAPProperty())
            center.removeObserver(this, ZPropertyDidChangeNotification, settings.get());
    // Compares bare pointers, as the argument may not be a shared one, and takes the store from
    // the matching entry. An account missing from the list is left without this step.
    for (const std::shared_ptr<ZAccount> &observed : std::as_const(m_accounts))
        if (observed.get() == account)
            m_events->stopObservingStore(observed->localStore().get());
}

void ZFolderTreeController::accountDidChangeName(const std::shared_ptr<ZAccount> &account)
{
    const std::shared_ptr<ZDefaultFolderTreeNode> node = accountNode(account.get());
    if (!node)
        return;
    m_model->reloadRow(node.get(), true);
    // The stored order names accounts: the row keeps its place under its new name.
    m_root->updateChildrenOrder();
    // The stored lists are written again from the rows as they are now, so identifiers saved
    // before the rename are replaced.
    if (m_autosaveExpandedItems)
        saveExpandedItems();
    if (autosaveSelectedItems())
        saveSelectedItems();
}

void ZFolderTreeController::accountDidChangeOnline(const std::shared_ptr<ZAccount> &account)
{
    if (const std::shared_ptr<ZDefaultFolderTreeNode> node = accountNode(account.get()))
        m_model->reloadRow(node.get());
}

void ZFolderTreeController::IMAPPropertyDidChange(const std::shared_ptr<ZAccount> &account)
{
    const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(account);
    const std::shared_ptr<ZDefaultFolderTreeNode> node = imap ? accountNode(imap.get()) : nullptr;
    if (!node || !m_folderTree)
        return;
    // Any change to the settings arrives here, so the children are read again only if the top
    // folder differs from the prefix now set. With "INBOX" shown and "Mail" set, the row is closed
    // and its children reloaded; with the two alike, only the row itself is redrawn. Null and
    // empty names count as the same.
    if (node->areChildrenLoaded()) {
        const std::shared_ptr<ZFolder> folder = node->folder();
        const QString shown = folder ? folder->fullName() : QString();
        if (shown != prefixOf(*imap) && !(shown.isEmpty() && prefixOf(*imap).isEmpty())) {
            collapseNode(node, true);
            m_model->reloadChildren(node);
        }
        m_model->reloadRow(node.get());
    } else if (isExpanded(node.get())) {
        collapseNode(node, true);
    }
}

// Selection

QList<std::shared_ptr<ZTreeNode>> ZFolderTreeController::selectedNodes() const
{
    QList<std::shared_ptr<ZTreeNode>> nodes;
    if (!m_folderTree)
        return nodes;
    // In display order, from the selection model itself: the outline's row
    // numbers lag behind rows opened in the same pass of the loop.
    const auto pathOf = [](QModelIndex index) {
        QList<int> path;
        for (; index.isValid(); index = index.parent())
            path.prepend(index.row());
        return path;
    };
    QList<std::pair<QList<int>, QModelIndex>> selected;
    for (const QModelIndex &index : m_folderTree->selectionModel()->selectedRows())
        selected.append({pathOf(index), index});
    // Paths compare like words, number by number: [0, 2] comes before [0, 2, 1], and both come
    // before [1]. That is the order of the rows from top to bottom, a parent ahead of its
    // children.
    std::sort(selected.begin(), selected.end(),
              [](const auto &one, const auto &other) { return one.first < other.first; });
    for (const auto &[path, index] : selected)
        if (const ZTreeNode::Ptr node = m_model->nodeForIndex(index))
            nodes.append(node);
    return nodes;
}

std::shared_ptr<ZFolderTreeNode> ZFolderTreeController::selectedItem() const
{
    // With several rows selected the topmost one counts. The answer is null when nothing is
    // selected or that row is not a folder node.
    const QList<std::shared_ptr<ZTreeNode>> nodes = selectedNodes();
    return nodes.isEmpty() ? nullptr : std::dynamic_pointer_cast<ZFolderTreeNode>(nodes.first());
}

QList<std::shared_ptr<ZFolderTreeNode>> ZFolderTreeController::selectedItems() const
{
    QList<std::shared_ptr<ZFolderTreeNode>> items;
    for (const std::shared_ptr<ZTreeNode> &node : selectedNodes())
        if (const auto folderNode = std::dynamic_pointer_cast<ZFolderTreeNode>(node))
            items.append(folderNode);
    return items;
}

std::shared_ptr<ZAccount> ZFolderTreeController::selectedAccount() const
{
    const std::shared_ptr<ZFolderTreeNode> node = selectedItem();
    return node ? node->account() : nullptr;
}

QList<std::shared_ptr<ZAccount>> ZFolderTreeController::selectedAccounts() const
{
    QList<std::shared_ptr<ZAccount>> accounts;
    // Nodes below another selected node are dropped first, so an account row and folders inside it
    // lead to the account once. The contains test then catches two folders that lie side by side
    // in one account.
    for (const ZTreeNode::Ptr &node : ZTreeNode::minimumNodeCoverFromNodes(selectedNodes()))
        if (const auto folderNode = std::dynamic_pointer_cast<ZFolderTreeNode>(node))
            if (const std::shared_ptr<ZAccount> account = folderNode->account(); account && !accounts.contains(account))
                accounts.append(account);
    return accounts;
}

QList<std::shared_ptr<ZMailAccount>> ZFolderTreeController::selectedMailAccounts() const
{
    QList<std::shared_ptr<ZMailAccount>> accounts;
    for (const std::shared_ptr<ZAccount> &account : selectedAccounts())
        if (const auto mail = std::dynamic_pointer_cast<ZMailAccount>(account))
            accounts.append(mail);
    return accounts;
}

void ZFolderTreeController::selectNodes(const QList<std::shared_ptr<ZTreeNode>> &nodes, bool extend)
{
    if (!m_folderTree)
        return;
    // Through the selection model: the outline's row numbers are only laid
    // out on the next pass of the loop, after rows were just opened.
    QItemSelection selection;
    for (const std::shared_ptr<ZTreeNode> &node : nodes)
        if (const QModelIndex index = indexOf(node.get()); index.isValid() && hasRow(node.get()))
            selection.select(index, index);
    // Nothing to add leaves the selection alone. Without extend the call goes on even when empty,
    // because ClearAndSelect then clears what was selected.
    if (selection.isEmpty() && extend)
        return;
    m_folderTree->selectionModel()->select(selection, (extend ? QItemSelectionModel::Select
                                                              : QItemSelectionModel::ClearAndSelect) |
                                                          QItemSelectionModel::Rows);
}

void ZFolderTreeController::selectItemByForce(const std::shared_ptr<ZFolderTreeNode> &node)
{
    // A node that is not below this tree's root is refused, as the walk up to m_root would not end
    // there.
    if (!node || !m_folderTree || !node->isDescendantOfNode(m_root.get()))
        return;
    // The closed rows above it open, the outermost first (which shows the
    // rows below each).
    QList<ZTreeNode::Ptr> above;
    for (ZTreeNode::Ptr at = node->parent(); at && at != m_root; at = at->parent())
        above.prepend(at);
    runUpdate([&] {
        for (const ZTreeNode::Ptr &at : std::as_const(above))
            if (!isExpanded(at.get()))
                expandNode(at);
    });
    // Taken after the rows above were opened, since an index is only good until the model next
    // changes.
    const QModelIndex index = indexOf(node.get());
    if (!index.isValid())
        return;
    // A view that allows several rows keeps those already selected and adds this one. In single
    // selection this row takes the place of the old one.
    const bool several = m_folderTree->selectionMode() == QAbstractItemView::ExtendedSelection
                         || m_folderTree->selectionMode() == QAbstractItemView::MultiSelection;
    selectNodes(QList<std::shared_ptr<ZTreeNode>>{node}, several);
    // NoUpdate moves only the current row, where the keyboard continues from, and leaves the
    // selection just made untouched.
    m_folderTree->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // A row that is partly or wholly out of view is brought to the middle; one that is fully
    // visible stays where it is, so the tree does not jump.
    if (!m_folderTree->viewport()->rect().contains(m_folderTree->visualRect(index)))
        m_folderTree->scrollTo(index, QAbstractItemView::PositionAtCenter);
}

void ZFolderTreeController::deselectAll()
{
    if (m_folderTree)
        m_folderTree->selectionModel()->clearSelection();
}

bool ZFolderTreeController::autosaveSelectedItems() const
{
    return m_folderTree && m_folderTree->autosaveSelectedItems();
}

void ZFolderTreeController::setAutosaveSelectedItems(bool autosave)
{
    if (m_folderTree)
        m_folderTree->setAutosaveSelectedItems(autosave);
}

void ZFolderTreeController::saveSelectedItems()
{
    QVariantList identifiers;
    for (const std::shared_ptr<ZTreeNode> &node : selectedNodes())
        if (const QVariant identifier = node->identifier(); identifier.typeId() == QMetaType::QString)
            identifiers.append(identifier);
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    // Removing the key means that a later restore finds no list and clears the selection, the same
    // result as an empty list.
    if (identifiers.isEmpty())
        defaults.removeObjectForKey(selectedItemsKey());
    else
        defaults.setObject(identifiers, selectedItemsKey());
}

void ZFolderTreeController::restoreSelectedItems()
{
    if (!m_folderTree)
        return;
    QList<std::shared_ptr<ZTreeNode>> nodes;
    // A stored value of another kind is no list of rows.
    const QVariant stored = ZUserDefaults::standardUserDefaults().objectForKey(selectedItemsKey());
    // Both kinds of list are accepted. An identifier that leads to no row is skipped and the
    // others are still selected; when none is left, the call below clears the selection.
    if (stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList)
        for (const QVariant &identifier : stored.toList())
            if (const QModelIndex index = m_model->outlineViewItemForPersistentObject(m_folderTree, identifier);
                index.isValid())
                nodes.append(m_model->nodeForIndex(index));
    selectNodes(nodes, false);
}

// Expansion

void ZFolderTreeController::saveExpandedItems()
{
    if (!m_folderTree)
        return;
    QVariantList identifiers;
    // Rewrites the whole stored list from the rows the view has open, whereas itemDidExpand and
    // itemDidCollapse change a single entry in it.
    for (const QModelIndex &index : zak::expandedItems(m_folderTree))
        if (const ZTreeNode::Ptr node = m_model->nodeForIndex(index))
            if (const QVariant identifier = node->identifier(); identifier.typeId() == QMetaType::QString)
                identifiers.append(identifier);
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    if (identifiers.isEmpty())
        defaults.removeObjectForKey(expandedItemsKey());
    else
        defaults.setObject(identifiers, expandedItemsKey());
}

void ZFolderTreeController::restoreExpandedItems()
{
    if (!m_folderTree)
        return;
    // The earlier values are remembered and put back rather than set to fixed ones, so a call made
    // while either is already off leaves it off.
    const bool disabled = m_disableExpandNotification;
    const bool autosaving = m_autosaveExpandedItems;
    // Opening the stored rows is no user's expansion: no update, no rewrite.
    m_disableExpandNotification = true;
    m_autosaveExpandedItems = false;
    // Autosaving must be off by now: otherwise itemDidCollapse would take each closing row out of
    // the stored list before that list is read below.
    zak::collapseAll(m_folderTree);
    const QVariant stored = ZUserDefaults::standardUserDefaults().objectForKey(expandedItemsKey());
    if (stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList)
        for (const QVariant &identifier : stored.toList())
            if (const QModelIndex index = m_model->outlineViewItemForPersistentObject(m_folderTree, identifier);
                index.isValid())
                m_folderTree->expand(index);
    m_autosaveExpandedItems = autosaving;
    m_disableExpandNotification = disabled;
}

void ZFolderTreeController::itemDidExpand(const QModelIndex &index)
{
    // Handles two separate things: the row is recorded as open if autosaving is on, and then a
    // subfolder update is queued for it. The second has conditions of its own, and a row that
    // fails them has still been recorded.
    const auto node = std::dynamic_pointer_cast<ZFolderTreeNode>(m_model->nodeForIndex(index));
    if (!node)
        return;
    if (m_autosaveExpandedItems) {
        if (const QVariant identifier = node->identifier(); identifier.typeId() == QMetaType::QString) {
            ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
            QVariantList stored = defaults.arrayForKey(expandedItemsKey());
            if (!stored.contains(identifier)) {
                stored.append(identifier);
                defaults.setObject(stored, expandedItemsKey());
            }
        }
    }
    // No update is queued for rows opened by restoreExpandedItems, for a tree that has updates
    // switched off, or while the window is not visible.
    if (m_disableExpandNotification || !m_postsSubfolderUpdates || !m_folderTree
        || !m_folderTree->window()->isVisible())
        return;
    // A node already waiting is not queued twice, as when a row is opened, closed and opened again
    // before the loop is idle.
    for (const std::weak_ptr<ZFolderTreeNode> &queued : std::as_const(m_expandedItems))
        if (queued.lock() == node)
            return;
    const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(node->account());
    if (!imap || !imap->isOnline())
        return;
    m_expandedItems.append(node);
    // Equal notifications merge: the rows opened before the loop is idle
    // make one batch.
    ZNotificationQueue::defaultQueue().enqueueNotification(ZNotification(itemDidExpandNotification, m_token),
                                                           ZPostingStyle::WhenIdle);
}

void ZFolderTreeController::itemDidCollapse(const QModelIndex &index)
{
    if (!m_autosaveExpandedItems)
        return;
    const ZTreeNode::Ptr node = m_model->nodeForIndex(index);
    const QVariant identifier = node ? node->identifier() : QVariant();
    if (identifier.typeId() != QMetaType::QString)
        return;
    ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    QVariantList stored = defaults.arrayForKey(expandedItemsKey());
    // Nothing removed means that the row was not recorded, and the defaults are left unwritten.
    if (!stored.removeAll(identifier))
        return;
    if (stored.isEmpty())
        defaults.removeObjectForKey(expandedItemsKey());
    else
        defaults.setObject(stored, expandedItemsKey());
}

void ZFolderTreeController::postQueuedSubfolderUpdates()
{
    QList<ZTreeNode::Ptr> queued;
    for (const std::weak_ptr<ZFolderTreeNode> &weak : std::as_const(m_expandedItems))
        if (const auto node = weak.lock())
            queued.append(node);
    // Emptied before the factory and the application controller are checked, so a batch that finds
    // either missing is dropped and not tried again. Nodes that went away while waiting were left
    // out above.
    m_expandedItems.clear();
    const std::shared_ptr<ZAccountCommandFactory> factory = ZAccountCommandFactory::sharedFactory();
    ZAppController *application = ostrel::appController();
    if (!factory || !application)
        return;
    // Only the topmost of the opened rows get a command: with "Work" and "Work/Bills" both
    // waiting, one update is posted, for "Work".
    for (const ZTreeNode::Ptr &covering : ZTreeNode::minimumNodeCoverFromNodes(queued)) {
        // The queue was filled from ZFolderTreeNode pointers, so no check of the type is needed.
        const auto node = std::static_pointer_cast<ZFolderTreeNode>(covering);
        const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(node->account());
        if (!imap)
            continue;
        QString folderName;
        QString status;
        if (node->isDefaultFolderTreeNode()) {
            // An account row uses the name of its folder, or the server path prefix while it has
            // none. Either may be null, and the command is then given an empty name instead.
            const std::shared_ptr<ZFolder> folder = node->folder();
            folderName = folder ? folder->fullName() : prefixOf(*imap);
            if (folderName.isNull())
                folderName = QStringLiteral("");
            status = ZLocalizedString("Command", "Updating folders...");
        } else {
            folderName = node->fullName();
            status = zFormat(ZLocalizedString("Command", "Updating subfolders in \"%@\"..."), node->displayName());
        }
        const std::shared_ptr<ZCommand> command = factory->updateSubfoldersCommand(imap, folderName);
        if (command)
            application->postJob(ZCommand::jobWithCommand(command), zFormat("[%@] %@", imap->name(), status));
    }
}

// Coalesced reloads

void ZFolderTreeController::reloadItemWhenIdle(const std::shared_ptr<ZTreeNode> &node)
{
    if (!node)
        return;
    // Many changes to one node before the loop is idle cost a single reload. The list holds weak
    // references, so waiting here does not keep a removed node alive.
    for (const std::weak_ptr<ZTreeNode> &queued : std::as_const(m_messagesChangedNodes))
        if (queued.lock() == node)
            return;
    m_messagesChangedNodes.append(node);
    ZNotificationQueue::defaultQueue().enqueueNotification(ZNotification(reloadItemNotification, m_token),
                                                           ZPostingStyle::WhenIdle);
}

void ZFolderTreeController::reloadQueuedItems()
{
    // The list is swapped out in one step, so a node that changes during the reloads joins the
    // next batch instead of altering the list being walked.
    const QList<std::weak_ptr<ZTreeNode>> queued = std::exchange(m_messagesChangedNodes, {});
    if (!m_folderTree)
        return;
    for (const std::weak_ptr<ZTreeNode> &weak : queued)
        if (const ZTreeNode::Ptr node = weak.lock())
            m_model->reloadRow(node.get());
}

void ZFolderTreeController::messageDidChange(const std::shared_ptr<ZFolderTreeNode> &node)
{
    // The row and every account or folder row above it: an account row is
    // bold while a folder below holds unread mail.
    for (ZTreeNode::Ptr at = node; at && at != m_root; at = at->parent())
        reloadItemWhenIdle(at);
}

void ZFolderTreeController::childrenOrderDidChange(const std::shared_ptr<ZFolderTreeNode> &node)
{
    // Children that were not loaded have no rows to move.
    if (!m_folderTree || !node->areChildrenLoaded())
        return;
    // Another writer stored the order: the rows move through the model.
    const std::optional<QStringList> order =
        node->property() ? ostrel::childrenOrder(*node->property()) : std::optional<QStringList>();
    // The selection is remembered as nodes and put back after the sort, because the rows behind
    // the old indexes change. A node without a property sorts with an empty order.
    runUpdate([&] {
        const QList<std::shared_ptr<ZTreeNode>> selected = selectedNodes();
        deselectAll();
        m_model->sortChildren(node, ZFolderTreeNode::comparatorWithOrder(order));
        selectNodes(selected, true);
    });
}

void ZFolderTreeController::addWorkingThread(std::thread::id thread)
{
    m_events->addWorkingThread(thread);
}

void ZFolderTreeController::removeWorkingThread(std::thread::id thread)
{
    m_events->removeWorkingThread(thread);
}

bool ZFolderTreeController::belongsToTree(const ZTreeNode &node) const
{
    return node.isDescendantOfNode(m_root.get());
}

// Applies a batch and, if this tree keeps its selection through renames, finds the selected folder
// again by its name afterwards. Store and name are noted before the rows change, because a rename
// can remove the very row they are read from.
void ZFolderTreeController::applyEvents(const QList<ZFolderTreeEvents::Event> &events)
{
    using Kind = ZFolderTreeEvents::Event::Kind;
    // The chooser keeps its one selected folder through renames of it or of
    // a folder above it, which take the rows below away.
    std::shared_ptr<ZStore> keptStore;
    QString keptName;
    if (m_keepsSelectionThroughRenames)
        if (const std::shared_ptr<ZFolderTreeNode> selected = selectedItem();
            selected && !selected->isDefaultFolderTreeNode())
            if (const std::shared_ptr<ZFolder> folder = selected->folder()) {
                keptStore = folder->store();
                keptName = folder->fullName();
            }
    applyEventsKeepingNothing(events);
    if (!keptStore)
        return;
    // Renames are followed in the order they came, so they can build on each other. With "A/B"
    // selected, "A" to "C" makes it "C/B", and a following "C/B" to "C/D" makes it "C/D".
    for (const ZFolderTreeEvents::Event &event : events) {
        if (event.kind != Kind::FolderRenamed || !event.folder || !event.newFolder
            || event.folder->store() != keptStore)
            continue;
        const QString from = event.folder->fullName();
        // The slash keeps out folders that merely begin alike: renaming "Work" changes
        // "Work/Bills" but not "Workshop". The rest of the old name, from the slash on, is put
        // behind the new one.
        if (keptName == from || keptName.startsWith(from + u'/'))
            keptName = event.newFolder->fullName() + keptName.mid(from.size());
    }
    const std::shared_ptr<ZFolderTreeNode> selected = selectedItem();
    if (selected && selected->fullName() == keptName)
        return;
    try {
        const std::shared_ptr<ZFolder> kept = keptStore->folderForName(keptName);
        // A folder that was deleted in the same batch does not exist any more and is not selected
        // again.
        if (kept && kept->exists())
            selectItemByForce(nodeForFolder(*kept));
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("ZFolderTreeController"), e.reason());
    }
}

// Gathers creations that follow one another and applies them in one call. Before an event of
// another kind the waiting ones are applied first, so the order of the batch is kept: created,
// created, renamed gives one call with two folders and then the rename.
void ZFolderTreeController::applyEventsKeepingNothing(const QList<ZFolderTreeEvents::Event> &events)
{
    using Kind = ZFolderTreeEvents::Event::Kind;
    QList<ZFolderTreeEvents::Event> created;
    const auto applyCreated = [&] {
        if (created.isEmpty())
            return;
        try {
            storeFoldersDidCreate(created);
        } catch (const ZException &e) {
            ZLog("%@: %@", QStringLiteral("ZFolderTreeController"), e.reason());
        }
        // Cleared after a failure as well, so the same creations are not tried again at the next
        // event.
        created.clear();
    };
    for (const ZFolderTreeEvents::Event &event : events) {
        if (event.kind == Kind::FolderCreated) {
            created.append(event);
            continue;
        }
        applyCreated();
        try {
            switch (event.kind) {
            // Not reached, since creations were set aside above; the case keeps the switch
            // complete.
            case Kind::FolderCreated:
                break;
            case Kind::FolderRenamed:
                storeFolderDidRename(event.folder, event.newFolder);
                break;
            case Kind::FolderDeleted:
                storeFolderDidDelete(event.folder);
                break;
            case Kind::ConnectionClosed:
                serviceConnectionDidClose(event.store);
                break;
            case Kind::FolderConnection:
            case Kind::MessagesChanged:
            case Kind::ChildrenOrderChanged: {
                // Node events of every tree arrive here; only this tree's count.
                const std::shared_ptr<ZFolderTreeNode> node = event.node.lock();
                // The event holds its node weakly, so a node that went away before the batch was
                // applied reads null here.
                if (!node || !belongsToTree(*node))
                    break;
                if (event.kind == Kind::FolderConnection)
                    m_model->reloadRow(node.get());
                else if (event.kind == Kind::MessagesChanged)
                    messageDidChange(node);
                else
                    childrenOrderDidChange(node);
                break;
            }
            }
        } catch (const ZException &e) {
            // One event the tree cannot follow leaves the others applied.
            ZLog("%@: %@", QStringLiteral("ZFolderTreeController"), e.reason());
        }
    }
    // Creations at the end of the batch have no later event that would bring them out.
    applyCreated();
}

// Every live controller; used by the empty-trash action.
bool ZFolderTreeController::collapseTrashesInAllTrees(const QList<std::shared_ptr<ZAccount>> &accounts)
{
    // Becomes true when at least one tree reports a change. The call stands to the left of the ||
    // below, so the remaining trees are still asked after one has answered true.
    bool changed = false;
    // A copy, so a controller made or destroyed during the loop does not disturb it. One destroyed
    // on the way reads null in the copy and is skipped.
    const QList<QPointer<ZFolderTreeController>> controllers = liveControllers();
    for (const QPointer<ZFolderTreeController> &controller : controllers)
        if (controller)
            changed = controller->collapseTrashesInAccounts(accounts) || changed;
    return changed;
}
