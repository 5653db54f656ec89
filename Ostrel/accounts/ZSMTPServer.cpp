/*
 * Keeps one outgoing server's settings in the inherited property map and turns them into a
 * ready-to-use transport. The accessors go through string keys; some setters remove their key
 * instead of storing the default, so the default answers again. SMTPTransportWithAccount brings it
 * together: it chooses whose login and session to use, makes the transport, then copies the
 * sending options onto it. Equality and hash rest on the identifier, which the server list uses to
 * find a server.
 */
#include "Ostrel/accounts/ZSMTPServer.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/accounts/ZReceivingProperty.h"
#include "Platform/runtime/ZClass.h"
#include "ZSMTP/transport/ZSMTPTransport.h"

#include <QHash>

namespace {
namespace serverkeys {
const QString identifier = QStringLiteral("Identifier");
const QString description = QStringLiteral("Description");
const QString envelopeFrom = QStringLiteral("EnvelopeFrom");
const QString authType = QStringLiteral("AuthType");
const QString sameSettings = QStringLiteral("UseSameSettingsAsReceiving");
const QString authAccount = QStringLiteral("AccountIdentifierForAuthentication");
const QString certifyDelivery = QStringLiteral("CertifyDelivery");
const QString notifyOptions = QStringLiteral("NotifyOptions");
const QString returnOption = QStringLiteral("ReturnOption");
const QString withoutMessageID = QStringLiteral("SendWithoutMessageID");
const QString localDomain = QStringLiteral("LocalDomain");
// These two are only removed, by the constructor; no accessor reads them.
const QString oldCreateMessageID = QStringLiteral("CreateMessageID");
const QString oldCreateMessageID2 = QStringLiteral("CreateMessage-ID");
} // namespace serverkeys

// 7 is 1 + 2 + 4, all three NOTIFY bits. This constant and the next serve both as the default and
// as the value whose setter removes the key; the two uses must agree, or a value just set would
// read back as another.
constexpr qint64 defaultNotifyOptions = 7;
constexpr qint64 defaultReturnOption = 2;

// Keeps null and empty apart: null becomes an invalid QVariant, that is no value, while an empty
// string is passed on as text.
QVariant textValue(const QString &text)
{
    return text.isNull() ? QVariant() : QVariant(text);
}
} // namespace

Z_DEFINE_CLASS(ZSMTPServer, ZServiceProperty, 0) {}

ZSMTPServer::ZSMTPServer(const QVariantMap &properties) : ZServiceProperty(properties)
{
    // A removal marks the server modified, which makes ZSMTPServerManager::loadSMTPServers write
    // the list back, so the old keys also leave the stored settings.
    removeObjectForKey(serverkeys::oldCreateMessageID);
    removeObjectForKey(serverkeys::oldCreateMessageID2);
}

void ZSMTPServer::getDefaultProperties(QVariantMap &defaults) const
{
    ZServiceProperty::getDefaultProperties(defaults);
    defaults.insert(serverkeys::authType, 0);
    defaults.insert(serverkeys::sameSettings, true);
    defaults.insert(serverkeys::certifyDelivery, false);
    defaults.insert(serverkeys::notifyOptions, defaultNotifyOptions);
    defaults.insert(serverkeys::returnOption, defaultReturnOption);
    defaults.insert(serverkeys::withoutMessageID, false);
}

QString ZSMTPServer::classDefaultScheme() const
{
    return ZSMTPTransport().classDefaultScheme();
}

QString ZSMTPServer::classDefaultSSLScheme() const
{
    return ZSMTPTransport().classDefaultSSLScheme();
}

quint16 ZSMTPServer::classDefaultPort() const
{
    return ZSMTPTransport().classDefaultPort();
}

quint16 ZSMTPServer::classDefaultSSLPort() const
{
    return ZSMTPTransport().classDefaultSSLPort();
}

QString ZSMTPServer::identifier() const
{
    return stringForKey(serverkeys::identifier);
}

void ZSMTPServer::setIdentifier(const QString &identifier)
{
    setObject(textValue(identifier), serverkeys::identifier);
}

QString ZSMTPServer::name() const
{
    return stringForKey(serverkeys::description);
}

void ZSMTPServer::setName(const QString &name)
{
    setObject(textValue(name), serverkeys::description);
}

QString ZSMTPServer::envelopeFrom() const
{
    return stringForKey(serverkeys::envelopeFrom);
}

void ZSMTPServer::setEnvelopeFrom(const QString &addrSpec)
{
    setObject(textValue(addrSpec), serverkeys::envelopeFrom);
}

qint64 ZSMTPServer::authType() const
{
    return integerForKey(serverkeys::authType);
}

void ZSMTPServer::setAuthType(qint64 type)
{
    setInteger(type, serverkeys::authType);
}

bool ZSMTPServer::usesSameSettingsAsReceiving() const
{
    return boolForKey(serverkeys::sameSettings);
}

void ZSMTPServer::setUsesSameSettingsAsReceiving(bool uses)
{
    setBool(uses, serverkeys::sameSettings);
}

QString ZSMTPServer::accountIdentifierForAuthentication() const
{
    return stringForKey(serverkeys::authAccount);
}

void ZSMTPServer::setAccountIdentifierForAuthentication(const QString &identifier)
{
    setObject(textValue(identifier), serverkeys::authAccount);
}

bool ZSMTPServer::certifiesDelivery() const
{
    return boolForKey(serverkeys::certifyDelivery);
}

void ZSMTPServer::setCertifiesDelivery(bool certifies)
{
    // With the key gone, boolForKey is left with the default false from getDefaultProperties.
    if (certifies) setBool(true, serverkeys::certifyDelivery);
    else removeObjectForKey(serverkeys::certifyDelivery);
}

qint64 ZSMTPServer::notifyOptions() const
{
    return integerForKey(serverkeys::notifyOptions);
}

void ZSMTPServer::setNotifyOptions(qint64 options)
{
    // 7 removes the key, while 3 or -1 is stored; either way notifyOptions reads back what was
    // set.
    if (options == defaultNotifyOptions) removeObjectForKey(serverkeys::notifyOptions);
    else setInteger(options, serverkeys::notifyOptions);
}

qint64 ZSMTPServer::returnOption() const
{
    return integerForKey(serverkeys::returnOption);
}

void ZSMTPServer::setReturnOption(qint64 option)
{
    if (option == defaultReturnOption) removeObjectForKey(serverkeys::returnOption);
    else setInteger(option, serverkeys::returnOption);
}

bool ZSMTPServer::sendsWithoutMessageID() const
{
    return boolForKey(serverkeys::withoutMessageID);
}

void ZSMTPServer::setSendsWithoutMessageID(bool without)
{
    setBool(without, serverkeys::withoutMessageID);
}

QString ZSMTPServer::domainName() const
{
    return stringForKey(serverkeys::localDomain);
}

void ZSMTPServer::setDomainName(const QString &name)
{
    setObject(textValue(name), serverkeys::localDomain);
}

std::shared_ptr<ZMailAccount> ZSMTPServer::accountForAuthentication() const
{
    const QString id = accountIdentifierForAuthentication();
    if (id.isEmpty()) return nullptr;
    // The cast gives null for an account of another kind, so callers need only one null check.
    return std::dynamic_pointer_cast<ZMailAccount>(
        ZAccountManager::sharedAccountManager()->accountWithIdentifier(id));
}

void ZSMTPServer::setAccountForAuthentication(const std::shared_ptr<ZAccount> &account)
{
    // Only the identifier is kept, not the account, so the account is looked up afresh at each
    // use. A null account clears the entry.
    setAccountIdentifierForAuthentication(account ? account->identifier() : QString());
}

std::shared_ptr<ZSMTPTransport>
ZSMTPServer::SMTPTransportWithAccount(const std::shared_ptr<ZMailAccount> &account) const
{
    std::shared_ptr<ZMailAccount> owner = account;
    ZURL url;
    bool savesPassword = this->savesPassword();
    std::shared_ptr<ZMailAccount> shared;
    // Only type 2 borrows a login. Type 1 keeps this server's own URL here, as do a missing
    // account and one without receiving settings.
    if (authType() == 2 && usesSameSettingsAsReceiving()) shared = accountForAuthentication();
    if (shared && shared->receivingProperty()) {
        const auto receiving = shared->receivingProperty();
        // Called on this server, not on the receiving settings: just the user name and password
        // come from the account.
        url = URLWithUserName(receiving->userName(), receiving->password());
        owner = shared;
        // The save switch follows the password: a borrowed one obeys the settings it came from.
        savesPassword = receiving->savesPassword();
    } else {
        url = URL();
    }
    auto transport = ZService::serviceWithSession<ZSMTPTransport>(
        owner ? owner->sessionPointer() : nullptr, url);
    configureService(*transport);
    transport->setSavesPassword(savesPassword);
    const QString envelope = envelopeFrom();
    // An empty sender leaves the transport's own untouched. An invalid one raises here, so no
    // transport is returned.
    if (!envelope.isEmpty()) transport->setAddrSpec(envelope);
    // False for type 1 as well: the earlier login to the receiving server is not made here and is
    // up to the caller.
    transport->setUsesAuth(authType() == 2);
    if (certifiesDelivery()) {
        transport->setNotifyOptions(notifyOptions());
        transport->setReturnOption(returnOption());
    } else {
        // Stored options stay in the settings but have no effect while the switch is off: a stored
        // 7 still gives 0 on the transport.
        transport->setNotifyOptions(0);
        transport->setReturnOption(0);
    }
    transport->setSendsWithoutMessageID(sendsWithoutMessageID());
    const QString domain = domainName();
    if (!domain.isEmpty()) transport->setDomainName(domain);
    return transport;
}

QString ZSMTPServer::description() const
{
    return name();
}

// The class names are compared before the static_cast, which relies on it. Two servers without an
// identifier differ unless they are the same object.
bool ZSMTPServer::isEqual(const ZObject &other) const
{
    if (&other == this) return true;
    if (other.className() != className()) return false;
    const QString mine = identifier();
    return !mine.isEmpty() && mine == static_cast<const ZSMTPServer &>(other).identifier();
}

// Matches isEqual: equal identifiers hash alike, and a server without one, equal only to itself,
// hashes by address. Setting an identifier therefore changes the hash, so do not do it while the
// server is a key in a hash container.
size_t ZSMTPServer::hash() const
{
    const QString mine = identifier();
    return mine.isEmpty() ? std::hash<const void *>()(this) : size_t(qHash(mine));
}
