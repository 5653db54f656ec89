/*
 * Specialises the mail account for POP3: it supplies POP3 receiving settings, creates configured
 * stores from them and keeps one UID list for the account's directory. It also adds a "Remote"
 * folder to the reserved names and passes other names on to the mail account. The UID list is
 * created when the account awakes with an identifier, or else on first use.
 */
#include "Ostrel/accounts/ZPOP3Account.h"

#include "Platform/runtime/ZSelector.h"
#include "ZLocal/store/ZLocalMessage.h"

#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZFile.h"
#include "ZMessage/store/ZStore.h"
#include "ZMessage/store/ZFolder.h"
#include "ZPOP/store/ZPOP3Store.h"
#include "ZPOP/uidlist/ZPOP3UIDList.h"


namespace {
const QString remoteFolderKey = QStringLiteral("RemoteFolderName");
// Reserved folders of this account may hold both messages and subfolders.
constexpr quint64 pop3ReservedType = ZFolder::HoldsMessages | ZFolder::HoldsFolders;
} // namespace

Z_DEFINE_CLASS(ZPOP3Account, ZMailAccount, 0) {}

ZPOP3Account::ZPOP3Account(const QVariantMap &properties)
    : ZMailAccount(properties, [](const QVariantMap &receiving) {
          return std::make_shared<ZPOP3Property>(receiving);
      })
{}

ZPOP3Account::~ZPOP3Account() = default;

void ZPOP3Account::awakeFromSettings()
{
    ZMailAccount::awakeFromSettings();
    // Called for its effect of creating and caching the list; the result is not needed here.
    if (!identifier().isEmpty()) UIDList();
}

std::shared_ptr<ZPOP3UIDList> ZPOP3Account::UIDList()
{
    if (_UIDList) return _UIDList;
    // An empty path returns null without caching anything, so a later call tries again once the
    // directory is known.
    const QString path = resolvedDirectoryPath();
    if (path.isEmpty()) return nullptr;
    _UIDList = ZPOP3UIDList::UIDListWithDirectoryFile(ZFile::fileWithPath(path));
    return _UIDList;
}

QString ZPOP3Account::POP3UIDOfMessage(const std::shared_ptr<ZMessage> &message)
{
    // Local messages are asked directly. Other messages are asked by selector and give a null
    // string if they don't respond, as does a null message.
    if (const auto local = std::dynamic_pointer_cast<ZLocalMessage>(message))
        return local->POP3UID();
    const ZSelector selector("POP3UID");
    return message && message->respondsToSelector(selector) ? message->performSelector(selector).toString()
                                                            : QString();
}

std::shared_ptr<ZPOP3Property> ZPOP3Account::POP3Property() const
{
    return std::dynamic_pointer_cast<ZPOP3Property>(receivingProperty());
}

std::shared_ptr<ZPOP3Store> ZPOP3Account::POP3Store()
{
    const auto settings = POP3Property();
    if (!settings) return nullptr;
    // Each call creates a new store. The connection settings and the APOP switch are applied
    // before it is handed out, so callers need not configure it.
    auto store = ZPOP3Store::storeWithSession(sessionPointer(), settings->URL());
    settings->configureService(*store);
    store->setUsesAPOP(settings->usesAPOP());
    return store;
}

std::shared_ptr<ZStore> ZPOP3Account::receivingStore()
{
    return POP3Store();
}

QString ZPOP3Account::defaultRemoteFolderName()
{
    return QStringLiteral("Remote");
}

QString ZPOP3Account::remoteFolderName() const
{
    return folderName(_remoteFolderName, remoteFolderKey, defaultRemoteFolderName());
}

void ZPOP3Account::setRemoteFolderName(const QString &name)
{
    setFolderName(_remoteFolderName, remoteFolderKey, name);
}

std::shared_ptr<ZFolder> ZPOP3Account::localRemoteFolder()
{
    const auto store = localStore();
    return store ? store->folderForName(remoteFolderName()) : nullptr;
}

QList<ZReservedFolder> ZPOP3Account::reservedFolderInformation() const
{
    // Outbox, draft and queue are listed only when held here, matching isReservedFolderName. An
    // account holding all of its folders has six entries; with its outbox held elsewhere it has
    // five.
    QList<ZReservedFolder> entries{{inboxFolderName(), pop3ReservedType, true}};
    if (holdsOwnOutbox()) entries.append({outboxFolderName(), pop3ReservedType, true});
    if (holdsOwnDraft()) entries.append({draftFolderName(), pop3ReservedType, true});
    if (holdsOwnQueue()) entries.append({queueFolderName(), pop3ReservedType, true});
    entries.append({trashFolderName(), pop3ReservedType, true});
    entries.append({remoteFolderName(), pop3ReservedType, false});
    return entries;
}

QString ZPOP3Account::displayNameForFolderNamed(const QString &fullName) const
{
    // Tested before the base class, so "Remote" wins if another reserved folder has the same name.
    if (fullName == remoteFolderName()) return ZLocalizedString("Localizable", "Remote");
    return ZMailAccount::displayNameForFolderNamed(fullName);
}

bool ZPOP3Account::isReservedFolderName(const QString &fullName) const
{
    if (!fullName.isNull() && fullName == remoteFolderName()) return true;
    return ZMailAccount::isReservedFolderName(fullName);
}
