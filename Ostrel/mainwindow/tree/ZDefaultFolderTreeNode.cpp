/*
 * Supplies the top row of an account in the folder tree, taking name, icon and child order from
 * the account and the children from its store. Loading the children is also what selects the
 * folder: loadChildren guards loadAccountChildren, which calls setFolder before the inherited
 * loadFolderChildren runs. Asking for the folder early therefore starts a load.
 */
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/mainwindow/tree/ZFolderIcons.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

Z_DEFINE_CLASS(ZDefaultFolderTreeNode, ZFolderTreeNode, 0) {}

namespace {

// "Mail/Trash" gives "Trash"; a name without a slash comes back whole.
QString lastComponent(const QString &fullName)
{
    const qsizetype slash = fullName.lastIndexOf(u'/');
    return slash < 0 ? fullName : fullName.mid(slash + 1);
}

} // namespace

ZDefaultFolderTreeNode::ZDefaultFolderTreeNode(std::shared_ptr<ZStore> store) : _store(std::move(store)) {}

std::shared_ptr<ZDefaultFolderTreeNode> ZDefaultFolderTreeNode::treeNodeWithStore(const std::shared_ptr<ZStore> &store)
{
    return std::make_shared<ZDefaultFolderTreeNode>(store);
}

std::shared_ptr<ZFolder> ZDefaultFolderTreeNode::folder()
{
    // Called for its side effect of loading the children, which sets the folder field. The result
    // can still be null, for instance when the prefix folder does not exist.
    if (!folderField())
        numberOfChildren();
    return folderField();
}

QString ZDefaultFolderTreeNode::name() const
{
    const std::shared_ptr<ZAccount> owner = account();
    const QString accountName = owner ? owner->name() : QString();
    return accountName.isEmpty() ? ZLocalizedString("Localizable", "Untitled") : accountName;
}

QIcon ZDefaultFolderTreeNode::image()
{
    const std::shared_ptr<ZAccount> owner = account();
    if (!owner)
        return QIcon();
    if (owner->isMailAccount())
        return ZFolderIcons::named(isOnline() ? ZImageSmallAccount : ZImageSmallAccountOffline);
    if (owner->isLocalAccount())
        return ZFolderIcons::named(ZImageSmallLocalAccount);
    return QIcon();
}

QStringList ZDefaultFolderTreeNode::defaultChildrenOrder()
{
    const std::shared_ptr<ZAccount> owner = account();
    if (!owner)
        return {};
    if (const auto mail = std::dynamic_pointer_cast<ZMailAccount>(owner))
        return {lastComponent(mail->inboxFolderName()), lastComponent(mail->outboxFolderName()),
                lastComponent(mail->draftFolderName()), lastComponent(mail->queueFolderName()),
                lastComponent(mail->trashFolderName())};
    if (owner->isLocalAccount())
        return {owner->trashFolderName()};
    return {};
}

bool ZDefaultFolderTreeNode::loadChildren()
{
    // A ZException is logged and reported as a failed load; other exception types pass through. A
    // folder set before the throw stays set.
    try {
        return loadAccountChildren();
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("loadChildren"), e.reason());
        return false;
    }
}

bool ZDefaultFolderTreeNode::loadAccountChildren()
{
    if (!_store)
        return false;
    QString prefix;
    const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(account());
    if (imap)
        if (const std::shared_ptr<ZIMAPProperty> settings = imap->IMAPProperty())
            prefix = zb::ZB_stringByNormalizingPath(settings->serverPathPrefix());
    // Accounts other than IMAP arrive with an empty prefix and leave here, so imap cannot be null
    // further down.
    if (prefix.isEmpty() || prefix == QStringLiteral("/")) {
        setFolder(_store->defaultFolder());
        return loadFolderChildren();
    }
    const std::shared_ptr<ZFolder> prefixFolder = _store->folderForName(prefix);
    if (!prefixFolder || !prefixFolder->exists()) {
        // Drops a folder left from an earlier load, so the row does not go on showing it.
        setFolder(nullptr);
        return false;
    }
    const std::shared_ptr<ZFolder> inbox = _store->folderForName(imap->inboxFolderName());
    // setFolder drops the children: the inbox row is added after it.
    setFolder(prefixFolder);
    if (inbox && inbox->exists()) {
        const bool inboxIsPrefix = inbox->fullName() == prefixFolder->fullName();
        // With prefix "Mail", an inbox "INBOX" lies outside and gets its own row, while
        // "Mail/INBOX" is left to the load of the prefix folder, which avoids showing it twice.
        if (inboxIsPrefix || !inbox->isDescendantOfFolder(*prefixFolder)) {
            const Ptr inboxNode = treeNodeWithFolder(inbox);
            // The prefix folder's subfolders show beside it, not below it.
            if (inboxIsPrefix)
                inboxNode->setChildrenLoaded(true);
            addChild(inboxNode);
        }
    }
    return loadFolderChildren();
}
