/*
 * Rewrites the targets stored in the rules' folder actions when a store announces a renamed or
 * deleted folder. Each handler picks the actions whose account matches the folder's and whose
 * stored name relativeParts places at or below it. A rename carries the remaining name parts over
 * to the new folder, and a delete clears the target. Nothing is heard until start() registers the
 * handlers, and the rules are synchronized once after the loop, only if an action changed.
 */
#include "Ostrel/actions/ZFolderActionFollower.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

namespace {

std::shared_ptr<ZFolder> folderOf(const ZNotification &notification, const QString &key)
{
    return zObject<ZFolder>(notification.userInfo().value(key));
}

// Walks from folder to store to account and gives a null string as soon as one step is missing.
// storeFolderDidRename relies on that null to fall back on the old folder's account.
QString identifierOfFolder(const std::shared_ptr<ZFolder> &folder)
{
    const std::shared_ptr<ZStore> store = folder ? folder->store() : nullptr;
    const std::shared_ptr<ZAccount> account = store ? ZAccount::accountOfStore(*store) : nullptr;
    return account ? account->identifier() : QString();
}

// The name of target below the folder, split at its separator; null when
// target is neither the folder nor inside it.
std::optional<QStringList> relativeParts(const QString &target, const ZFolder &folder)
{
    // With folder Work and separator /, the target Work/Bills/2024 loses its first 5 characters
    // and gives Bills and 2024. Workshop gives null, because the separator is part of the prefix
    // compared.
    const QString name = folder.fullName();
    if (target == name)
        return QStringList();
    const QString separator = folder.separator();
    if (separator.isEmpty() || !target.startsWith(name + separator))
        return std::nullopt;
    return target.mid(name.size() + separator.size()).split(separator);
}

QList<std::shared_ptr<ZMessageAction>> folderActions(const std::shared_ptr<ZRuleManager> &manager)
{
    QList<std::shared_ptr<ZMessageAction>> actions;
    for (const auto &rule : manager->rules())
        for (const auto &action : rule->actions())
            if (auto folderAction = std::dynamic_pointer_cast<ZMessageAction>(action))
                actions << folderAction;
    return actions;
}

} // namespace

ZFolderActionFollower::ZFolderActionFollower(std::shared_ptr<ZRuleManager> rules) : _rules(std::move(rules)) {}

ZFolderActionFollower::~ZFolderActionFollower()
{
    stop();
}

// Both callbacks hold a bare this, so the registrations must be gone before the object is; the
// destructor calls stop() for that reason.
void ZFolderActionFollower::start()
{
    ZNotificationCenter &center = ZNotificationCenter::defaultCenter();
    center.addObserver(this, ZStoreFolderDidRenameNotification, nullptr,
                       [this](const ZNotification &notification) { storeFolderDidRename(notification); });
    center.addObserver(this, ZStoreFolderDidDeleteNotification, nullptr,
                       [this](const ZNotification &notification) { storeFolderDidDelete(notification); });
}

void ZFolderActionFollower::stop()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

// Asked anew for each notification, so the shared manager is looked up when it is needed. Both
// handlers return early on null.
std::shared_ptr<ZRuleManager> ZFolderActionFollower::rules() const
{
    return _rules ? _rules : ZRuleManager::sharedRuleManager();
}

void ZFolderActionFollower::storeFolderDidRename(const ZNotification &notification)
{
    const std::shared_ptr<ZFolder> oldFolder = folderOf(notification, ZFolderKey);
    const std::shared_ptr<ZFolder> newFolder = folderOf(notification, ZNewFolderKey);
    const std::shared_ptr<ZRuleManager> manager = rules();
    if (!oldFolder || !manager)
        return;
    const QString identifier = identifierOfFolder(oldFolder);
    bool changed = false;
    for (const auto &action : folderActions(manager)) {
        if (action->accountIdentifier() != identifier)
            continue;
        const std::optional<QStringList> parts = relativeParts(action->folderFullName(), *oldFolder);
        if (!parts)
            continue;
        std::shared_ptr<ZFolder> followed;
        if (newFolder) {
            // The parts were split at the old folder's separator and are joined with the new
            // one's, which may differ: Bills and 2024 become Bills.2024 under a folder that
            // separates with a dot.
            const QString separator = newFolder->separator();
            followed = parts->isEmpty() ? newFolder : newFolder->folderForName(parts->join(separator));
        }
        if (followed && ostrel::holdsMessages(*followed)) {
            action->setTarget(identifierOfFolder(followed).isNull() ? identifier : identifierOfFolder(followed),
                              followed->fullName());
        } else {
            // Logged before the target is cleared, since the message takes the old folder name
            // from the action.
            ZLog("*** %@: the folder '%@' moved where it cannot hold messages; the rule's action has no folder now",
                 QStringLiteral("-[ZMessageAction storeFolderDidRename:]"), action->folderFullName());
            action->setTarget(QString(), QString());
        }
        changed = true;
    }
    if (changed)
        manager->synchronizeRules();
}

void ZFolderActionFollower::storeFolderDidDelete(const ZNotification &notification)
{
    const std::shared_ptr<ZFolder> folder = folderOf(notification, ZFolderKey);
    const std::shared_ptr<ZRuleManager> manager = rules();
    if (!folder || !manager)
        return;
    const QString identifier = identifierOfFolder(folder);
    bool changed = false;
    for (const auto &action : folderActions(manager)) {
        // relativeParts gives an empty list, not null, for the folder itself, so deleting Work
        // clears the targets Work and Work/Bills alike and leaves Workshop.
        if (action->accountIdentifier() != identifier || !relativeParts(action->folderFullName(), *folder))
            continue;
        action->setTarget(QString(), QString());
        changed = true;
    }
    if (changed)
        manager->synchronizeRules();
}
