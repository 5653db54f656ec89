#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderIcons.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZMessage/store/ZStore.h"

#include <QCollator>
#include <limits>
#include <QCoreApplication>
#include <QLocale>
#include <QHash>
#include <QPointer>

const QString ZFolderTreeNodeFolderConnectionDidChangeNotification =
    QStringLiteral("ZFolderTreeNodeFolderConnectionDidChangeNotification");
const QString ZFolderTreeNodeMessageCountDidChangeNotification =
    QStringLiteral("ZFolderTreeNodeMessageCountDidChangeNotification");
const QString ZFolderTreeNodeMessageDidChangeNotification =
    QStringLiteral("ZFolderTreeNodeMessageDidChangeNotification");
const QString ZFolderTreeNodeChildrenOrderDidChangeNotification =
    QStringLiteral("ZFolderTreeNodeChildrenOrderDidChangeNotification");
const QString ZFolderTreeNodeKey = QStringLiteral("node");

const QString ZImageSmallAccount = QStringLiteral("SmallAccount");
const QString ZImageSmallAccountOffline = QStringLiteral("SmallAccountOffline");
const QString ZImageSmallLocalAccount = QStringLiteral("SmallLocalAccount");

Z_DEFINE_CLASS(ZFolderTreeNode, ZTreeNode, 0) {}

namespace {

// The node notification a folder notification turns into; null for the
// folder notifications a tree does not follow.
QString nodeNotificationFor(const QString &folderNotification)
{
    if (folderNotification == ZFolderDidOpenNotification || folderNotification == ZFolderDidCloseNotification)
        return ZFolderTreeNodeFolderConnectionDidChangeNotification;
    if (folderNotification == ZFolderDidAddMessagesNotification ||
        folderNotification == ZFolderDidRemoveMessagesNotification)
        return ZFolderTreeNodeMessageCountDidChangeNotification;
    if (folderNotification == ZFolderDidChangeFlagsNotification)
        return ZFolderTreeNodeMessageDidChangeNotification;
    return QString();
}

// Names as the user's language orders them. The C locale (a session
// without a language, the tests) would order by code point, putting every
// capital before "a": the root collation orders as people read instead.
int localizedCompare(const QString &one, const QString &other)
{
    static const QCollator collator = [] {
        const QLocale system = QLocale::system();
        QCollator made(system.language() == QLocale::C ? QLocale(QLocale::English) : system);
        made.setNumericMode(true);
        return made;
    }();
    return collator.compare(one, other);
}

// A count of the folder; 0 for a folder that is gone.
qint64 countOf(const std::shared_ptr<ZFolder> &folder, qint64 (ZFolder::*count)())
{
    if (!folder)
        return 0;
    try {
        return std::max<qint64>(((*folder).*count)(), 0);
    } catch (const ZException &e) {
        if (e.name() == ZFolderNotFoundException)
            return 0;
        throw;
    }
}

} // namespace

ZFolderTreeNode::ZFolderTreeNode() = default;

ZFolderTreeNode::~ZFolderTreeNode()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
    if (!_folder && _property)
        ZFolderProperty::removeProperty(_property);
}

ZFolderTreeNode::Ptr ZFolderTreeNode::rootNode()
{
    auto root = std::make_shared<ZFolderTreeNode>();
    root->_property = ZFolderProperty::propertyWithDirectoryPath(ZApplicationSupportFolderPath());
    root->observeProperty();
    root->_ztnf.hasLoaded = true;
    return root;
}

ZFolderTreeNode::Ptr ZFolderTreeNode::treeNodeWithFolder(const std::shared_ptr<ZFolder> &folder)
{
    auto node = std::make_shared<ZFolderTreeNode>();
    node->setFolder(folder);
    return node;
}

QList<std::shared_ptr<ZDefaultFolderTreeNode>> ZFolderTreeNode::defaultFolderTreeNodeCoverFromNodes(
    const QList<ZTreeNode::Ptr> &nodes)
{
    QList<std::shared_ptr<ZDefaultFolderTreeNode>> cover;
    for (const ZTreeNode::Ptr &node : nodes) {
        const auto folderNode = std::dynamic_pointer_cast<ZFolderTreeNode>(node);
        const auto accountNode = folderNode ? folderNode->defaultFolderTreeNode() : nullptr;
        if (accountNode && !cover.contains(accountNode))
            cover.append(accountNode);
    }
    return cover;
}

ZTreeNode::Comparator ZFolderTreeNode::comparatorWithOrder(const std::optional<QStringList> &order)
{
    // One lookup table per sort: the stored order is read once, not once per
    // comparison.
    auto places = std::make_shared<QHash<QString, qsizetype>>();
    if (order)
        for (qsizetype i = order->size() - 1; i >= 0; --i)
            places->insert(order->at(i), i);
    return [places](const ZTreeNode &a, const ZTreeNode &b) {
        const auto *first = dynamic_cast<const ZFolderTreeNode *>(&a);
        const auto *second = dynamic_cast<const ZFolderTreeNode *>(&b);
        if (!first || !second)
            return a.compare(&b);
        const QString firstName = first->name();
        const QString secondName = second->name();
        // After every listed place, also when a name is listed twice.
        const qsizetype unlisted = std::numeric_limits<qsizetype>::max();
        const qsizetype firstPlace = places->value(firstName, unlisted);
        const qsizetype secondPlace = places->value(secondName, unlisted);
        if (firstPlace != secondPlace)
            return firstPlace < secondPlace ? -1 : 1;
        const int byName = localizedCompare(firstName, secondName);
        return byName < 0 ? -1 : (byName > 0 ? 1 : 0);
    };
}

std::shared_ptr<ZDefaultFolderTreeNode> ZFolderTreeNode::defaultFolderTreeNode()
{
    for (ZTreeNode::Ptr node = std::static_pointer_cast<ZTreeNode>(shared_from_this()); node; node = node->parent()) {
        if (auto account = std::dynamic_pointer_cast<ZDefaultFolderTreeNode>(node))
            return account;
    }
    return nullptr;
}

std::shared_ptr<ZStore> ZFolderTreeNode::store() const
{
    return _folder ? _folder->store() : nullptr;
}

std::shared_ptr<ZAccount> ZFolderTreeNode::account() const
{
    const std::shared_ptr<ZStore> owner = store();
    return owner ? ZAccount::accountOfStore(*owner) : nullptr;
}

bool ZFolderTreeNode::isOnline() const
{
    const auto mail = std::dynamic_pointer_cast<ZMailAccount>(account());
    return !mail || mail->isOnline();
}

std::shared_ptr<ZFolder> ZFolderTreeNode::folder()
{
    return _folder;
}

void ZFolderTreeNode::setFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (folder == _folder)
        return;
    releaseProperty();
    if (_folder) {
        ZNotificationCenter::defaultCenter().removeObserver(this, QString(), _folder.get());
        _folder.reset();
    }
    if (folder) {
        _folder = folder;
        // Folder notifications come on the thread that changed the folder;
        // the callback reads nothing of the tree there.
        std::weak_ptr<ZFolderTreeNode> weak = std::static_pointer_cast<ZFolderTreeNode>(shared_from_this());
        ZNotificationCenter::defaultCenter().addObserver(this, QString(), folder.get(),
                                                         [weak](const ZNotification &notification) {
                                                             if (auto node = weak.lock())
                                                                 node->folderDidChange(notification.name());
                                                         });
        _property = folder->property();
        if (_property) {
            const std::optional<QStringList> stored = ostrel::childrenOrder(*_property);
            if (!stored || stored->isEmpty()) {
                // An empty default says nothing an absent order does not:
                // not writing it spares a file per folder shown.
                if (const QStringList order = defaultChildrenOrder(); !order.isEmpty()) {
                    ostrel::setChildrenOrder(_property, order, false);
                    _property->synchronize();
                }
            }
            observeProperty();
        }
    }
    if (_ztnf.hasLoaded) {
        removeAllChildren();
        _ztnf.hasLoaded = false;
    }
}

void ZFolderTreeNode::observeProperty()
{
    if (!_property)
        return;
    std::weak_ptr<ZFolderTreeNode> weak = std::static_pointer_cast<ZFolderTreeNode>(shared_from_this());
    ZNotificationCenter::defaultCenter().addObserver(
        this, ZFolderPropertyChildrenOrderDidChangeNotification, _property.get(), [weak](const ZNotification &) {
            // A command may store an order on its job thread: the tree is
            // only touched on the main thread.
            if (zIsMainThread()) {
                if (auto node = weak.lock())
                    node->childrenOrderDidChange();
                return;
            }
            if (QCoreApplication *application = QCoreApplication::instance())
                QMetaObject::invokeMethod(
                    application,
                    [weak] {
                        if (auto node = weak.lock())
                            node->childrenOrderDidChange();
                    },
                    Qt::QueuedConnection);
        });
}

void ZFolderTreeNode::releaseProperty()
{
    if (!_property)
        return;
    ZNotificationCenter::defaultCenter().removeObserver(this, ZFolderPropertyChildrenOrderDidChangeNotification,
                                                        _property.get());
    // The root took its property itself; a folder's belongs to the folder.
    if (!_folder)
        ZFolderProperty::removeProperty(_property);
    _property.reset();
}

void ZFolderTreeNode::folderDidChange(const QString &notificationName)
{
    const QString name = nodeNotificationFor(notificationName);
    if (!name.isNull())
        postNodeNotification(name);
}

void ZFolderTreeNode::postNodeNotification(const QString &name)
{
    const auto self = std::static_pointer_cast<ZObject>(shared_from_this());
    ZNotificationCenter::defaultCenter().postNotificationName(name, self, {{ZFolderTreeNodeKey, zVariant(self)}});
}

void ZFolderTreeNode::childrenOrderDidChange()
{
    if (_beingUpdated || !areChildrenLoaded())
        return;
    postNodeNotification(ZFolderTreeNodeChildrenOrderDidChangeNotification);
}

QString ZFolderTreeNode::name() const
{
    return _folder ? _folder->name() : QString();
}

QString ZFolderTreeNode::fullName() const
{
    return _folder ? _folder->fullName() : QString();
}

QString ZFolderTreeNode::displayName() const
{
    return _folder ? ostrel::displayName(*_folder) : QString();
}

QString ZFolderTreeNode::fullDisplayName() const
{
    return _folder ? ostrel::fullDisplayName(*_folder) : QString();
}

QIcon ZFolderTreeNode::image()
{
    if (!_folder)
        return QIcon();
    if (isTrash()) {
        const bool full = messageCount() > 0 || numberOfChildren() > 0;
        return ZFolderIcons::icon(full ? ZFolderIcons::FullTrash : ZFolderIcons::Trash);
    }
    if (isRemote())
        return ZFolderIcons::icon(ZFolderIcons::Remote);
    if (!holdsMessages())
        return QIcon();
    bool open = false;
    try {
        open = _folder->isOpened();
    } catch (const ZException &) {
        open = false;
    }
    return ZFolderIcons::icon(open ? ZFolderIcons::OpenFolder : ZFolderIcons::Folder);
}

bool ZFolderTreeNode::isLeaf()
{
    return holdsMessages() && numberOfChildren() == 0;
}

bool ZFolderTreeNode::isInbox() { return _folder && ostrel::isInbox(*_folder); }
bool ZFolderTreeNode::isOutbox() { return _folder && ostrel::isOutbox(*_folder); }
bool ZFolderTreeNode::isDraft() { return _folder && ostrel::isDraft(*_folder); }
bool ZFolderTreeNode::isQueue() { return _folder && ostrel::isQueue(*_folder); }
bool ZFolderTreeNode::isTrash() { return _folder && ostrel::isTrash(*_folder); }
bool ZFolderTreeNode::isRemote() { return _folder && ostrel::isRemote(*_folder); }
bool ZFolderTreeNode::isReserved() { return _folder && ostrel::isReserved(*_folder); }
bool ZFolderTreeNode::holdsFolders() { return _folder && ostrel::holdsFolders(*_folder); }
bool ZFolderTreeNode::holdsMessages() { return _folder && ostrel::holdsMessages(*_folder); }

bool ZFolderTreeNode::hasNodesContainsNewMessages()
{
    if (hasNewMessages())
        return true;
    const std::optional<QList<ZTreeNode::Ptr>> below = allChildren();
    if (below)
        for (const ZTreeNode::Ptr &node : *below)
            if (const auto folderNode = std::dynamic_pointer_cast<ZFolderTreeNode>(node);
                folderNode && folderNode->hasNewMessages())
                return true;
    return false;
}

bool ZFolderTreeNode::hasNodesContainsUnreadMessages()
{
    if (hasUnreadMessages())
        return true;
    const std::optional<QList<ZTreeNode::Ptr>> below = allChildren();
    if (below)
        for (const ZTreeNode::Ptr &node : *below)
            if (const auto folderNode = std::dynamic_pointer_cast<ZFolderTreeNode>(node);
                folderNode && folderNode->hasUnreadMessages())
                return true;
    return false;
}

qint64 ZFolderTreeNode::messageCount() { return countOf(_folder, &ZFolder::messageCount); }
qint64 ZFolderTreeNode::newMessageCount() { return countOf(_folder, &ZFolder::newMessageCount); }
qint64 ZFolderTreeNode::unreadMessageCount() { return countOf(_folder, &ZFolder::unreadMessageCount); }
qint64 ZFolderTreeNode::draftMessageCount() { return countOf(_folder, &ZFolder::draftMessageCount); }

int ZFolderTreeNode::compare(const ZTreeNode *other) const
{
    if (!dynamic_cast<const ZFolderTreeNode *>(other))
        return ZTreeNode::compare(other);
    const auto parentNode = std::dynamic_pointer_cast<ZFolderTreeNode>(parent());
    std::optional<QStringList> order;
    if (parentNode && parentNode->property())
        order = ostrel::childrenOrder(*parentNode->property());
    return comparatorWithOrder(order)(*this, *other);
}

QVariant ZFolderTreeNode::identifier() const
{
    if (!_folder)
        return QStringLiteral("root");
    const QString own = name();
    const auto parentNode = std::dynamic_pointer_cast<ZFolderTreeNode>(parent());
    const bool named = parentNode && (parentNode->isDefaultFolderTreeNode() || parentNode->folderField());
    const QString above = named ? parentNode->identifier().toString() : QString();
    if (above.isEmpty() || own.isEmpty())
        return own;
    return above + u'/' + own;
}

QStringList ZFolderTreeNode::defaultChildrenOrder()
{
    return {};
}

void ZFolderTreeNode::updateChildrenOrderWithNotification(bool notify)
{
    if (!_property)
        return;
    _beingUpdated = true;
    QStringList names;
    if (const std::optional<QList<ZTreeNode::Ptr>> present = children())
        for (const ZTreeNode::Ptr &child : *present)
            if (const auto folderNode = std::dynamic_pointer_cast<ZFolderTreeNode>(child))
                if (const QString childName = folderNode->name(); !childName.isEmpty())
                    names.append(childName);
    try {
        ostrel::setChildrenOrder(_property, names, notify);
        _property->synchronize();
    } catch (...) {
        _beingUpdated = false;
        throw;
    }
    _beingUpdated = false;
}

void ZFolderTreeNode::updateOrderWithNotification(bool notify)
{
    if (const auto parentNode = std::dynamic_pointer_cast<ZFolderTreeNode>(parent()))
        parentNode->updateChildrenOrderWithNotification(notify);
}

bool ZFolderTreeNode::loadChildren()
{
    return loadFolderChildren();
}

bool ZFolderTreeNode::loadFolderChildren()
{
    if (!_folder || !_folder->exists())
        return false;
    const ZFolderList subfolders = _folder->folders();
    if (subfolders.isEmpty())
        return true;
    const std::shared_ptr<ZDefaultFolderTreeNode> accountNode = defaultFolderTreeNode();
    const std::shared_ptr<ZFolder> accountFolder = accountNode ? accountNode->folderField() : nullptr;
    QList<ZTreeNode::Ptr> made;
    made.reserve(subfolders.size());
    for (const std::shared_ptr<ZFolder> &subfolder : subfolders) {
        if (!subfolder || (accountFolder && subfolder->fullName() == accountFolder->fullName()))
            continue;
        made.append(treeNodeWithFolder(subfolder));
    }
    addChildren(made);
    sortChildrenUsingFunction(comparatorWithOrder(_property ? ostrel::childrenOrder(*_property) : std::nullopt));
    updateChildrenOrderWithNotification(false);
    return true;
}
