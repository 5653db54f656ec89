#include "Ostrel/accounts/ZServiceProperty.h"

#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZKeychain.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZBasic/text/ZIDNExtensions.h"
#include "ZBasic/text/ZURLExtensions.h"
#include "ZMessage/codecs/ZStringScrambler.h"
#include "ZMessage/service/ZService.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <atomic>
#include <mutex>

namespace {
namespace servicekeys {
const QString hostName = QStringLiteral("HostName");
const QString userName = QStringLiteral("UserName");
const QString port = QStringLiteral("Port");
const QString SSLType = QStringLiteral("SSLType");
const QString useSSL = QStringLiteral("UseSSL");
const QString verifyCertificate = QStringLiteral("VerifyCertificate");
const QString checkHostName = QStringLiteral("CheckHostName");
const QString savePassword = QStringLiteral("SavePassword");
const QString allowClearTextLogin = QStringLiteral("AllowClearTextLogin");
const QString trace = QStringLiteral("Trace");
const QString password = QStringLiteral("Password");
const QString oldValue = QStringLiteral("OldValue");
} // namespace servicekeys

const char *const alertTable = "Account";

std::mutex s_keychainMutex;
std::shared_ptr<ZKeychain> s_keychain; // guarded by s_keychainMutex

bool isKeychainFailure(const ZException &e)
{
    return zb::isName(e, ZKeychainNoDefaultKeychainException) ||
           zb::isName(e, ZKeychainDataTooLargeException) || zb::isName(e, ZKeychainException) ||
           zb::isName(e, ZKeychainInvalidKeychainException);
}

QString keychainErrorMessage(const ZException &e)
{
    return zFormat(ZLocalizedString(alertTable, "The keychain error occurred: %@."), e.reason());
}

// Without a Secret Service every look-up fails the same way: the user is
// told once, later failures go to the log.
std::atomic<bool> s_toldNoKeychain{false};
} // namespace

Z_DEFINE_CLASS(ZServiceProperty, ZPropertyHolder, 0) {}

ZServiceProperty::ZServiceProperty(const QVariantMap &properties) : ZPropertyHolder(properties)
{
    const QVariant useSSL = storedObjectForKey(servicekeys::useSSL);
    if (useSSL.isValid()) {
        setInteger(useSSL.toBool() ? 1 : 0, servicekeys::SSLType);
        removeObjectForKey(servicekeys::useSSL);
    }
    takeOldPassword();
    ZNotificationCenter::defaultCenter().addObserver(
        this, ZKeychainPropertyDidChangeNotification, nullptr, [this](const ZNotification &n) {
            keychainPropertyDidChange(n.userInfo().value(servicekeys::oldValue).toBool());
        });
}

ZServiceProperty::~ZServiceProperty()
{
    ZNotificationCenter::defaultCenter().removeObserver(this);
}

void ZServiceProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(servicekeys::SSLType, 0);
    // Certificates are checked unless the user turns it off for a server.
    defaults.insert(servicekeys::verifyCertificate, true);
    defaults.insert(servicekeys::checkHostName, true);
    defaults.insert(servicekeys::savePassword, false);
    defaults.insert(servicekeys::allowClearTextLogin, false);
    defaults.insert(servicekeys::trace, false);
}

QVariantMap ZServiceProperty::properties() const
{
    QVariantMap stored = ZPropertyHolder::properties();
    stored.remove(servicekeys::password);
    return stored;
}

void ZServiceProperty::takeOldPassword()
{
    const QVariant stored = storedObjectForKey(servicekeys::password);
    if (!stored.isValid()) return;
    removeObjectForKey(servicekeys::password);
    if (stored.typeId() != QMetaType::QByteArray) return;
    const QString old = zm::stringByDecryptingData(stored.toByteArray(), hostName());
    if (old.isEmpty()) return;
    setPassword(old);
}

QString ZServiceProperty::classDefaultScheme() const
{
    zb::subclassResponsibility(this, zsel("defaultScheme"));
}

QString ZServiceProperty::classDefaultSSLScheme() const
{
    zb::subclassResponsibility(this, zsel("defaultSSLScheme"));
}

quint16 ZServiceProperty::classDefaultPort() const
{
    zb::subclassResponsibility(this, zsel("defaultPort"));
}

quint16 ZServiceProperty::classDefaultSSLPort() const
{
    zb::subclassResponsibility(this, zsel("defaultSSLPort"));
}

QString ZServiceProperty::hostName() const
{
    return stringForKey(servicekeys::hostName);
}

void ZServiceProperty::setHostName(const QString &hostName)
{
    setObject(hostName.isNull() ? QVariant() : QVariant(hostName), servicekeys::hostName);
}

QString ZServiceProperty::userName() const
{
    return stringForKey(servicekeys::userName);
}

void ZServiceProperty::setUserName(const QString &userName)
{
    setObject(userName.isNull() ? QVariant() : QVariant(userName), servicekeys::userName);
}

quint16 ZServiceProperty::port() const
{
    const quint16 stored = unsignedShortForKey(servicekeys::port);
    return stored != 0 ? stored : defaultPort();
}

void ZServiceProperty::setPort(quint16 port)
{
    setUnsignedShort(port, servicekeys::port);
}

void ZServiceProperty::setDefaultPort()
{
    removeObjectForKey(servicekeys::port);
}

quint16 ZServiceProperty::defaultPort() const
{
    return SSLType() == 1 ? classDefaultSSLPort() : classDefaultPort();
}

qint64 ZServiceProperty::SSLType() const
{
    return integerForKey(servicekeys::SSLType);
}

void ZServiceProperty::setSSLType(qint64 type)
{
    setInteger(type, servicekeys::SSLType);
}

QString ZServiceProperty::scheme() const
{
    return SSLType() == 1 ? classDefaultSSLScheme() : classDefaultScheme();
}

bool ZServiceProperty::verifiesCertificate() const
{
    return boolForKey(servicekeys::verifyCertificate);
}

void ZServiceProperty::setVerifiesCertificate(bool verifies)
{
    setBool(verifies, servicekeys::verifyCertificate);
}

bool ZServiceProperty::checksHostName() const
{
    return boolForKey(servicekeys::checkHostName);
}

void ZServiceProperty::setChecksHostName(bool checks)
{
    setBool(checks, servicekeys::checkHostName);
}

bool ZServiceProperty::savesPassword() const
{
    return boolForKey(servicekeys::savePassword);
}

void ZServiceProperty::setSavesPassword(bool saves)
{
    setBool(saves, servicekeys::savePassword);
}

bool ZServiceProperty::allowsClearTextLogin() const
{
    return boolForKey(servicekeys::allowClearTextLogin);
}

void ZServiceProperty::setAllowsClearTextLogin(bool allows)
{
    setBool(allows, servicekeys::allowClearTextLogin);
}

bool ZServiceProperty::trace() const
{
    return boolForKey(servicekeys::trace);
}

void ZServiceProperty::setTrace(bool trace)
{
    setBool(trace, servicekeys::trace);
}

ZURL ZServiceProperty::URL() const
{
    return URLWithUserName(QString(), QString());
}

ZURL ZServiceProperty::URLWithUserName(const QString &userName, const QString &password) const
{
    QString text = scheme() + QStringLiteral("://");
    const QString user = userName.isNull() ? this->userName() : userName;
    if (!user.isEmpty()) {
        text += zb::encodeUserString(user);
        const QString pass = password.isNull() ? this->password() : password;
        if (!pass.isEmpty()) text += QLatin1Char(':') + zb::encodePasswordString(pass);
        text += QLatin1Char('@');
    }
    QString host = hostName();
    if (!host.isEmpty()) {
        bool ascii = true;
        for (QChar c : host)
            ascii = ascii && c.unicode() < 0x80;
        if (!ascii) {
            const QString converted = zb::ZB_IDNToASCIIWithOptions(host, 1);
            if (!converted.isNull()) host = converted;
        }
        const QHostAddress address(host);
        if (address.protocol() == QAbstractSocket::IPv6Protocol)
            host = QLatin1Char('[') + host + QLatin1Char(']');
        text += host + QLatin1Char(':') + QString::number(port());
    }
    return ZURL::fromString(text);
}

ZURL ZServiceProperty::keychainItemURL() const
{
    // An empty (not null) password: the item URL never asks for one.
    return URLWithUserName(userName(), QLatin1String(""));
}

QString ZServiceProperty::password() const
{
    {
        std::lock_guard lock(_propertiesLock);
        if (!_password.isNull()) return _password;
    }
    if (usesKeychain() && savesPassword()) return passwordUsingKeychain(true);
    return QString();
}

void ZServiceProperty::setPassword(const QString &password)
{
    {
        std::lock_guard lock(_propertiesLock);
        if (_password == password && _password.isNull() == password.isNull()) return;
        _password = password;
        _setsPassword = true;
    }
    notifyPropertyDidChange();
}

QString ZServiceProperty::passwordUsingKeychain(bool fromKeychain) const
{
    if (!fromKeychain) {
        std::lock_guard lock(_propertiesLock);
        return _password;
    }
    const ZURL item = keychainItemURL();
    try {
        return keychain()->internetPasswordForURL(item);
    } catch (const ZException &e) {
        if (zb::isName(e, ZKeychainUserCanceledException)) return QString();
        if (!isKeychainFailure(e)) throw;
        reportKeychainFailure(
            zFormat(ZLocalizedString(alertTable, "Could not get the password for \"%@\"."),
                    ostrel::loggableURLString(item)),
            e);
        return QString();
    }
}

void ZServiceProperty::keychainPropertyDidChange(bool oldValue)
{
    const QString found = passwordUsingKeychain(oldValue);
    if (found.isNull()) return;
    setPassword(found);
    // Also when the password was in memory already: the next save must
    // still take it to its new place.
    std::lock_guard lock(_propertiesLock);
    _setsPassword = true;
    _isModified = true;
}

bool ZServiceProperty::saveChanges()
{
    ZPropertyHolder::saveChanges();
    QString pass;
    {
        std::lock_guard lock(_propertiesLock);
        if (!_setsPassword) return true;
        pass = _password;
    }
    bool saved = true;
    if (usesKeychain()) {
        const ZURL item = keychainItemURL();
        try {
            if (savesPassword() && !pass.isNull()) {
                keychain()->setInternetPassword(pass, item);
                std::lock_guard lock(_propertiesLock);
                // Only what was stored leaves memory: a password set meanwhile stays.
                if (_password == pass) _password = QString();
            } else {
                keychain()->removeInternetPasswordForURL(item);
            }
        } catch (const ZException &e) {
            if (!zb::isName(e, ZKeychainUserCanceledException)) {
                if (item.isNull()) {
                    exceptionDidOccurWithTitle(
                        zFormat(ZLocalizedString(alertTable, "Could not set the password for \"%@\"."),
                                zFormat("%@://%@@%@:%hu", scheme(), userName(), hostName(), port())),
                        zFormat(ZLocalizedString(alertTable,
                                                 "Please confirm your account settings: %@."),
                                e.reason()));
                } else if (isKeychainFailure(e)) {
                    reportKeychainFailure(
                        zFormat(ZLocalizedString(alertTable, "Could not set the password for \"%@\"."),
                                ostrel::loggableURLString(item)),
                        e);
                } else {
                    std::lock_guard lock(_propertiesLock);
                    _setsPassword = false;
                    throw;
                }
                saved = false;
            }
        }
    }
    std::lock_guard lock(_propertiesLock);
    _setsPassword = false;
    return saved;
}

void ZServiceProperty::configureService(ZService &service) const
{
    service.setSavesPassword(savesPassword());
    service.setSSLType(SSLType());
    service.setVerifiesCertificate(verifiesCertificate());
    service.setChecksHostName(checksHostName());
    service.setAllowsClearTextLogin(allowsClearTextLogin());
    service.setTrace(trace() || ostrel::isTraceChordHeld());
}

std::shared_ptr<ZKeychain> ZServiceProperty::keychain()
{
    {
        std::lock_guard lock(s_keychainMutex);
        if (s_keychain) return s_keychain;
    }
    return ZKeychain::defaultKeychain();
}

void ZServiceProperty::setKeychain(const std::shared_ptr<ZKeychain> &keychain)
{
    std::lock_guard lock(s_keychainMutex);
    s_keychain = keychain;
}

bool ZServiceProperty::usesKeychain()
{
    return ZMiscProperty::sharedProperty()->usesKeychain();
}

void ZServiceProperty::reportKeychainFailure(const QString &title, const ZException &e)
{
    if (zb::isName(e, ZKeychainNoDefaultKeychainException) && s_toldNoKeychain.exchange(true)) {
        ZLog("%@ %@", title, keychainErrorMessage(e));
        return;
    }
    exceptionDidOccurWithTitle(title, keychainErrorMessage(e));
}

void ZServiceProperty::exceptionDidOccurWithTitle(const QString &title, const QString &message)
{
    if (zIsMainThread()) {
        ZSystemAlert::displayNotice(title, message);
        return;
    }
    if (QCoreApplication *app = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            app, [title, message] { ZSystemAlert::displayNotice(title, message); },
            Qt::QueuedConnection);
}

namespace ostrel {

QString loggableURLString(const ZURL &url)
{
    QString text = url.string();
    const qsizetype start = text.indexOf(QLatin1String("://"));
    if (start < 0) return text;
    const qsizetype authority = start + 3;
    qsizetype end = text.indexOf(QLatin1Char('/'), authority);
    if (end < 0) end = text.size();
    const qsizetype at = text.lastIndexOf(QLatin1Char('@'), end - 1);
    if (at < authority) return text;
    const qsizetype colon = text.indexOf(QLatin1Char(':'), authority);
    if (colon >= 0 && colon < at) text.remove(colon, at - colon);
    return text;
}

bool isTraceChordHeld()
{
    if (!zIsMainThread() || !qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
        return false;
    return QGuiApplication::applicationState() == Qt::ApplicationActive &&
           QGuiApplication::queryKeyboardModifiers() == (Qt::ShiftModifier | Qt::AltModifier);
}

} // namespace ostrel
