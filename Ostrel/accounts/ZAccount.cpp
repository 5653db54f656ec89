/*
 * Keeps a mailbox account's settings, derives its folder on disk from its identifier, and runs the
 * local store in that folder. The path goes from identifier through directoryName and
 * directoryPath to resolvedDirectoryPath; initLocalStore opens a store there and
 * initReservedFolders then fills it. An identifier that yields no directory name leaves the
 * account without a store, and the store methods cope with that. The account must already be held
 * by a shared_ptr when the store is made, because the store receives it as its session. Folder
 * names are cached beside the settings, both under _propertiesLock, while _localStore is used
 * without that lock.
 */
#include "Ostrel/accounts/ZAccount.h"

#include "Ostrel/core/ZApplicationFolders.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZFile.h"
#include "ZBasic/jobs/ZMainThreadNotificationQueue.h"
#include "ZBasic/support/ZAuthenticator.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZLocal/store/ZLocalStore.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

const QString ZAccountDidChangeNameNotification = QStringLiteral("ZAccountDidChangeNameNotification");
const QString ZAccountFolderNameDidChangeNotification =
    QStringLiteral("ZAccountFolderNameDidChangeNotification");
const QString ZAccountDidChangeOnlineNotification =
    QStringLiteral("ZAccountDidChangeOnlineNotification");

namespace {
namespace accountkeys {
const QString uniqueID = QStringLiteral("UniqueID");
const QString name = QStringLiteral("Name");
const QString trashFolderName = QStringLiteral("TrashFolderName");
const QString showUnreadsInDock = QStringLiteral("ShowNumberOfUnreadsInDock");
const QString emptyTrashOnQuit = QStringLiteral("EmptyTrashOnQuit");
} // namespace accountkeys

// initReservedFolders compares types for equality, so a folder with just one of these two bits
// counts as having the wrong type.
constexpr quint64 reservedFolderType = ZFolder::HoldsMessages | ZFolder::HoldsFolders;
} // namespace

Z_DEFINE_CLASS(ZAccount, ZPropertyHolder, 0) {}
Z_DEFINE_CLASS(ZLocalAccount, ZAccount, 0) {}

ZAccount::ZAccount(const QVariantMap &properties) : ZPropertyHolder(properties) {}

void ZAccount::getDefaultProperties(QVariantMap &defaults) const
{
    // The base goes first, so that the values inserted here win if it uses the same key.
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(accountkeys::showUnreadsInDock, true);
    defaults.insert(accountkeys::emptyTrashOnQuit, false);
}

ZAccount::~ZAccount()
{
    // The store holds its session weakly: nothing reaches this account now.
    if (_localStore) _localStore->setSession(nullptr);
}

void ZAccount::awakeFromSettings()
{
    initLocalStore();
}

std::shared_ptr<ZSession> ZAccount::sessionPointer()
{
    const std::shared_ptr<ZObject> self = sharedSelf();
    if (!self) return nullptr;
    // The aliasing constructor shares ownership with self while pointing at the ZSession base, so
    // a holder of the session keeps the whole account alive.
    return std::shared_ptr<ZSession>(self, static_cast<ZSession *>(this));
}

QString ZAccount::identifier() const
{
    return stringForKey(accountkeys::uniqueID);
}

void ZAccount::setIdentifier(const QString &identifier)
{
    setObject(identifier.isNull() ? QVariant() : QVariant(identifier), accountkeys::uniqueID);
}

QString ZAccount::name() const
{
    return stringForKey(accountkeys::name);
}

void ZAccount::setName(const QString &name)
{
    {
        std::lock_guard lock(_propertiesLock);
        const QVariant stored = _properties.value(accountkeys::name);
        // A stored value that is not a string counts as no name.
        const QString old =
            stored.typeId() == QMetaType::QString ? stored.toString() : QString();
        // QString treats null and empty as equal, so nullness is compared too: going from "" to
        // null still removes the key.
        if (old == name && old.isNull() == name.isNull()) return;
        if (name.isNull()) _properties.remove(accountkeys::name);
        else _properties.insert(accountkeys::name, name);
        _isModified = true;
    }
    // Enqueued after the block has released _propertiesLock, so the notification code does not run
    // with it held.
    enqueueAccountNotification(ZAccountDidChangeNameNotification);
}

QString ZAccount::description() const
{
    return name();
}

std::shared_ptr<ZObject> ZAccount::outgoingServer() const
{
    return nullptr;
}

bool ZAccount::isAccountDirectoryName(const QString &name)
{
    // The whole name must match, so no slash or dot gets through and the result stays a single
    // path component. "IMAPAccount 12" passes; "Account" without a number does not.
    static const QRegularExpression form(
        QStringLiteral("^(POPAccount|IMAPAccount|LocalAccount|Account) [0-9]{1,18}$"));
    return form.match(name).hasMatch();
}

QString ZAccount::directoryName() const
{
    const QString id = identifier();
    if (id.isEmpty()) return QString();
    // "POPAccount 3.old" is cut at the dot to "POPAccount 3", which matches; "Other 3" yields
    // null.
    const qsizetype dot = id.indexOf(QLatin1Char('.'));
    const QString name = dot < 0 ? id : id.left(dot);
    return isAccountDirectoryName(name) ? name : QString();
}

QString ZAccount::directoryPath() const
{
    const QString name = directoryName();
    const QString support = ZApplicationSupportFolderPath();
    // Without this check an empty name would give the support folder itself, and deleteAccount
    // removes whatever this path names.
    if (name.isEmpty() || support.isEmpty()) return QString();
    return support + QLatin1Char('/') + name;
}

QString ZAccount::resolvedDirectoryPath() const
{
    const QString path = directoryPath();
    if (path.isEmpty()) return path;
    const QFileInfo info(path);
    // canonicalFilePath is empty when the link's target does not exist; the unresolved path is
    // then returned.
    const QString resolved = info.isSymLink() ? info.canonicalFilePath() : QString();
    return resolved.isEmpty() ? path : resolved;
}

std::shared_ptr<ZStore> ZAccount::makeLocalStore(const ZURL &url)
{
    return ZLocalStore::storeWithSession(sessionPointer(), url);
}

void ZAccount::initLocalStore()
{
    if (_localStore) return;
    const QString path = resolvedDirectoryPath();
    if (path.isEmpty()) return;
    auto store = makeLocalStore(ZURL::fileURLWithPath(path));
    // Set before connect, so a localStore call made while connecting finds this store instead of
    // making a second one. If connect throws, the member is cleared and a later call starts
    // afresh.
    _localStore = store;
    try {
        store->connect();
    } catch (...) {
        _localStore.reset();
        throw;
    }
}

std::shared_ptr<ZStore> ZAccount::localStore()
{
    // Reserved folders are checked here only when the call finds no store; one already connected
    // by awakeFromSettings is simply returned.
    if (!_localStore) {
        initLocalStore();
        initReservedFolders();
    }
    return _localStore;
}

QList<ZReservedFolder> ZAccount::reservedFolderInformation() const
{
    // initReservedFolders asks for this list whenever there is a store, so a concrete account
    // class has to override it.
    zb::subclassResponsibility(this, zsel("reservedFolderInformation"));
}

void ZAccount::initReservedFolders()
{
    if (!_localStore) return;
    for (const ZReservedFolder &entry : reservedFolderInformation()) {
        const std::shared_ptr<ZFolder> folder = _localStore->folderForName(entry.name);
        if (!folder) continue;
        const bool exists = folder->exists();
        // A missing folder with creates false is left alone, but an existing one of another type
        // goes to createWithType whatever creates says.
        if ((!exists && entry.creates) || (exists && folder->type() != entry.type))
            folder->createWithType(entry.type);
    }
}

bool ZAccount::deleteAccount()
{
    if (!_localStore) return true;
    bool deleted = true;
    if (!_localStore->isConnected()) _localStore->connect();
    if (const std::shared_ptr<ZFolder> root = _localStore->defaultFolder()) {
        for (const std::shared_ptr<ZFolder> &folder : root->foldersWithPattern(QStringLiteral("%"))) {
            if (folder->isOpened()) folder->close(false);
            // deleteFolder stands left of &&, so one failure does not stop the remaining folders
            // from being tried, yet the result stays false.
            if (folder->exists()) deleted = folder->deleteFolder(true) && deleted;
        }
    }
    // Closed before the directory underneath it is removed.
    _localStore->close();
    // The folder itself, unresolved: a link in its place goes, its target stays.
    const auto directory = ZFile::fileWithPath(directoryPath());
    if (!directory->exists()) return deleted;
    if (!directory->deleteAll()) {
        ZLog("%@: %@", QStringLiteral("-[ZAccount delete]"), directory->error().description());
        return false;
    }
    return deleted;
}

QString ZAccount::defaultTrashFolderName()
{
    return QStringLiteral("Trash");
}

QString ZAccount::folderName(QString &cache, const QString &key, const QString &fallback) const
{
    std::lock_guard lock(_propertiesLock);
    // A null cache means not read yet. With nothing stored, the first call caches the fallback,
    // for example "Trash", and later calls return that.
    if (cache.isNull()) {
        const QVariant stored = _properties.value(key);
        cache = stored.typeId() == QMetaType::QString ? stored.toString() : fallback;
    }
    return cache;
}

bool ZAccount::storesFolderName(const QString &key) const
{
    // Tells a stored name from a default one, which folderName cannot do because it caches both
    // alike.
    std::lock_guard lock(_propertiesLock);
    return _properties.value(key).typeId() == QMetaType::QString;
}

void ZAccount::setFolderName(QString &cache, const QString &key, const QString &name)
{
    {
        std::lock_guard lock(_propertiesLock);
        // The comparison is with the cache, not the settings: once the default "Trash" has been
        // cached, setting "Trash" stores nothing. A null name always goes on, clearing cache and
        // key so that the next read starts over.
        if (!cache.isNull() && cache == name && !name.isNull()) return;
        cache = name;
        if (name.isNull()) _properties.remove(key);
        else _properties.insert(key, name);
        _isModified = true;
    }
    enqueueAccountNotification(ZAccountFolderNameDidChangeNotification);
}

QString ZAccount::trashFolderName() const
{
    return folderName(_trashFolderName, accountkeys::trashFolderName, defaultTrashFolderName());
}

void ZAccount::setTrashFolderName(const QString &name)
{
    setFolderName(_trashFolderName, accountkeys::trashFolderName, name);
}

std::shared_ptr<ZFolder> ZAccount::localTrashFolder()
{
    const auto store = localStore();
    return store ? store->folderForName(trashFolderName()) : nullptr;
}

QString ZAccount::displayNameForFolderNamed(const QString &fullName) const
{
    // Only the full name counts as the trash: "Old/Trash" falls through and shows its last part,
    // "Trash", untranslated.
    if (fullName == trashFolderName()) return ZLocalizedString("Localizable", "Trash");
    const qsizetype slash = fullName.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? fullName : fullName.mid(slash + 1);
}

QString ZAccount::fullDisplayNameForFolderNamed(const QString &fullName) const
{
    const QString own = displayNameForFolderNamed(fullName);
    const qsizetype slash = fullName.lastIndexOf(QLatin1Char('/'));
    const QString parent = slash < 0 ? QString() : fullName.left(slash);
    if (parent.isEmpty()) return own;
    // Each level goes through displayNameForFolderNamed, so for "Trash/Old" the parent appears
    // translated before "/Old". The parent gets shorter every time, which ends the recursion.
    return fullDisplayNameForFolderNamed(parent) + QLatin1Char('/') + own;
}

QString ZAccount::displayNameForFolder(const ZFolder &folder) const
{
    return displayNameForFolderNamed(folder.fullName());
}

QString ZAccount::fullDisplayNameForFolder(const ZFolder &folder) const
{
    return fullDisplayNameForFolderNamed(folder.fullName());
}

std::shared_ptr<ZAccount> ZAccount::accountOfStore(const ZStore &store)
{
    // The cast gives null both for a store without a session and for a session that is not an
    // account.
    return std::dynamic_pointer_cast<ZAccount>(store.session());
}

bool ZAccount::isReservedFolderName(const QString &fullName) const
{
    // The null test is needed because a null name would equal an empty trash folder name.
    return !fullName.isNull() && fullName == trashFolderName();
}

bool ZAccount::showsNumberOfUnreadsInDock() const
{
    return boolForKey(accountkeys::showUnreadsInDock);
}

void ZAccount::setShowsNumberOfUnreadsInDock(bool shows)
{
    setBool(shows, accountkeys::showUnreadsInDock);
}

bool ZAccount::emptyTrashOnQuit() const
{
    return boolForKey(accountkeys::emptyTrashOnQuit);
}

void ZAccount::setEmptyTrashOnQuit(bool empties)
{
    setBool(empties, accountkeys::emptyTrashOnQuit);
}

std::shared_ptr<ZPasswordInfo> ZAccount::passwordInfoForURL(const ZURL &)
{
    zb::subclassResponsibility(this, zsel("passwordInfoForURL:"));
}

void ZAccount::setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &, const ZURL &)
{
    zb::subclassResponsibility(this, zsel("setPasswordInfo:forURL:"));
}

std::shared_ptr<ZPasswordInfo> ZAccount::requestPasswordInfoForURL(const ZURL &url,
                                                                  const QString &message,
                                                                  bool savesPassword)
{
    const std::shared_ptr<ZAuthenticator> authenticator = ZAuthenticator::defaultAuthenticator();
    if (!authenticator) return nullptr;
    const QString title = zFormat("[%@] %@", name(),
                                  ZLocalizedString("Command", "Please enter the password."));
    return authenticator->requestPasswordInfoForURL(url, title, message, savesPassword);
}

void ZAccount::enqueueAccountNotification(const QString &name)
{
    const std::shared_ptr<ZObject> self = sharedSelf();
    // Without a shared owner there is no object to send, so the setting changes without a notice.
    if (!self) return;
    zb::enqueueNotificationInMainThread(ZNotification(name, self), ZPostingStyle::ASAP);
}

ZLocalAccount::ZLocalAccount(const QVariantMap &properties) : ZAccount(properties) {}

QList<ZReservedFolder> ZLocalAccount::reservedFolderInformation() const
{
    // The name is read at each call, so after a rename the next initReservedFolders looks for the
    // trash under its new name.
    return {{trashFolderName(), reservedFolderType, true}};
}

std::shared_ptr<ZPasswordInfo> ZLocalAccount::passwordInfoForURL(const ZURL &)
{
    return nullptr;
}

// Overridden with an empty body so that a call does not end in the base's subclassResponsibility.
void ZLocalAccount::setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &, const ZURL &) {}
