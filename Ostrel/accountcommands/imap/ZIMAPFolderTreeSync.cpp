/*
 * Brings the local mirror's folder list into line with an IMAP server's, reading the server but
 * creating, retyping and deleting folders in the mirror only. Two name mappings, server to mirror
 * and back, carry the rest; a name that cannot be mapped gives a null folder, which the tree walk
 * tests for. The Inbox and reserved folders are looked up, created when unfit, and their final
 * full names written back to the account. The tree walk then deletes unmatched mirror folders,
 * runs updateFolder for the mappable server folders, and last for the mirror folders neither pass
 * touched. Its two result hashes share the mirror name as key, so a pair is found under one name.
 */
#include "Ostrel/accountcommands/imap/ZIMAPFolderTreeSync.h"

#include "Ostrel/accountcommands/base/ZIMAPServerFolderName.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "ZBasic/files/ZPathExtensions.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/folder/ZIMAPFolder.h"
#include "ZIMAP/mailbox/ZIMAPListInfo.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZIMAP/store/ZIMAPStore.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/store/ZFolderNames.h"
#include "ZMessage/store/ZStore.h"

namespace ZIMAPFolderTreeSync {

namespace {

// The text serves as lookup key in the "Command" table and, once translated, as a format with one
// slot for the name. Being noreturn, it lets callers go on as if the failed step had succeeded.
[[noreturn]] void cannot(const char *what, const QString &name)
{
    throw ZException(NSGenericException, zFormat(ZLocalizedString("Command", what), name));
}

// A refusal comes back as false and becomes an exception here; an exception from the store itself
// passes through unchanged. The name serves the message only.
void createOrRaise(const Folder &folder, quint64 type, const QString &name)
{
    if (!folder->createWithType(type))
        cannot("Cannot create '%@'", name);
}

// The label is itself a key, translated through "Localizable" before it fills the status text, so
// it must be a fixed label and not the folder's own name.
void postChecking(ZIMAPAccountCommand &command, const char *label)
{
    command.notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Checking \"%@\"..."),
                                            ZLocalizedString("Localizable", label));
}

// Callers dereference the result without a test, so a command without an IMAP account has to stop
// here.
std::shared_ptr<ZIMAPAccount> accountOf(ZIMAPAccountCommand &command)
{
    auto account = command.IMAPAccount();
    if (!account)
        throw ZException(NSInternalInconsistencyException, QStringLiteral("Not an IMAP account's command"));
    return account;
}

// Missing properties and an unset prefix both give an empty string, which createReservedFolders
// reads as "no prefix"; only a non-empty prefix is normalized.
QString normalizedPrefix(const ZIMAPAccount &account)
{
    const auto property = account.IMAPProperty();
    const QString prefix = property ? property->serverPathPrefix() : QString();
    return prefix.isEmpty() ? QString() : zb::ZB_stringByNormalizingPath(prefix);
}

// The type is a bit mask, so a folder that holds both folders and messages passes too. Null and
// missing folders count as no, and the type is asked only of a folder that exists.
bool holdsMessages(const Folder &folder)
{
    return folder && folder->exists() && (folder->type() & ZFolder::HoldsMessages);
}

// The mirror folder for a reserved name: the one of that name, else, for a
// name without "/", the one for that name inside the default server folder.
Folder reservedMirrorLocation(ZStore &localStore, const QString &name, const Folder &defaultIMAPFolder)
{
    Folder folder = localStore.folderForName(name);
    // A default folder without a name (an empty namespace prefix, the root)
    // places the folder at the top, under the name as it is.
    if (!folder->exists() && !name.contains(u'/') && defaultIMAPFolder && !defaultIMAPFolder->fullName().isEmpty()) {
        try {
            // Either lookup may give null; the top-level folder found first then stays the answer.
            // The folder returned need not exist, so callers ask exists() themselves.
            if (const Folder inside = defaultIMAPFolder->folderForName(name))
                if (const Folder mapped = mirrorFolderForServerFolder(localStore, *inside))
                    folder = mapped;
        } catch (const ZException &e) {
            // A namespace folder the server does not list as a mailbox
            // still names where the folder goes; without it, the name as is.
            if (!zb::isName(e, ZFolderNotFoundException))
                throw;
        }
    }
    return folder;
}

Folder reservedMirrorFolder(ZStore &localStore, const QString &name, const Folder &defaultIMAPFolder)
{
    const Folder folder = reservedMirrorLocation(localStore, name, defaultIMAPFolder);
    // A folder that exists but cannot hold messages goes through createWithType just like a
    // missing one.
    if (!holdsMessages(folder))
        createOrRaise(folder, ZFolder::HoldsMessages, name);
    return folder;
}

// The mirror name of the first selectable server folder carrying the mark;
// null when none does (or its name cannot be carried over).
QString markedMirrorName(const QList<std::shared_ptr<ZIMAPListInfo>> &infos, qint64 mark)
{
    for (const auto &info : infos) {
        // Marks are tested as bits, since one entry can carry several attributes. A Noselect entry
        // cannot be opened for mail, so its mark is passed over.
        if (!(info->nameAttributes() & mark) || (info->nameAttributes() & ZIMAPListInfo::Noselect))
            continue;
        const QString name = ZIMAPMirrorFolderName(info->name(), quint8(info->delimiter()));
        // A name that cannot be mapped does not end the search: a later entry with the same mark
        // may still serve.
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

// A new account takes the server's Sent and Drafts folders (the LIST marks
// \Sent and \Drafts) in place of the default names: only while the settings
// hold no name (the user's choice stays) and the mirror has no folder under
// the default yet (an account in use keeps the folder it has filled).
void adoptServerMarkedFolders(ZIMAPAccount &account, ZStore &localStore, ZIMAPStore &store,
                              const Folder &defaultIMAPFolder, bool outbox, bool draft)
{
    // The order matters for cost: the folder lookup runs only for a folder this account keeps and
    // whose name is not stored yet.
    const auto open = [&](bool kept, bool stored, const QString &name) {
        return kept && !stored && !reservedMirrorLocation(localStore, name, defaultIMAPFolder)->exists();
    };
    const bool sent = open(outbox, account.storesOutboxFolderName(), account.outboxFolderName());
    const bool drafts = open(draft, account.storesDraftFolderName(), account.draftFolderName());
    // The protocol is asked for only while at least one name is open, so an account with both
    // names settled causes no LIST at all.
    const auto protocol = (sent || drafts) ? store.imapProtocol() : nullptr;
    if (!protocol)
        return;
    QList<std::shared_ptr<ZIMAPListInfo>> infos;
    try {
        // In LIST, "*" also matches across hierarchy separators, so marked folders at any depth
        // are seen.
        infos = protocol->list(QString(), QStringLiteral("*"));
    } catch (const ZException &e) {
        // A server refusing the listing leaves the defaults.
        if (!zb::isName(e, ZProtocolCommandFailedException))
            throw;
        return;
    }
    // One listing serves both names, but each is written only if its own slot was open: with sent
    // true and drafts false, a marked Drafts folder changes nothing.
    if (const QString name = markedMirrorName(infos, ZIMAPListInfo::Sent); sent && !name.isNull())
        account.setOutboxFolderName(name);
    if (const QString name = markedMirrorName(infos, ZIMAPListInfo::Drafts); drafts && !name.isNull())
        account.setDraftFolderName(name);
}

} // namespace

Folder mirrorFolderForServerFolder(ZStore &localStore, ZFolder &server)
{
    const QString fullName = server.fullName();
    if (fullName.isEmpty())
        return localStore.defaultFolder();
    // A folder that is not a ZIMAPFolder has no separator to offer, and 0 is passed in its place.
    const auto *imapFolder = dynamic_cast<ZIMAPFolder *>(&server);
    const QString mirrorName =
        ZIMAPMirrorFolderName(fullName, imapFolder ? imapFolder->separatorByte() : quint8(0));
    return mirrorName.isNull() ? nullptr : localStore.folderForName(mirrorName);
}

Folder serverFolderForMirrorName(ZIMAPStore &store, const QString &mirrorName)
{
    if (mirrorName.isEmpty())
        return store.defaultFolder();
    // Passed by address so that the name mapping can set it; the folder is then requested with the
    // same separator its name was built with.
    quint8 delimiter = ZIMAPFolder::unknownSeparator;
    const QString name = ZIMAPServerFolderName(store, mirrorName, &delimiter);
    return name.isNull() ? nullptr : Folder(store.folderForName(name, delimiter));
}

Folder createInbox(ZIMAPAccountCommand &command, ZStore &localStore, ZIMAPStore &store)
{
    postChecking(command, "Inbox");
    const auto account = accountOf(command);
    const QString wanted = account->inboxFolderName();
    Folder folder = localStore.folderForName(wanted);
    bool ready = false;
    // An existing mirror folder under the configured name settles the matter without asking the
    // server; only a missing one leads to the spelling check.
    if (folder->exists()) {
        ready = holdsMessages(folder);
    } else if (const Folder root = store.defaultFolder()) {
        const Folder serverInbox = root->folderForName(ZIMAPAccount::defaultInboxFolderName());
        if (serverInbox && serverInbox->exists()) {
            const QString spelled = serverInbox->fullName();
            // With "Inbox" configured and "INBOX" on the server, the names differ but match
            // without case, so the mirror folder "INBOX" is taken, and created below if missing. A
            // name differing in more than case leaves the configured one in place.
            if (spelled != wanted && spelled.compare(wanted, Qt::CaseInsensitive) == 0) {
                folder = localStore.folderForName(spelled);
                ready = folder->exists() && holdsMessages(folder);
            }
        }
    }
    if (!ready)
        createOrRaise(folder, ZFolder::HoldsMessages, folder->fullName());
    // Written only after creation succeeded, so a failure leaves the account's setting as it was.
    if (folder->fullName() != wanted)
        account->setInboxFolderName(folder->fullName());
    return folder;
}

QList<Folder> createReservedFolders(ZIMAPAccountCommand &command, ZStore &localStore, ZIMAPStore &store,
                                    Folder *defaultIMAPFolder)
{
    const auto account = accountOf(command);
    Folder defaultFolder;
    const QString prefix = normalizedPrefix(*account);
    if (!prefix.isEmpty()) {
        const Folder server = serverFolderForMirrorName(store, prefix);
        // The prefix counts only if the mirror already has that folder or the server folder can
        // hold subfolders; otherwise the namespaces decide below.
        if (server && (localStore.folderForName(prefix)->exists() || (server->type() & ZFolder::HoldsFolders)))
            defaultFolder = server;
    }
    if (!defaultFolder) {
        const auto personal = store.personalNamespaceFolders();
        // Shared namespaces are asked for only when there is no personal one; the store's root is
        // the last resort.
        const auto shared = personal.isEmpty() ? store.sharedNamespaceFolders() : decltype(personal)();
        defaultFolder = !personal.isEmpty() ? personal.first()
                        : !shared.isEmpty() ? shared.first()
                                            : store.defaultFolder();
    }
    if (defaultIMAPFolder)
        *defaultIMAPFolder = defaultFolder;

    // Holding getter and setter as member pointers lets one loop read and rewrite all four names.
    struct Reserved {
        const char *label;
        bool kept;
        QString (ZIMAPAccount::*name)() const;
        void (ZIMAPAccount::*setName)(const QString &);
    };
    // A null keeper means the folder is not kept here; a different object for the same account
    // still counts through isEqual.
    const auto keeps = [&](const std::shared_ptr<ZAccount> &keeper) {
        return keeper && (keeper.get() == account.get() || keeper->isEqual(*account));
    };
    // The order is fixed: the first two entries are read by index just below, and the returned
    // list follows it.
    const Reserved reserved[] = {
        {"Outbox", keeps(account->outboxAccount()), &ZIMAPAccount::outboxFolderName, &ZIMAPAccount::setOutboxFolderName},
        {"Draft", keeps(account->draftAccount()), &ZIMAPAccount::draftFolderName, &ZIMAPAccount::setDraftFolderName},
        {"Queue", keeps(account->queueAccount()), &ZIMAPAccount::queueFolderName, &ZIMAPAccount::setQueueFolderName},
        {"Trash", true, &ZIMAPAccount::trashFolderName, &ZIMAPAccount::setTrashFolderName},
    };
    // Has to come before the loop, which reads the names through the getters: an adopted server
    // name is then the one looked up and created.
    adoptServerMarkedFolders(*account, localStore, store, defaultFolder, reserved[0].kept, reserved[1].kept);
    QList<Folder> folders;
    folders.reserve(4);
    for (const Reserved &one : reserved) {
        if (!one.kept)
            continue;
        postChecking(command, one.label);
        const QString name = ((*account).*one.name)();
        const Folder folder = reservedMirrorFolder(localStore, name, defaultFolder);
        // If "Trash" was placed at "INBOX/Trash", the full name is stored, and the next run finds
        // that folder directly by name.
        if (folder->fullName() != name)
            ((*account).*one.setName)(folder->fullName());
        folders << folder;
    }
    return folders;
}

void updateSubfolders(ZIMAPAccountCommand &command, const Folder &mirrorRoot, const Folder &serverRoot,
                      const QStringList &specials, Folders &localFolders, Folders &IMAPFolders)
{
    command.notifyStatusDidChangeWithFormat(ZLocalizedString("Command", "Checking folders..."));
    const auto account = accountOf(command);
    const auto localStore = account->localStore();
    // A ZFolderNotFoundException from any step inside ends the walk; pairs entered in the hashes
    // before it stay there.
    try {
        const auto property = account->IMAPProperty();
        const ZFolderList onServer = property && property->usesSubscription()
                                         ? serverRoot->subscribedFoldersWithPattern(QStringLiteral("*"))
                                         : serverRoot->foldersWithPattern(QStringLiteral("*"));
        // A missing mirror root gives an empty list, so nothing is deleted and the walk only
        // creates.
        const ZFolderList inMirror =
            mirrorRoot && mirrorRoot->exists() ? mirrorRoot->foldersWithPattern(QStringLiteral("*")) : ZFolderList();

        // The server's spelling of the Inbox, when only the case differs.
        QStringList kept = specials;
        const QString inbox = account->inboxFolderName();
        bool exact = false;
        Folder caseMatch;
        // An exact match anywhere in the list wins over a case variant; among variants the first
        // one listed is taken.
        for (const auto &folder : onServer) {
            if (folder->fullName() == inbox)
                exact = true;
            else if (!caseMatch && folder->fullName().compare(inbox, Qt::CaseInsensitive) == 0)
                caseMatch = folder;
        }
        if (!exact && caseMatch) {
            // The special names are compared exactly further down, so the list must follow the new
            // spelling, or the renamed Inbox would lose its protection.
            const qsizetype at = kept.indexOf(inbox);
            if (at >= 0)
                kept[at] = caseMatch->fullName();
            account->setInboxFolderName(caseMatch->fullName());
        }

        const auto store = std::dynamic_pointer_cast<ZIMAPStore>(serverRoot->store());
        QList<Folder> handled;
        for (const auto &mirror : inMirror) {
            const QString name = mirror->fullName();
            if (kept.contains(name))
                continue;
            const Folder counterpart = store ? serverFolderForMirrorName(*store, name) : nullptr;
            bool onServerOrAbove = false;
            // A mirror folder also stays for the sake of what lies below it, such as a parent that
            // is not subscribed while its child is.
            if (counterpart)
                for (const auto &folder : onServer)
                    if (folder->isDescendantOfFolder(*counterpart)) {
                        onServerOrAbove = true;
                        break;
                    }
            if (onServerOrAbove)
                continue;
            // Asked again because deleting a parent earlier in this pass may have taken this
            // folder along.
            if (mirror->exists() && !mirror->deleteFolder(true))
                cannot("Cannot delete '%@'", name);
            // Recorded even when already gone, so that the last pass does not take it up again.
            handled << mirror;
        }
        for (const auto &server : onServer) {
            const Folder mirror = mirrorFolderForServerFolder(*localStore, *server);
            if (!mirror)
                continue;
            updateFolder(command, mirror, server, kept, localFolders, IMAPFolders);
            handled << mirror;
        }
        // What remains are special folders without a server match and parents kept for their
        // children. They go through with no server folder, so they can enter localFolders but not
        // IMAPFolders.
        for (const auto &mirror : inMirror) {
            bool done = false;
            for (const auto &one : std::as_const(handled))
                if (one->isEqual(*mirror)) {
                    done = true;
                    break;
                }
            if (!done)
                updateFolder(command, mirror, nullptr, kept, localFolders, IMAPFolders);
        }
    } catch (const ZException &e) {
        if (!zb::isName(e, ZFolderNotFoundException))
            throw;
    }
}

void updateFolder(ZIMAPAccountCommand &, const Folder &mirror, const Folder &server, const QStringList &specials,
                  Folders &localFolders, Folders &IMAPFolders)
{
    // Type 0 stands for "holds nothing" on both sides, which lets a missing folder go through the
    // same bit tests as a real one.
    const quint64 serverType = server ? server->type() : 0;
    quint64 mirrorType = mirror->exists() ? mirror->type() : 0;
    const QString name = mirror->fullName();
    if ((serverType & ZFolder::HoldsFolders) && !(mirrorType & ZFolder::HoldsFolders)) {
        // The server's whole type is passed, not just the missing bit. For a missing mirror folder
        // and a server folder holding both kinds, this one call asks for both, and the type read
        // again afterwards keeps the next test from creating twice.
        createOrRaise(mirror, serverType, name);
        mirrorType = mirror->type();
    }
    if ((serverType & ZFolder::HoldsMessages) && !(mirrorType & ZFolder::HoldsMessages)) {
        createOrRaise(mirror, serverType, name);
        mirrorType = mirror->type();
    } else if (!(serverType & ZFolder::HoldsMessages) && (mirrorType & ZFolder::HoldsMessages)
               && !specials.contains(name)) {
        if (!mirror->deleteFolder(false))
            cannot("Cannot delete '%@'", name);
        // The folder may outlive the deletion, for instance to hold subfolders; it then goes on
        // with its type read afresh, while one that is gone enters neither hash.
        if (!mirror->exists())
            return;
        mirrorType = mirror->type();
    }
    // A folder that holds neither messages nor folders is left out of both hashes.
    if (mirrorType == 0)
        return;
    localFolders.insert(name, mirror);
    if (server)
        IMAPFolders.insert(name, server);
}

} // namespace ZIMAPFolderTreeSync
