/*
 * Gives typed access to one stored dictionary of junk settings: each getter and setter joins a
 * fixed key to the inherited accessor for its kind of value, be it a flag, a list or an encoded
 * colour. The default constructor reads the stored dictionary and hands it to the constructor that
 * takes a map, so the removal of an old entry happens whichever one is used. The class adds no
 * state of its own to ZPropertyHolder.
 */
#include "Ostrel/rules/junk/ZJunkSortProperty.h"

#include "Ostrel/core/ZArchivedColor.h"
#include "Ostrel/core/ZSharedProperty.h"
#include "Platform/runtime/ZClass.h"

namespace {
namespace junkkeys {
// The name the whole dictionary is stored under; the keys below are entries inside it. They are
// the stored format, so changing one of these strings cuts users off from the value they saved
// under the old one.
const QString holder = QStringLiteral("JunkSortingProperty");
const QString enabled = QStringLiteral("EnableJunkSorting");
const QString excludedAccounts = QStringLiteral("ExcludedAccounts");
const QString remoteMessage = QStringLiteral("UseForRemoteMessage");
const QString autoQuit = QStringLiteral("AutoQuit");
const QString useForeground = QStringLiteral("UseForegroundColorForJunk");
const QString foreground = QStringLiteral("ForegroundColorForJunk");
const QString useBackground = QStringLiteral("UseBackgroundColorForJunk");
const QString background = QStringLiteral("BackgroundColorForJunk");
const QString notify = QStringLiteral("NotifyWhenJunk");
const QString showHTML = QStringLiteral("ShowHTMLInJunk");
const QString obsoleteTrain = QStringLiteral("TrainAutomatically");
} // namespace junkkeys
} // namespace

Z_DEFINE_CLASS(ZJunkSortProperty, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZJunkSortProperty::sharedProperty);
}

std::shared_ptr<ZJunkSortProperty> ZJunkSortProperty::sharedProperty()
{
    return zSharedProperty<ZJunkSortProperty>();
}

// The argument is evaluated before the base class is constructed, so the virtual userDefaultsKey()
// cannot be asked here and the key is passed directly.
ZJunkSortProperty::ZJunkSortProperty() : ZJunkSortProperty(storedProperties(junkkeys::holder)) {}

ZJunkSortProperty::ZJunkSortProperty(const QVariantMap &properties) : ZPropertyHolder(properties)
{
    // An invalid QVariant means there is no such entry. The test keeps an ordinary construction
    // from saving when nothing has changed.
    if (storedObjectForKey(junkkeys::obsoleteTrain).isValid()) {
        removeObjectForKey(junkkeys::obsoleteTrain);
        saveChanges();
    }
}

QString ZJunkSortProperty::userDefaultsKey() const
{
    return junkkeys::holder;
}

void ZJunkSortProperty::getDefaultProperties(QVariantMap &defaults) const
{
    // The base class fills the map first, because insert replaces an existing value: a default set
    // below wins over one the base gives for the same key.
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(junkkeys::enabled, true);
    defaults.insert(junkkeys::remoteMessage, false);
    defaults.insert(junkkeys::autoQuit, false);
    defaults.insert(junkkeys::useForeground, true);
    // Stored in archived form because the getter reads this key through codingObjectForKey. The
    // channels run from 0 to 1, so this is about 184, 150, 88 on the scale to 255, and the
    // background below is about 230, 215, 186.
    defaults.insert(junkkeys::foreground,
                    ZArchivedColor::archivedData(QColor::fromRgbF(0.722f, 0.588f, 0.345f, 1)));
    defaults.insert(junkkeys::useBackground, false);
    defaults.insert(junkkeys::background,
                    ZArchivedColor::archivedData(QColor::fromRgbF(0.902f, 0.843f, 0.729f, 1)));
    defaults.insert(junkkeys::notify, false);
    defaults.insert(junkkeys::showHTML, false);
}

bool ZJunkSortProperty::isJunkSortingEnabled() const
{
    return boolForKey(junkkeys::enabled);
}

void ZJunkSortProperty::setJunkSortingEnabled(bool enabled)
{
    setBool(enabled, junkkeys::enabled);
}

QStringList ZJunkSortProperty::excludedAccountIdentifiers() const
{
    QStringList identifiers;
    // The exact type is tested because toString() would turn a number into text: a list of "a", 7
    // and "b" gives "a" and "b", not "7" as well. Order and duplicates are kept.
    for (const QVariant &item : arrayForKey(junkkeys::excludedAccounts))
        if (item.typeId() == QMetaType::QString) identifiers.append(item.toString());
    return identifiers;
}

void ZJunkSortProperty::setExcludedAccountIdentifiers(const QStringList &identifiers)
{
    // Replaces the whole list. Each identifier becomes a QVariant holding a QString, which is the
    // type the getter lets through.
    setObject(QVariantList(identifiers.begin(), identifiers.end()), junkkeys::excludedAccounts);
}

bool ZJunkSortProperty::usesForRemoteMessage() const
{
    return boolForKey(junkkeys::remoteMessage);
}

void ZJunkSortProperty::setUsesForRemoteMessage(bool uses)
{
    setBool(uses, junkkeys::remoteMessage);
}

bool ZJunkSortProperty::automaticallyQuits() const
{
    return boolForKey(junkkeys::autoQuit);
}

void ZJunkSortProperty::setAutomaticallyQuits(bool quits)
{
    setBool(quits, junkkeys::autoQuit);
}

bool ZJunkSortProperty::usesForegroundColorForJunk() const
{
    return boolForKey(junkkeys::useForeground);
}

void ZJunkSortProperty::setUsesForegroundColorForJunk(bool uses)
{
    setBool(uses, junkkeys::useForeground);
}

QColor ZJunkSortProperty::foregroundColorForJunk() const
{
    // If the decoded value is not a colour, value() gives a default QColor, for which isValid() is
    // false.
    return codingObjectForKey(junkkeys::foreground).value<QColor>();
}

void ZJunkSortProperty::setForegroundColorForJunk(const QColor &color)
{
    setCodingObject(QVariant::fromValue(color), junkkeys::foreground);
}

bool ZJunkSortProperty::usesBackgroundColorForJunk() const
{
    return boolForKey(junkkeys::useBackground);
}

void ZJunkSortProperty::setUsesBackgroundColorForJunk(bool uses)
{
    setBool(uses, junkkeys::useBackground);
}

QColor ZJunkSortProperty::backgroundColorForJunk() const
{
    // Yields an invalid QColor in the same case as the text colour does. Whether the colour is to
    // be used is a separate flag, so turning the flag off keeps the chosen colour.
    return codingObjectForKey(junkkeys::background).value<QColor>();
}

void ZJunkSortProperty::setBackgroundColorForJunk(const QColor &color)
{
    setCodingObject(QVariant::fromValue(color), junkkeys::background);
}

bool ZJunkSortProperty::notifiesWhenJunk() const
{
    return boolForKey(junkkeys::notify);
}

void ZJunkSortProperty::setNotifiesWhenJunk(bool notifies)
{
    setBool(notifies, junkkeys::notify);
}

bool ZJunkSortProperty::showsHTMLInJunk() const
{
    return boolForKey(junkkeys::showHTML);
}

void ZJunkSortProperty::setShowsHTMLInJunk(bool shows)
{
    setBool(shows, junkkeys::showHTML);
}
