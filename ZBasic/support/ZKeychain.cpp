/*
 * Finds, stores and removes the password of a service URL on top of a ZKeychainStore, which does
 * the actual keeping. The public password methods deal with the null URL, turn the URL into item
 * attributes, take _lock and hand over to the underscore methods, which expect the lock to be held
 * and talk to the store. A store status is either an ordinary answer, such as no item found, or
 * goes to raiseForStatus, which throws; the lock guard then releases the lock. Because the mutex
 * is not recursive, the underscore methods must not call the public ones that lock.
 */
#include "ZBasic/support/ZKeychain.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZURL.h"
#include "Platform/keychain/ZKeychainStore.h"
#include "Platform/keychain/ZSecretStore.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/text/ZURLExtensions.h"

#include <QCoreApplication>
#include <QHash>

const QString ZKeychainException = QStringLiteral("ZKeychainException");
const QString ZKeychainNoDefaultKeychainException = QStringLiteral("ZKeychainNoDefaultKeychainException");
const QString ZKeychainInvalidKeychainException = QStringLiteral("ZKeychainInvalidKeychainException");
const QString ZKeychainDataTooLargeException = QStringLiteral("ZKeychainDataTooLargeException");
const QString ZKeychainUserCanceledException = QStringLiteral("ZKeychainUserCanceledException");

Z_DEFINE_CLASS(ZKeychain, ZObject, 0) {}

namespace {
// The keychain's default authentication type ('dflt' as the platform stores it).
constexpr quint32 defaultAuthenticationType = 1953261156;

enum class Operation { Find, Replace, Add, Delete };

QString localized(const char *text)
{
    return QCoreApplication::translate("Keychain", text);
}

// Two statuses have their own exception just for some operations. A too long password is named for
// a replace or an add, and an invalid item reference for a replace or a delete; from another
// operation they end in the general ZKeychainException, with the status number in its text.
[[noreturn]] void raiseForStatus(qint32 status, Operation op)
{
    switch (status) {
    case ZKeychainStatus::NoDefaultKeychain:
        throw ZException(ZKeychainNoDefaultKeychainException, localized("There is no default keychain"));
    case ZKeychainStatus::UserCanceled:
        throw ZException(ZKeychainUserCanceledException, QStringLiteral("Canceled"));
    case ZKeychainStatus::DataTooLarge:
        if (op == Operation::Replace || op == Operation::Add)
            throw ZException(ZKeychainDataTooLargeException, localized("The password is too long"));
        break;
    case ZKeychainStatus::InvalidItemRef:
        if (op == Operation::Replace || op == Operation::Delete)
            throw ZException(NSInternalInconsistencyException,
                             QStringLiteral("The keychain item reference is invalid"));
        break;
    default:
        break;
    }
    throw ZException(ZKeychainException, zFormat(localized("Unexpected error (%ld)"), qint64(status)));
}

// The one place that reads a service URL: its host, user, path and port. The
// user and path are decoded, so an escaped and a plain spelling of one name
// share the item; the host is taken as written.
ZKeychainItemAttributes attributesForURL(const ZURL &url)
{
    ZKeychainItemAttributes item;
    item.server = url.host().toUtf8();
    item.account = zb::decodeURLPart(url.user()).toUtf8();
    item.path = zb::decodeURLPart(url.path()).toUtf8();
    const int port = url.port();
    // 0 stands for no usable port. The range test guards the cast, which would otherwise turn
    // 65537 into 1.
    item.port = port > 0 && port <= 0xffff ? quint16(port) : 0;
    item.protocol = ZKeychain::protocolTypeForScheme(url.scheme());
    item.authenticationType = defaultAuthenticationType;
    return item;
}

// Wipes a buffer that held a password before it is released.
struct Secret {
    explicit Secret(const QString &text) : bytes(text.toUtf8()) {}
    Secret() = default;
    ~Secret() { bytes.fill('\0'); }
    // Copying is off because QByteArray shares its buffer: fill on a shared one detaches first, so
    // it would wipe the new copy and leave the password in the old buffer.
    Secret(const Secret &) = delete;
    Secret &operator=(const Secret &) = delete;
    QByteArray bytes;
};
} // namespace

ZKeychain::ZKeychain(std::shared_ptr<ZKeychainStore> store) : m_store(std::move(store)) {}

ZKeychain::~ZKeychain() = default;

std::shared_ptr<ZKeychain> ZKeychain::defaultKeychain()
{
    // The pointer is allocated and never freed, so this reference keeps the keychain alive through
    // static destruction, for code that still runs at exit. The store is made on the first call,
    // and the language runs this initialisation once even when threads race to it.
    static auto *keychain =
        new std::shared_ptr<ZKeychain>(std::make_shared<ZKeychain>(std::make_shared<ZSecretStore>()));
    return *keychain;
}

quint32 ZKeychain::protocolTypeForScheme(const QString &scheme)
{
    // Built once, on first use. The lookup lowers the scheme, so names must be listed here in
    // lower case; one with a capital would never be found.
    static const QHash<QString, quint32> codes = [] {
        QHash<QString, quint32> c;
        auto add = [&](std::initializer_list<const char *> schemes, quint32 code) {
            for (const char *s : schemes)
                c.insert(QString::fromLatin1(s), code);
        };
        add({"ftp", "ftps"}, 1718906912);
        add({"http", "https"}, 1752462448);
        add({"irc", "ircs"}, 1769104160);
        add({"nntp", "nntps"}, 1852732528);
        add({"pop", "pops"}, 1886351411);
        add({"smtp", "smtps"}, 1936553072);
        add({"socks", "socks4", "socks4a", "socks5", "socks5h"}, 1936685088);
        add({"imap", "imaps"}, 1768776048);
        add({"ldap", "ldaps"}, 1818517872);
        add({"afp"}, 1634103328);
        add({"telnet", "telnets"}, 1952803950);
        return c;
    }();
    return codes.value(scheme.toLower(), 0);
}

QString ZKeychain::internetPasswordForURL(const ZURL &url)
{
    if (url.isNull())
        return QString();
    // The attributes are worked out before locking, so the lock covers just the work with the
    // store.
    const ZKeychainItemAttributes item = attributesForURL(url);
    std::lock_guard lock(_lock);
    QString password;
    return _getInternetPassword(&password, item) ? password : QString();
}

void ZKeychain::setInternetPassword(const QString &password, const ZURL &url)
{
    if (url.isNull())
        ZException::raise(NSInvalidArgumentException, "attempt to insert nil URL");
    if (password.isNull())
        ZException::raise(NSInvalidArgumentException, "attempt to insert nil password");
    const ZKeychainItemAttributes item = attributesForURL(url);
    std::lock_guard lock(_lock);
    _setInternetPassword(password, item);
}

void ZKeychain::removeInternetPasswordForURL(const ZURL &url)
{
    if (url.isNull())
        ZException::raise(NSInvalidArgumentException, "attempt to remove nil URL");
    const ZKeychainItemAttributes item = attributesForURL(url);
    std::lock_guard lock(_lock);
    _removeInternetPasswordForURL(item);
}

// Answers whether the item exists, and fetches the password just when the caller passes a place
// for it. "Not found" is an answer; other failures raise.
bool ZKeychain::_getInternetPassword(QString *password, const ZKeychainItemAttributes &item)
{
    Secret data;
    const qint32 status = m_store->findInternetPassword(item, password ? &data.bytes : nullptr);
    if (status == ZKeychainStatus::ItemNotFound)
        return false;
    if (status != ZKeychainStatus::Success)
        raiseForStatus(status, Operation::Find);
    if (password) {
        *password = QString::fromUtf8(data.bytes);
        if (password->isNull())
            *password = QLatin1String(""); // an empty password is not "no password"
    }
    return true;
}

// The find decides what follows: no item leads to an add, an equal password to no write, a
// different one to a modify. A find that fails raises before anything is written, so a canceled
// request changes nothing.
void ZKeychain::_setInternetPassword(const QString &password, const ZKeychainItemAttributes &item)
{
    QString stored;
    if (!_getInternetPassword(&stored, item)) {
        _addInternetPassword(password, item);
        return;
    }
    if (stored == password)
        return;
    Secret data(password);
    const qint32 status = m_store->modifyInternetPassword(item, data.bytes);
    if (status != ZKeychainStatus::Success)
        raiseForStatus(status, Operation::Replace);
}

// A duplicate is answered with false instead of an exception. Other failures raise as an Add,
// which gives a too long password its own exception.
bool ZKeychain::_addInternetPassword(const QString &password, const ZKeychainItemAttributes &item)
{
    Secret data(password);
    const qint32 status = m_store->addInternetPassword(item, data.bytes);
    if (status == ZKeychainStatus::DuplicateItem)
        return false;
    if (status != ZKeychainStatus::Success)
        raiseForStatus(status, Operation::Add);
    return true;
}

void ZKeychain::_removeInternetPasswordForURL(const ZKeychainItemAttributes &item)
{
    // Passing null asks for existence alone, so no password is requested from the store for a
    // removal.
    if (!_getInternetPassword(nullptr, item))
        return;
    const qint32 status = m_store->deleteInternetPassword(item);
    if (status != ZKeychainStatus::Success)
        raiseForStatus(status, Operation::Delete);
}
