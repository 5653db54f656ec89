/*
 * Typed reading and writing of the IMAP settings over the base class's key-value store, with one
 * text key per setting. The constructor first converts the old unselect switch, so the other
 * methods need to know only the newer key. Getters pass the stored value on, except that an
 * unusable ceiling or cache policy is reported and replaced on reading. Setters check no ranges,
 * and those for the ceiling and the two time-outs drop the key when given the default.
 */
#include "Ostrel/accounts/ZIMAPProperty.h"

#include "Platform/runtime/ZClass.h"

namespace {
namespace imapkeys {
const QString maxCachedConnections = QStringLiteral("MaxNumberOfCachedConnections");
const QString clientTimeout = QStringLiteral("ClientTimeout");
const QString serverTimeout = QStringLiteral("ServerTimeout");
const QString checkInAllFolders = QStringLiteral("CheckInAllFolders");
const QString cachePolicy = QStringLiteral("CachePolicy");
const QString serverPathPrefix = QStringLiteral("ServerPathPrefix");
const QString useSubscription = QStringLiteral("UseSubscription");
const QString disabledCapabilities = QStringLiteral("DisabledCapabilities");
const QString unselectDisabled = QStringLiteral("UnselectDisabled");
} // namespace imapkeys

// Used both by getDefaultProperties() and by the setters that remove a key. The two must agree, or
// a removed key would read back as another number than the one set.
constexpr quint64 defaultMaxCachedConnections = 4;
constexpr double defaultClientTimeout = 300;
constexpr double defaultServerTimeout = 1800;
constexpr qint64 defaultCachePolicy = 1;
} // namespace

Z_DEFINE_CLASS(ZIMAPProperty, ZReceivingProperty, 0) {}

ZIMAPProperty::ZIMAPProperty(const QVariantMap &properties) : ZReceivingProperty(properties)
{
    const QVariant unselect = storedObjectForKey(imapkeys::unselectDisabled);
    if (!unselect.isValid())
        return;
    const int type = unselect.typeId();
    // A list or map under the old key counts as not set, but the key is still removed below.
    const bool numberOrText = type == QMetaType::QString || type == QMetaType::Bool ||
                              type == QMetaType::Int || type == QMetaType::UInt ||
                              type == QMetaType::LongLong || type == QMetaType::ULongLong ||
                              type == QMetaType::Double || type == QMetaType::Float;
    if (numberOrText && boolForKey(imapkeys::unselectDisabled))
        setObject(QStringLiteral("UNSELECT"), imapkeys::disabledCapabilities);
    // Removed whatever its value was. Left in place, it would overwrite DisabledCapabilities again
    // each time a holder is made from the saved settings.
    removeObjectForKey(imapkeys::unselectDisabled);
}

void ZIMAPProperty::getDefaultProperties(QVariantMap &defaults) const
{
    // The base class goes first, so an entry inserted below replaces one it made under the same
    // key. DisabledCapabilities gets no default here.
    ZReceivingProperty::getDefaultProperties(defaults);
    defaults.insert(imapkeys::maxCachedConnections, defaultMaxCachedConnections);
    defaults.insert(imapkeys::clientTimeout, defaultClientTimeout);
    defaults.insert(imapkeys::serverTimeout, defaultServerTimeout);
    defaults.insert(imapkeys::checkInAllFolders, true);
    defaults.insert(imapkeys::cachePolicy, defaultCachePolicy);
    defaults.insert(imapkeys::serverPathPrefix, QString(QLatin1String("")));
    defaults.insert(imapkeys::useSubscription, false);
}

QString ZIMAPProperty::classDefaultScheme() const
{
    return QStringLiteral("imap");
}

QString ZIMAPProperty::classDefaultSSLScheme() const
{
    return QStringLiteral("imaps");
}

quint16 ZIMAPProperty::classDefaultPort() const
{
    return 143;
}

quint16 ZIMAPProperty::classDefaultSSLPort() const
{
    return 993;
}

quint64 ZIMAPProperty::maxNumberOfCachedConnections() const
{
    const quint64 number = unsignedIntegerForKey(imapkeys::maxCachedConnections);
    if (number > 0)
        return number;
    // With a ceiling of 0 the pool's test 0 >= 0 would hold with no idle store, so every command
    // would wait for a store that is never made.
    reportUnusableValue(imapkeys::maxCachedConnections, QStringLiteral("0 connections; 1 is used"));
    return 1;
}

void ZIMAPProperty::setMaxNumberOfCachedConnections(quint64 number)
{
    if (number == defaultMaxCachedConnections)
        removeObjectForKey(imapkeys::maxCachedConnections);
    else
        setUnsignedInteger(number, imapkeys::maxCachedConnections);
}

double ZIMAPProperty::clientTimeout() const
{
    return doubleForKey(imapkeys::clientTimeout);
}

void ZIMAPProperty::setClientTimeout(double seconds)
{
    if (seconds == defaultClientTimeout)
        removeObjectForKey(imapkeys::clientTimeout);
    else
        setDouble(seconds, imapkeys::clientTimeout);
}

double ZIMAPProperty::serverTimeout() const
{
    // With 1800, checkCachedStores() retires a store idle for 1740 seconds, logging it out; from
    // 1800 on it aborts it instead.
    return doubleForKey(imapkeys::serverTimeout);
}

void ZIMAPProperty::setServerTimeout(double seconds)
{
    if (seconds == defaultServerTimeout)
        removeObjectForKey(imapkeys::serverTimeout);
    else
        setDouble(seconds, imapkeys::serverTimeout);
}

bool ZIMAPProperty::checksInAllFolders() const
{
    return boolForKey(imapkeys::checkInAllFolders);
}

void ZIMAPProperty::setChecksInAllFolders(bool checks)
{
    setBool(checks, imapkeys::checkInAllFolders);
}

qint64 ZIMAPProperty::cachePolicy() const
{
    // Read as signed, so that a stored -1 fails the range test and gives 1.
    const qint64 policy = integerForKey(imapkeys::cachePolicy);
    if (policy >= 0 && policy <= 2)
        return policy;
    reportUnusableValue(imapkeys::cachePolicy, QStringLiteral("not 0, 1 or 2; 1 is used"));
    return defaultCachePolicy;
}

void ZIMAPProperty::setCachePolicy(qint64 policy)
{
    setInteger(policy, imapkeys::cachePolicy);
}

QString ZIMAPProperty::serverPathPrefix() const
{
    return stringForKey(imapkeys::serverPathPrefix);
}

void ZIMAPProperty::setServerPathPrefix(const QString &prefix)
{
    // QVariant(QString()) would still be a valid variant of text type, so a null prefix is passed
    // as an invalid one.
    setObject(prefix.isNull() ? QVariant() : QVariant(prefix), imapkeys::serverPathPrefix);
}

bool ZIMAPProperty::usesSubscription() const
{
    return boolForKey(imapkeys::useSubscription);
}

void ZIMAPProperty::setUsesSubscription(bool uses)
{
    setBool(uses, imapkeys::useSubscription);
}

std::optional<QStringList> ZIMAPProperty::disabledCapabilities() const
{
    const QVariant stored = objectForKey(imapkeys::disabledCapabilities);
    // Empty parts are kept: "A B" gives two entries, but two spaces between the names give three.
    if (stored.typeId() == QMetaType::QString)
        return stored.toString().split(QLatin1Char(' '));
    if (stored.typeId() == QMetaType::QVariantList || stored.typeId() == QMetaType::QStringList)
        return stored.toStringList();
    return std::nullopt;
}

void ZIMAPProperty::setDisabledCapabilities(const QVariant &capabilities)
{
    setObject(capabilities, imapkeys::disabledCapabilities);
}
