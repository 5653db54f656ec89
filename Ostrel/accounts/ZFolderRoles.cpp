/*
 * Decides what a folder means by finding the account behind it and comparing names. The path runs
 * from the folder to its store, to the store's session, and by dynamic cast to the kind of account
 * a question needs; when that ends in null, the role tests answer false and the display functions
 * fall back to the full name. The account is asked afresh on each call, so no answer is remembered
 * here. Two questions, the mail account and the dock switch, look at the folder's own property
 * first.
 */
#include "Ostrel/accounts/ZFolderRoles.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/core/ZFolderPropertyExtensions.h"
#include "Platform/core/ZException.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZFolderProperty.h"
#include "ZMessage/store/ZStore.h"

namespace ostrel {

namespace {

bool hasTypeBit(ZFolder &folder, quint64 bit)
{
    try {
        return (folder.type() & bit) != 0;
    } catch (const ZException &e) {
        // Exceptions are told apart by name, not by C++ type. A folder that is gone holds nothing;
        // the bare throw passes the original exception on, so another failure is not mistaken for
        // a missing bit.
        if (e.name() == ZFolderNotFoundException)
            return false;
        throw;
    }
}

// Null in three cases: no store, a session that is no account, or an account that is not a mail
// account.
std::shared_ptr<ZMailAccount> mailAccountOf(const ZFolder &folder)
{
    return std::dynamic_pointer_cast<ZMailAccount>(account(folder));
}

// The folder's name is the folder name, or begins with it and the separator.
bool isAtOrBelow(const ZFolder &folder, const QString &name)
{
    const QString fullName = folder.fullName();
    if (fullName == name)
        return true;
    const QString separator = folder.separator();
    // The separator must follow the name: with "Trash" and "/", "Trash/Old" lies below but
    // "Trash2" does not. An empty separator would let "Trash2" through, so then only the exact
    // name counts.
    return !separator.isEmpty() && fullName.startsWith(name + separator);
}

// One of a mail account's own outbox, drafts or queue roles.
using NameOf = QString (ZMailAccount::*)() const;
using HoldsOwn = bool (ZMailAccount::*)() const;
bool isOwnRole(const ZFolder &folder, NameOf nameOf, HoldsOwn holdsOwn)
{
    const auto mail = mailAccountOf(folder);
    // The switch is asked before the name, so a folder that merely bears the role's name does not
    // count once the account no longer keeps that role itself.
    return mail && ((*mail).*holdsOwn)() && folder.fullName() == ((*mail).*nameOf)();
}

} // namespace

bool holdsFolders(ZFolder &folder) { return hasTypeBit(folder, ZFolder::HoldsFolders); }

bool holdsMessages(ZFolder &folder) { return hasTypeBit(folder, ZFolder::HoldsMessages); }

std::shared_ptr<ZAccount> account(const ZFolder &folder)
{
    const auto store = folder.store();
    return store ? std::dynamic_pointer_cast<ZAccount>(store->session()) : nullptr;
}

std::shared_ptr<ZMailAccount> mailAccount(ZFolder &folder)
{
    if (const auto property = folder.property()) {
        const QString identifier = property->stringForKey(folderkeys::mailAccountIdentifier);
        const auto manager = ZAccountManager::sharedAccountManager();
        // An identifier that finds no account, or one that is not a mail account, falls through to
        // the folder's owner instead of giving null.
        if (!identifier.isEmpty() && manager)
            if (auto named = std::dynamic_pointer_cast<ZMailAccount>(manager->accountWithIdentifier(identifier)))
                return named;
    }
    return mailAccountOf(folder);
}

bool isInbox(const ZFolder &folder)
{
    const auto mail = mailAccountOf(folder);
    return mail && folder.fullName() == mail->inboxFolderName();
}

bool isOutbox(const ZFolder &folder)
{
    return isOwnRole(folder, &ZMailAccount::outboxFolderName, &ZMailAccount::holdsOwnOutbox);
}

bool isDraft(const ZFolder &folder)
{
    return isOwnRole(folder, &ZMailAccount::draftFolderName, &ZMailAccount::holdsOwnDraft);
}

bool isQueue(const ZFolder &folder)
{
    return isOwnRole(folder, &ZMailAccount::queueFolderName, &ZMailAccount::holdsOwnQueue);
}

bool isTrash(const ZFolder &folder)
{
    const auto owner = account(folder);
    return owner && folder.fullName() == owner->trashFolderName();
}

bool isRemote(const ZFolder &folder)
{
    const auto pop = std::dynamic_pointer_cast<ZPOP3Account>(account(folder));
    return pop && folder.fullName() == pop->remoteFolderName();
}

bool isReserved(const ZFolder &folder)
{
    const auto owner = account(folder);
    return owner && owner->isReservedFolderName(folder.fullName());
}

bool isDescendantOfOutboxes(const ZFolder &folder)
{
    const auto mail = mailAccountOf(folder);
    if (!mail)
        return false;
    return (mail->holdsOwnOutbox() && isAtOrBelow(folder, mail->outboxFolderName()))
           || (mail->holdsOwnDraft() && isAtOrBelow(folder, mail->draftFolderName()))
           || (mail->holdsOwnQueue() && isAtOrBelow(folder, mail->queueFolderName()));
}

bool isDescendantOfTrash(const ZFolder &folder)
{
    const auto owner = account(folder);
    return owner && isAtOrBelow(folder, owner->trashFolderName());
}

QString displayName(const ZFolder &folder)
{
    const auto owner = account(folder);
    return owner ? owner->displayNameForFolderNamed(folder.fullName()) : folder.fullName();
}

QString fullDisplayName(const ZFolder &folder)
{
    const auto owner = account(folder);
    return owner ? owner->fullDisplayNameForFolderNamed(folder.fullName()) : folder.fullName();
}

bool showsNumberOfUnreadsInDock(ZFolder &folder)
{
    const auto property = folder.property();
    if (!property)
        return false;
    const QVariant stored = property->propertyForKey(folderkeys::showsUnreadsInDock);
    // The type is checked before the conversion, so a stored list or map counts as absent instead
    // of being forced into a bool.
    switch (stored.typeId()) {
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::QString:
        return property->boolForKey(folderkeys::showsUnreadsInDock, false);
    default:
        break; // absent or of another kind: the default
    }
    const QString fullName = folder.fullName();
    if (fullName.isEmpty())
        return false;
    // Among reserved folders only the inbox counts; an unreserved "Work" goes on to the last line
    // and gives true.
    if (isReserved(folder))
        return isInbox(folder);
    return true;
}

void setShowsNumberOfUnreadsInDock(ZFolder &folder, bool shows)
{
    if (const auto property = folder.property())
        property->setBool(shows, folderkeys::showsUnreadsInDock);
}

} // namespace ostrel
