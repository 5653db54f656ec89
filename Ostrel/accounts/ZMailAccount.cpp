/*
 * Builds a mail account from stored settings and splits it into three parts: the account's own
 * keys, a sender identity and receiving settings. Construction runs a stored dictionary through
 * the conversion of the old layout, and properties() puts the parts back into the same nested
 * shape for saving. The outgoing server is kept as an identifier and looked up in the shared
 * server list on each use. Folder getters pair a folder name of this account with the local store
 * of whichever account holds that folder, falling back to this one. Passwords are read from and
 * written to either the receiving settings or the outgoing server, depending on the URL's scheme
 * and on whether the server shares the receiving login.
 */
#include "Ostrel/accounts/ZMailAccount.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZMessage/store/ZStore.h"
#include "ZMessage/codecs/ZStringScrambler.h"
#include "ZMessage/store/ZFolder.h"
#include "ZSMTP/transport/ZSMTPTransport.h"

namespace {
namespace mailkeys {
// These strings are the keys of the stored dictionaries, so changing one would leave settings
// already saved under it unread.
const QString online = QStringLiteral("Online");
const QString includeInSendAndReceiveAll = QStringLiteral("IncludeInSendAndReceiveAll");
const QString SMTPServer = QStringLiteral("SMTPServer");
const QString inboxFolderName = QStringLiteral("InboxFolderName");
const QString outboxFolderName = QStringLiteral("OutboxFolderName");
const QString draftFolderName = QStringLiteral("DraftFolderName");
const QString queueFolderName = QStringLiteral("QueueFolderName");
// The value under each of these three keys is the identifier of another account. An absent key
// means that this account holds the folder itself.
const QString outboxAccount = QStringLiteral("OutboxAccount");
const QString draftAccount = QStringLiteral("DraftAccount");
const QString queueAccount = QStringLiteral("QueueAccount");
const QString sending = QStringLiteral("Sending");
const QString receiving = QStringLiteral("Receiving");
// A non-empty dictionary under this key is what marks the old layout in convertProperty.
const QString general = QStringLiteral("General");
const QString name = QStringLiteral("Name");
// The old layout's keys.
const QString hostName = QStringLiteral("HostName");
const QString userName = QStringLiteral("UserName");
const QString password = QStringLiteral("Password");
const QString port = QStringLiteral("Port");
const QString useSSL = QStringLiteral("UseSSL");
const QString SSLType = QStringLiteral("SSLType");
const QString savePassword = QStringLiteral("SavePassword");
const QString trace = QStringLiteral("Trace");
const QString useAuth = QStringLiteral("UseAuth");
const QString usePOPBeforeSMTP = QStringLiteral("UsePOPBeforSMTP");
const QString sameSettings = QStringLiteral("UseSameSettingsAsReceiving");
const QString certifyDelivery = QStringLiteral("CertifyDelivery");
} // namespace mailkeys

// The string table for the names shown to the user. Folder lookups and comparisons use the stored
// names, not these translations.
const char *const folderTable = "Localizable";
} // namespace

// Carries the result of one conversion into the private constructor. The base class and both
// property objects each need a piece of it, and converting separately for each would search and
// possibly extend the server list several times. The server is null when the settings were already
// in the current layout.
struct ZMailAccount::LoadedSettings {
    QVariantMap own;
    QVariantMap sending;
    QVariantMap receiving;
    std::shared_ptr<ZSMTPServer> server;
};

Z_DEFINE_CLASS(ZMailAccount, ZAccount, 0) {}

ZMailAccount::LoadedSettings ZMailAccount::loadedSettings(const QVariantMap &stored)
{
    LoadedSettings loaded;
    loaded.own = convertProperty(stored, &loaded.server);
    // take removes the nested dictionary from own, so the base class never holds a second copy
    // that could go stale beside the property objects.
    loaded.sending = loaded.own.take(mailkeys::sending).toMap();
    loaded.receiving = loaded.own.take(mailkeys::receiving).toMap();
    return loaded;
}

// Delegates so that the conversion is complete before the base class is initialised with its
// result.
ZMailAccount::ZMailAccount(const QVariantMap &properties, const ReceivingFactory &receivingFactory)
    : ZMailAccount(loadedSettings(properties), receivingFactory)
{}

// The factory must return an object: the password, modification and saving methods use
// _receivingProperty without a null check.
ZMailAccount::ZMailAccount(const LoadedSettings &loaded, const ReceivingFactory &receivingFactory)
    : ZAccount(loaded.own),
      _sendingProperty(std::make_shared<ZSendingProperty>(loaded.sending)),
      _receivingProperty(receivingFactory(loaded.receiving))
{
    const std::shared_ptr<ZSMTPServer> server = loaded.server;
    // Without a converted server, the "SMTPServer" identifier already among the account's own keys
    // stays as it was loaded.
    if (!server) return;
    // A server that logs in with the receiving settings has to know whose settings those are. The
    // identifier is filled in only when empty, so a server found in the list that already points
    // at another account keeps that link.
    if (server->authType() != 0 && server->usesSameSettingsAsReceiving() &&
        server->accountIdentifierForAuthentication().isEmpty()) {
        server->setAccountIdentifierForAuthentication(identifier());
        ZSMTPServerManager::sharedSMTPServerManager()->saveChanges();
    }
    setSMTPServer(server);
}

ZMailAccount::~ZMailAccount() = default;

// Moves the server's keys out of the old "Sending" dictionary one by one with take, so that what
// remains there is the sender identity. It can change and save the shared server list, so it is
// more than a plain translation of the dictionary.
QVariantMap ZMailAccount::convertProperty(const QVariantMap &stored, std::shared_ptr<ZSMTPServer> *server)
{
    // Cleared first so that the early return below leaves the caller with null and not an old
    // pointer.
    if (server) server->reset();
    const QVariantMap general = stored.value(mailkeys::general).toMap();
    if (stored.isEmpty() || general.isEmpty()) return stored;

    QVariantMap result = general;
    QVariantMap sending = stored.value(mailkeys::sending).toMap();
    auto made = std::make_shared<ZSMTPServer>();
    // The host name must be set before the password is read, because it serves as the key for
    // unscrambling it.
    made->setHostName(sending.take(mailkeys::hostName).toString());
    const QVariant user = sending.take(mailkeys::userName);
    // A missing key yields an invalid QVariant, which fails this type test and leaves the new
    // server's user name untouched. The password below is tested in the same way, as a byte array.
    if (user.typeId() == QMetaType::QString) made->setUserName(user.toString());
    const QVariant scrambled = sending.take(mailkeys::password);
    if (scrambled.typeId() == QMetaType::QByteArray) {
        const QString pass = zm::stringByDecryptingData(scrambled.toByteArray(), made->hostName());
        if (!pass.isEmpty()) made->setPassword(pass);
    }
    const quint16 port = quint16(sending.take(mailkeys::port).toUInt());
    // A missing or unreadable port converts to 0 and leaves the new server's own default in place.
    if (port != 0) made->setPort(port);
    // "UseSSL" wins over "SSLType" when both are stored. With "UseSSL" false and "SSLType" 2, the
    // type becomes 0 and the 2 is dropped, so that neither key stays behind in the sender
    // identity.
    if (sending.contains(mailkeys::useSSL)) {
        made->setSSLType(sending.take(mailkeys::useSSL).toBool() ? 1 : 0);
        sending.remove(mailkeys::SSLType);
    } else if (sending.contains(mailkeys::SSLType)) {
        made->setSSLType(sending.take(mailkeys::SSLType).toLongLong());
    }
    if (sending.contains(mailkeys::savePassword))
        made->setSavesPassword(sending.take(mailkeys::savePassword).toBool());
    if (sending.contains(mailkeys::trace)) made->setTrace(sending.take(mailkeys::trace).toBool());
    made->setName(general.value(mailkeys::name).toString());
    // "UseAuth" wins: with both switches on, the type is 2, with only the POP switch it is 1, and
    // with neither it is 0. The POP switch comes from the general settings, not from "Sending",
    // and is removed below whichever branch ran.
    if (sending.take(mailkeys::useAuth).toBool()) made->setAuthType(2);
    else if (result.value(mailkeys::usePOPBeforeSMTP).toBool()) made->setAuthType(1);
    else made->setAuthType(0);
    result.remove(mailkeys::usePOPBeforeSMTP);
    if (result.contains(mailkeys::sameSettings))
        made->setUsesSameSettingsAsReceiving(result.take(mailkeys::sameSettings).toBool());
    if (sending.contains(mailkeys::certifyDelivery))
        made->setCertifiesDelivery(sending.take(mailkeys::certifyDelivery).toBool());

    const auto manager = ZSMTPServerManager::sharedSMTPServerManager();
    // The search must wait until every setting has been copied, since it compares settings. Two
    // old accounts with equal outgoing settings thus end up sharing one server, and the list is
    // extended and saved only when no match exists.
    std::shared_ptr<ZSMTPServer> chosen = manager->SMTPServerWithSettingsOf(*made);
    if (!chosen) {
        manager->addSMTPServer(made);
        manager->saveChanges();
        chosen = made;
    }
    // Puts both dictionaries where loadedSettings takes them out again. "Receiving" stood beside
    // "General" in the old layout, so it is copied from the stored dictionary.
    result.insert(mailkeys::sending, sending);
    result.insert(mailkeys::receiving, stored.value(mailkeys::receiving).toMap());
    if (server) *server = chosen;
    return result;
}

void ZMailAccount::getDefaultProperties(QVariantMap &defaults) const
{
    ZAccount::getDefaultProperties(defaults);
    // setOnline repeats this default of true by hand, so the two must be changed together.
    defaults.insert(mailkeys::online, true);
    defaults.insert(mailkeys::includeInSendAndReceiveAll, true);
}

bool ZMailAccount::isOnline() const
{
    return boolForKey(mailkeys::online);
}

void ZMailAccount::setOnline(bool online)
{
    {
        std::lock_guard lock(_propertiesLock);
        const QVariant stored = _properties.value(mailkeys::online);
        // An absent key counts as online. Calling setOnline(true) on an account without the key
        // therefore stores nothing, marks nothing modified and sends no notification, while
        // setOnline(false) does all three.
        const bool old = stored.isValid() ? stored.toBool() : true;
        if (old == online) return;
        _properties.insert(mailkeys::online, online);
        _isModified = true;
    }
    // Enqueued after the lock's scope has ended, so _propertiesLock is not held by this method
    // during the call.
    enqueueAccountNotification(ZAccountDidChangeOnlineNotification);
}

bool ZMailAccount::includesInSendAndReceiveAll() const
{
    return boolForKey(mailkeys::includeInSendAndReceiveAll);
}

void ZMailAccount::setIncludesInSendAndReceiveAll(bool includes)
{
    setBool(includes, mailkeys::includeInSendAndReceiveAll);
}

std::shared_ptr<ZSMTPServer> ZMailAccount::SMTPServer() const
{
    // The account keeps an identifier and not a pointer, so a server that has left the list is not
    // kept alive from here.
    const QString id = stringForKey(mailkeys::SMTPServer);
    if (id.isEmpty()) return nullptr;
    return ZSMTPServerManager::sharedSMTPServerManager()->SMTPServerWithIdentifier(id);
}

void ZMailAccount::setSMTPServer(const std::shared_ptr<ZSMTPServer> &server)
{
    const QString id = server ? server->identifier() : QString();
    setObject(id.isNull() ? QVariant() : QVariant(id), mailkeys::SMTPServer);
}

std::shared_ptr<ZObject> ZMailAccount::outgoingServer() const
{
    return SMTPServer();
}

std::shared_ptr<ZSMTPTransport> ZMailAccount::SMTPTransport()
{
    const auto server = SMTPServer();
    if (!server) return nullptr;
    return server->SMTPTransportWithAccount(
        std::static_pointer_cast<ZMailAccount>(sharedSelf()));
}

std::shared_ptr<ZStore> ZMailAccount::receivingStore()
{
    // Concrete accounts must override this; the base class has no store to offer.
    zb::subclassResponsibility(this, zsel("receivingStore"));
}

std::optional<ZDate> ZMailAccount::lastCheckDate() const
{
    // The optional date cannot be copied atomically, so it needs the lock, unlike the two message
    // counts, which are atomics.
    std::lock_guard lock(_propertiesLock);
    return _lastCheckDate;
}

void ZMailAccount::setLastCheckDate(const std::optional<ZDate> &date)
{
    std::lock_guard lock(_propertiesLock);
    _lastCheckDate = date;
}

std::shared_ptr<ZInetAddress> ZMailAccount::address() const
{
    return _sendingProperty->address();
}

ZInetAddressList ZMailAccount::addresses() const
{
    return _sendingProperty->addresses();
}

std::shared_ptr<ZInetAddress>
ZMailAccount::addressCommonWithAddress(const std::shared_ptr<ZAddress> &address) const
{
    return _sendingProperty->addressCommonWithAddress(address);
}

std::shared_ptr<ZInetAddress>
ZMailAccount::firstAddressCommonWithAddresses(const QList<std::shared_ptr<ZAddress>> &addresses) const
{
    return _sendingProperty->firstAddressCommonWithAddresses(addresses);
}

ZInetAddressList
ZMailAccount::addressesCommonWithAddresses(const QList<std::shared_ptr<ZAddress>> &addresses) const
{
    return _sendingProperty->addressesCommonWithAddresses(addresses);
}

QString ZMailAccount::defaultInboxFolderName()
{
    return QStringLiteral("Inbox");
}

QString ZMailAccount::defaultOutboxFolderName()
{
    return QStringLiteral("Outbox");
}

QString ZMailAccount::defaultDraftFolderName()
{
    return QStringLiteral("Draft");
}

QString ZMailAccount::defaultQueueFolderName()
{
    return QStringLiteral("Queue");
}

QString ZMailAccount::inboxFolderName() const
{
    // The default comes from a virtual method, so a kind of account can supply its own. The outbox
    // and draft names work the same way.
    return folderName(_inboxFolderName, mailkeys::inboxFolderName, classDefaultInboxFolderName());
}

void ZMailAccount::setInboxFolderName(const QString &name)
{
    setFolderName(_inboxFolderName, mailkeys::inboxFolderName, name);
}

QString ZMailAccount::outboxFolderName() const
{
    return folderName(_outboxFolderName, mailkeys::outboxFolderName, classDefaultOutboxFolderName());
}

void ZMailAccount::setOutboxFolderName(const QString &name)
{
    setFolderName(_outboxFolderName, mailkeys::outboxFolderName, name);
}

QString ZMailAccount::draftFolderName() const
{
    return folderName(_draftFolderName, mailkeys::draftFolderName, classDefaultDraftFolderName());
}

void ZMailAccount::setDraftFolderName(const QString &name)
{
    setFolderName(_draftFolderName, mailkeys::draftFolderName, name);
}

bool ZMailAccount::storesOutboxFolderName() const
{
    return storesFolderName(mailkeys::outboxFolderName);
}

bool ZMailAccount::storesDraftFolderName() const
{
    return storesFolderName(mailkeys::draftFolderName);
}

QString ZMailAccount::queueFolderName() const
{
    // Uses the static default directly: unlike the other three names, a subclass cannot replace
    // the queue's default through a virtual method.
    return folderName(_queueFolderName, mailkeys::queueFolderName, defaultQueueFolderName());
}

void ZMailAccount::setQueueFolderName(const QString &name)
{
    setFolderName(_queueFolderName, mailkeys::queueFolderName, name);
}

// Returns the account named under the key, or this account when the key is empty or the named
// account is no longer known. The stored identifier is left alone in that case, so the link works
// again if the account comes back.
std::shared_ptr<ZAccount> ZMailAccount::holderAccount(const QString &key)
{
    const QString id = stringForKey(key);
    if (!id.isEmpty())
        if (auto found = ZAccountManager::sharedAccountManager()->accountWithIdentifier(id))
            return found;
    return std::static_pointer_cast<ZAccount>(sharedSelf());
}

void ZMailAccount::setHolderAccount(const QString &key, const std::shared_ptr<ZAccount> &account)
{
    // This account is stored as no entry at all, the same as null, so there is one form for "held
    // here".
    const QString id = (!account || account.get() == this) ? QString() : account->identifier();
    {
        std::lock_guard lock(_propertiesLock);
        const QVariant stored = _properties.value(key);
        // Compared under the same lock as the write, so an unchanged holder causes neither a
        // modified mark nor a notification. For example, naming this account when no key is stored
        // returns here.
        if (id.isNull() ? !stored.isValid() : stored == QVariant(id)) return;
        if (id.isNull()) _properties.remove(key);
        else _properties.insert(key, id);
        _isModified = true;
    }
    enqueueAccountNotification(ZAccountFolderNameDidChangeNotification);
}

// Must agree with holderAccount: it is true in the cases where that method returns this account.
bool ZMailAccount::holdsOwn(const QString &key) const
{
    const QString id = stringForKey(key);
    if (id.isEmpty() || id == identifier()) return true;
    // A holder that is gone falls back to this account.
    return !ZAccountManager::sharedAccountManager()->accountWithIdentifier(id);
}

std::shared_ptr<ZAccount> ZMailAccount::outboxAccount()
{
    return holderAccount(mailkeys::outboxAccount);
}

void ZMailAccount::setOutboxAccount(const std::shared_ptr<ZAccount> &account)
{
    setHolderAccount(mailkeys::outboxAccount, account);
}

std::shared_ptr<ZAccount> ZMailAccount::draftAccount()
{
    return holderAccount(mailkeys::draftAccount);
}

void ZMailAccount::setDraftAccount(const std::shared_ptr<ZAccount> &account)
{
    setHolderAccount(mailkeys::draftAccount, account);
}

std::shared_ptr<ZAccount> ZMailAccount::queueAccount()
{
    return holderAccount(mailkeys::queueAccount);
}

void ZMailAccount::setQueueAccount(const std::shared_ptr<ZAccount> &account)
{
    setHolderAccount(mailkeys::queueAccount, account);
}

bool ZMailAccount::holdsOwnOutbox() const
{
    return holdsOwn(mailkeys::outboxAccount);
}

bool ZMailAccount::holdsOwnDraft() const
{
    return holdsOwn(mailkeys::draftAccount);
}

bool ZMailAccount::holdsOwnQueue() const
{
    return holdsOwn(mailkeys::queueAccount);
}

std::shared_ptr<ZFolder> ZMailAccount::heldFolder(const std::shared_ptr<ZAccount> &holder,
                                                  const QString &name)
{
    // The name comes from this account but the store from the holder, so a draft folder held
    // elsewhere is looked up there under this account's draft name. A missing holder or store
    // gives null.
    const auto store = holder ? holder->localStore() : nullptr;
    return store ? store->folderForName(name) : nullptr;
}

std::shared_ptr<ZFolder> ZMailAccount::localInboxFolder()
{
    return heldFolder(std::static_pointer_cast<ZAccount>(sharedSelf()), inboxFolderName());
}

std::shared_ptr<ZFolder> ZMailAccount::localOutboxFolder()
{
    return heldFolder(outboxAccount(), outboxFolderName());
}

std::shared_ptr<ZFolder> ZMailAccount::localDraftFolder()
{
    return heldFolder(draftAccount(), draftFolderName());
}

std::shared_ptr<ZFolder> ZMailAccount::localQueueFolder()
{
    return heldFolder(queueAccount(), queueFolderName());
}

QString ZMailAccount::displayNameForFolderNamed(const QString &fullName) const
{
    // The tests run in order, so if two reserved names are equal the first one decides the label.
    // Outbox, draft and queue count only when held here; otherwise a folder of that name in this
    // account is an ordinary one and goes to the base class.
    if (fullName == inboxFolderName()) return ZLocalizedString(folderTable, "Inbox");
    if (fullName == outboxFolderName() && holdsOwnOutbox())
        return ZLocalizedString(folderTable, "Outbox");
    if (fullName == draftFolderName() && holdsOwnDraft()) return ZLocalizedString(folderTable, "Draft");
    if (fullName == queueFolderName() && holdsOwnQueue()) return ZLocalizedString(folderTable, "Queue");
    return ZAccount::displayNameForFolderNamed(fullName);
}

bool ZMailAccount::isReservedFolderName(const QString &fullName) const
{
    // In Qt a null string equals an empty one, so without this test a null name could match a
    // reserved name that is empty.
    if (fullName.isNull()) return false;
    if (fullName == inboxFolderName()) return true;
    if (fullName == outboxFolderName() && holdsOwnOutbox()) return true;
    if (fullName == draftFolderName() && holdsOwnDraft()) return true;
    if (fullName == queueFolderName() && holdsOwnQueue()) return true;
    return ZAccount::isReservedFolderName(fullName);
}

QVariantMap ZMailAccount::properties() const
{
    // The reverse of loadedSettings: the two parts removed from the own keys at loading are
    // inserted again from their live objects.
    QVariantMap stored = ZAccount::properties();
    stored.insert(mailkeys::sending, _sendingProperty->properties());
    stored.insert(mailkeys::receiving, _receivingProperty->properties());
    return stored;
}

bool ZMailAccount::isModified() const
{
    // Each of the three parts tracks its own changes, so a new password alone marks the account
    // modified although its own keys are unchanged.
    return ZAccount::isModified() || _sendingProperty->isModified() ||
           _receivingProperty->isModified();
}

bool ZMailAccount::saveChanges()
{
    ZAccount::saveChanges();
    _sendingProperty->saveChanges();
    return _receivingProperty->saveChanges();
}

std::shared_ptr<ZPasswordInfo> ZMailAccount::passwordInfoForURL(const ZURL &url)
{
    const auto server = SMTPServer();
    // Sharing needs a login type other than 0. A server with type 0 is treated as having its own
    // settings even when its sharing switch is on.
    const bool serverShares =
        server && server->authType() != 0 && server->usesSameSettingsAsReceiving();
    if (url.scheme() == _receivingProperty->scheme() || serverShares)
        return ZPasswordInfo::passwordInfoWithUserName(_receivingProperty->userName(),
                                                       _receivingProperty->password(),
                                                       _receivingProperty->savesPassword());
    if (!server) return nullptr;
    return ZPasswordInfo::passwordInfoWithUserName(server->userName(), server->password(),
                                                   server->savesPassword());
}

void ZMailAccount::setPasswordInfo(const std::shared_ptr<ZPasswordInfo> &info, const ZURL &url)
{
    if (!info) return;
    const QString scheme = url.scheme();
    const auto server = SMTPServer();
    const bool toServer = server && scheme == server->scheme();
    // When the server shares the receiving login, a password accepted by the server belongs in the
    // receiving settings, because passwordInfoForURL reads it from there.
    const bool serverShares =
        toServer && server->authType() != 0 && server->usesSameSettingsAsReceiving();
    if (scheme == _receivingProperty->scheme() || serverShares) {
        _receivingProperty->setUserName(info->userName());
        _receivingProperty->setPassword(info->password());
        _receivingProperty->setSavesPassword(info->savesPassword());
        // The receiving settings are part of the account, so the account list is saved here; the
        // server branch saves the server list instead.
        ZAccountManager::sharedAccountManager()->saveChanges();
    } else if (toServer) {
        server->setUserName(info->userName());
        server->setPassword(info->password());
        server->setSavesPassword(info->savesPassword());
        ZSMTPServerManager::sharedSMTPServerManager()->saveChanges();
    } else {
        ZLog("%@: unknown scheme %@ (URL=%@)", QStringLiteral("-[ZMailAccount setPasswordInfo:forURL:]"),
             scheme, ostrel::loggableURLString(url));
    }
}
