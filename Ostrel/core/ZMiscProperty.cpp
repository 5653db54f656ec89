/*
 * Ties each miscellaneous setting to a fixed key in the property map that ZPropertyHolder keeps.
 * Getters go through boolForKey(), which falls back to the values from getDefaultProperties();
 * setters go through setBool(), which marks the holder modified and queues the general change
 * notice when the stored value changes. Setters do not save: a new value reaches the user defaults
 * with the next saveChanges(). The keychain switch also posts a notice of its own.
 */
#include "Ostrel/core/ZMiscProperty.h"

#include "Ostrel/core/ZSharedProperty.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/runtime/ZClass.h"

const QString ZKeychainPropertyDidChangeNotification =
    QStringLiteral("ZKeychainPropertyDidChangeNotification");

namespace {
namespace misckeys {
const QString holder = QStringLiteral("MiscProperty");
// The strings are the stored format: after a rename, the value saved under the old name is no
// longer found and the setting reads as its default.
const QString useKeychain = QStringLiteral("UseKeychain");
const QString displayProgress = QStringLiteral("DisplayProgressAutomatically");
const QString warnBeforeDeleting = QStringLiteral("ShowWarningBeforeDeletingMessages");
const QString warnBeforeTrash = QStringLiteral("ShowWarningBeforeMovingMessagesToTrash");
const QString checkWhenNotConnected = QStringLiteral("AutoCheckWhenNotConnected");
const QString checkOnBatteries = QStringLiteral("AutoCheckWhenOnBatteries");
const QString linksInBackground = QStringLiteral("OpenLinksInBackground");
const QString oldReplyShortcut = QStringLiteral("ReplaceReplyMenuShortcut");
const QString oldValue = QStringLiteral("OldValue");
} // namespace misckeys
} // namespace

Z_DEFINE_CLASS(ZMiscProperty, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZMiscProperty::sharedProperty);
}

std::shared_ptr<ZMiscProperty> ZMiscProperty::sharedProperty()
{
    return zSharedProperty<ZMiscProperty>();
}

ZMiscProperty::ZMiscProperty() : ZMiscProperty(storedProperties(misckeys::holder)) {}

ZMiscProperty::ZMiscProperty(const QVariantMap &properties) : ZPropertyHolder(properties)
{
    // Looks at the stored values only, so a holder without the old key is neither changed nor
    // saved.
    if (storedObjectForKey(misckeys::oldReplyShortcut).isValid()) {
        removeObjectForKey(misckeys::oldReplyShortcut);
        // The virtual userDefaultsKey() already resolves to this class while its constructor body
        // runs, so the save goes under "MiscProperty".
        saveChanges();
    }
}

QString ZMiscProperty::userDefaultsKey() const
{
    return misckeys::holder;
}

void ZMiscProperty::getDefaultProperties(QVariantMap &defaults) const
{
    // The base goes first, so that an entry below replaces one of the same key. The result is
    // cached per class, so the values must not depend on the single holder.
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(misckeys::useKeychain, true);
    defaults.insert(misckeys::displayProgress, true);
    defaults.insert(misckeys::warnBeforeDeleting, true);
    defaults.insert(misckeys::warnBeforeTrash, false);
    defaults.insert(misckeys::checkWhenNotConnected, true);
    defaults.insert(misckeys::checkOnBatteries, true);
    defaults.insert(misckeys::linksInBackground, false);
}

bool ZMiscProperty::usesKeychain() const
{
    return boolForKey(misckeys::useKeychain);
}

void ZMiscProperty::setUsesKeychain(bool uses)
{
    // Read before the store, as the notice carries it. With nothing stored the default true counts
    // as old: setting true stores it but posts no keychain notice, setting false posts one with
    // OldValue true.
    const bool old = usesKeychain();
    setBool(uses, misckeys::useKeychain);
    if (old == uses) return;
    ZNotificationCenter::defaultCenter().postNotificationName(
        ZKeychainPropertyDidChangeNotification, sharedSelf(), {{misckeys::oldValue, old}});
}

bool ZMiscProperty::displaysProgressAutomatically() const
{
    return boolForKey(misckeys::displayProgress);
}

void ZMiscProperty::setDisplaysProgressAutomatically(bool displays)
{
    setBool(displays, misckeys::displayProgress);
}

bool ZMiscProperty::showsWarningBeforeDeletingMessages() const
{
    return boolForKey(misckeys::warnBeforeDeleting);
}

void ZMiscProperty::setShowsWarningBeforeDeletingMessages(bool shows)
{
    setBool(shows, misckeys::warnBeforeDeleting);
}

bool ZMiscProperty::showsWarningBeforeMovingMessagesToTrash() const
{
    return boolForKey(misckeys::warnBeforeTrash);
}

void ZMiscProperty::setShowsWarningBeforeMovingMessagesToTrash(bool shows)
{
    setBool(shows, misckeys::warnBeforeTrash);
}

bool ZMiscProperty::autoChecksWhenNotConnected() const
{
    return boolForKey(misckeys::checkWhenNotConnected);
}

void ZMiscProperty::setAutoChecksWhenNotConnected(bool checks)
{
    setBool(checks, misckeys::checkWhenNotConnected);
}

bool ZMiscProperty::autoChecksWhenOnBatteries() const
{
    return boolForKey(misckeys::checkOnBatteries);
}

void ZMiscProperty::setAutoChecksWhenOnBatteries(bool checks)
{
    setBool(checks, misckeys::checkOnBatteries);
}

bool ZMiscProperty::opensLinksInBackground() const
{
    return boolForKey(misckeys::linksInBackground);
}

void ZMiscProperty::setOpensLinksInBackground(bool opens)
{
    setBool(opens, misckeys::linksInBackground);
}
