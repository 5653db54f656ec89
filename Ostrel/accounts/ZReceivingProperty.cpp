/*
 * Reads and writes the receiving settings through one string key each and the typed accessors
 * inherited from ZServiceProperty. Defaults build up along the class chain: each
 * getDefaultProperties calls its base and then adds its own keys. ZPOP3Property works the same way
 * with five more keys, and asks a ZPOP3Store for its schemes and ports. The check interval is the
 * one value adjusted on its way in and out; the other setters hand theirs on as given, apart from
 * a null sound name.
 */
#include "Ostrel/accounts/ZReceivingProperty.h"

#include "Platform/runtime/ZClass.h"
#include "ZPOP/store/ZPOP3Store.h"

#include <algorithm>

namespace {
namespace receivingkeys {
// These strings are the names the values are kept under: after renaming one, a value stored under
// the old name is no longer found.
const QString checkAutomatically = QStringLiteral("CheckAutomatically");
const QString checkInterval = QStringLiteral("CheckInterval");
const QString checkOnStartup = QStringLiteral("CheckOnStartup");
const QString playSound = QStringLiteral("PlaySound");
const QString soundName = QStringLiteral("SoundName");
const QString changeDockIcon = QStringLiteral("ChangeDockIcon");
const QString bounceDockIcon = QStringLiteral("BounceDockIcon");
const QString keepBouncing = QStringLiteral("KeepBouncing");
const QString growlWhenActive = QStringLiteral("GrowlWhenActive");
const QString growlWhenInactive = QStringLiteral("GrowlWhenInactive");
const QString useAPOP = QStringLiteral("UseAPOP");
const QString leaveOnServer = QStringLiteral("LeaveOnServer");
const QString leaveAwhile = QStringLiteral("LeaveAwhile");
const QString daysOnServer = QStringLiteral("DaysOnServer");
const QString deleteWhenEmptyTrash = QStringLiteral("DeleteWhenEmptyTrash");
} // namespace receivingkeys

// Applied on reading as well as on writing, since a map given to the constructor can hold a
// smaller interval that never went through setCheckInterval.
constexpr double minimumCheckIntervalSeconds = 60;
} // namespace

Z_DEFINE_CLASS(ZReceivingProperty, ZServiceProperty, 0) {}
Z_DEFINE_CLASS(ZPOP3Property, ZReceivingProperty, 0) {}

ZReceivingProperty::ZReceivingProperty(const QVariantMap &properties)
    : ZServiceProperty(properties)
{}

// The base goes first: QVariantMap::insert replaces an existing entry, so a default set here wins
// over a base default with the same key.
void ZReceivingProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZServiceProperty::getDefaultProperties(defaults);
    defaults.insert(receivingkeys::checkAutomatically, false);
    // Seconds, so 15 minutes; a double to match doubleForKey.
    defaults.insert(receivingkeys::checkInterval, 900.0);
    defaults.insert(receivingkeys::checkOnStartup, false);
    defaults.insert(receivingkeys::playSound, false);
    defaults.insert(receivingkeys::soundName, QStringLiteral("Basso"));
    defaults.insert(receivingkeys::changeDockIcon, true);
    defaults.insert(receivingkeys::bounceDockIcon, true);
    defaults.insert(receivingkeys::keepBouncing, true);
    defaults.insert(receivingkeys::growlWhenActive, 0);
    defaults.insert(receivingkeys::growlWhenInactive, 0);
}

bool ZReceivingProperty::checksAutomatically() const
{
    return boolForKey(receivingkeys::checkAutomatically);
}

void ZReceivingProperty::setChecksAutomatically(bool checks)
{
    setBool(checks, receivingkeys::checkAutomatically);
}

double ZReceivingProperty::checkInterval() const
{
    // The stored value is left alone: 15 reads as max(15, 60) = 60 while the map still holds 15,
    // and 900 reads as 900.
    return std::max(doubleForKey(receivingkeys::checkInterval), minimumCheckIntervalSeconds);
}

void ZReceivingProperty::setCheckInterval(double seconds)
{
    // Zero and negative intervals become 60 too, so an interval cannot turn checking off;
    // checksAutomatically is a separate switch.
    setDouble(std::max(seconds, minimumCheckIntervalSeconds), receivingkeys::checkInterval);
}

bool ZReceivingProperty::checksOnStartup() const
{
    return boolForKey(receivingkeys::checkOnStartup);
}

void ZReceivingProperty::setChecksOnStartup(bool checks)
{
    setBool(checks, receivingkeys::checkOnStartup);
}

bool ZReceivingProperty::playsSound() const
{
    return boolForKey(receivingkeys::playSound);
}

void ZReceivingProperty::setPlaysSound(bool plays)
{
    setBool(plays, receivingkeys::playSound);
}

QString ZReceivingProperty::soundName() const
{
    return stringForKey(receivingkeys::soundName);
}

void ZReceivingProperty::setSoundName(const QString &name)
{
    // A null name goes on as an invalid QVariant, that is as no value, while an empty but non-null
    // name goes on as text.
    setObject(name.isNull() ? QVariant() : QVariant(name), receivingkeys::soundName);
}

bool ZReceivingProperty::changesDockIcon() const
{
    return boolForKey(receivingkeys::changeDockIcon);
}

void ZReceivingProperty::setChangesDockIcon(bool changes)
{
    setBool(changes, receivingkeys::changeDockIcon);
}

bool ZReceivingProperty::bouncesDockIcon() const
{
    return boolForKey(receivingkeys::bounceDockIcon);
}

void ZReceivingProperty::setBouncesDockIcon(bool bounces)
{
    setBool(bounces, receivingkeys::bounceDockIcon);
}

bool ZReceivingProperty::keepsBouncing() const
{
    return boolForKey(receivingkeys::keepBouncing);
}

void ZReceivingProperty::setKeepsBouncing(bool keeps)
{
    setBool(keeps, receivingkeys::keepBouncing);
}

quint64 ZReceivingProperty::growlActiveType() const
{
    return unsignedIntegerForKey(receivingkeys::growlWhenActive);
}

void ZReceivingProperty::setGrowlActiveType(quint64 type)
{
    setUnsignedInteger(type, receivingkeys::growlWhenActive);
}

quint64 ZReceivingProperty::growlInactiveType() const
{
    return unsignedIntegerForKey(receivingkeys::growlWhenInactive);
}

void ZReceivingProperty::setGrowlInactiveType(quint64 type)
{
    setUnsignedInteger(type, receivingkeys::growlWhenInactive);
}

ZPOP3Property::ZPOP3Property(const QVariantMap &properties) : ZReceivingProperty(properties) {}

void ZPOP3Property::getDefaultProperties(QVariantMap &defaults) const
{
    ZReceivingProperty::getDefaultProperties(defaults);
    defaults.insert(receivingkeys::useAPOP, false);
    // These entries are independent: no setter below touches another's key, so switching
    // leavesAwhile off and on again keeps the chosen number of days.
    defaults.insert(receivingkeys::leaveOnServer, true);
    defaults.insert(receivingkeys::leaveAwhile, false);
    defaults.insert(receivingkeys::daysOnServer, 3);
    defaults.insert(receivingkeys::deleteWhenEmptyTrash, false);
}

QString ZPOP3Property::classDefaultScheme() const
{
    // A temporary store made without a URL is asked and then destroyed, so the settings and the
    // connection take the value from one place. The three overrides below do the same.
    return ZPOP3Store().classDefaultScheme();
}

QString ZPOP3Property::classDefaultSSLScheme() const
{
    return ZPOP3Store().classDefaultSSLScheme();
}

quint16 ZPOP3Property::classDefaultPort() const
{
    return ZPOP3Store().classDefaultPort();
}

quint16 ZPOP3Property::classDefaultSSLPort() const
{
    return ZPOP3Store().classDefaultSSLPort();
}

bool ZPOP3Property::usesAPOP() const
{
    return boolForKey(receivingkeys::useAPOP);
}

void ZPOP3Property::setUsesAPOP(bool uses)
{
    setBool(uses, receivingkeys::useAPOP);
}

bool ZPOP3Property::leavesOnServer() const
{
    return boolForKey(receivingkeys::leaveOnServer);
}

void ZPOP3Property::setLeavesOnServer(bool leaves)
{
    setBool(leaves, receivingkeys::leaveOnServer);
}

bool ZPOP3Property::leavesAwhile() const
{
    return boolForKey(receivingkeys::leaveAwhile);
}

void ZPOP3Property::setLeavesAwhile(bool leaves)
{
    setBool(leaves, receivingkeys::leaveAwhile);
}

quint64 ZPOP3Property::daysOnServer() const
{
    return unsignedIntegerForKey(receivingkeys::daysOnServer);
}

// No range is applied, unlike in setCheckInterval: 0 is stored as 0, and readers of daysOnServer
// have to be ready for it.
void ZPOP3Property::setDaysOnServer(quint64 days)
{
    setUnsignedInteger(days, receivingkeys::daysOnServer);
}

bool ZPOP3Property::deletesWhenEmptyTrash() const
{
    return boolForKey(receivingkeys::deleteWhenEmptyTrash);
}

void ZPOP3Property::setDeletesWhenEmptyTrash(bool deletes)
{
    setBool(deletes, receivingkeys::deleteWhenEmptyTrash);
}
