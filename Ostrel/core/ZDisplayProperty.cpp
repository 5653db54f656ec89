/*
 * Keeps the viewer's settings in a ZPropertyHolder map and passes the remote-loading choice on to
 * the HTML engine in use. It also watches for the change of day: reading usesRelativeDate() on the
 * main thread starts or drops a single-shot timer, and a firing that finds a new date posts a
 * notification. Date decisions go through the clock given at construction. Negative limits,
 * indentation and delays are corrected by the getters, not the setters. The default charset is
 * left to the shared charset manager.
 */
#include "Ostrel/core/ZDisplayProperty.h"

#include "Ostrel/core/ZMenuItems.h"
#include "Ostrel/core/ZRemoteContentSwitch.h"
#include "Ostrel/core/ZSharedProperty.h"
#include "Ostrel/core/ZWebEngineLink.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"
#include "ZMessage/mime/ZHeaderNames.h"

#include <QAction>
#include <QImageReader>
#include <QTimer>
#include <algorithm>

const QString ZSystemDateDidChangeNotification = QStringLiteral("ZSystemDateDidChangeNotification");

namespace {
namespace displaykeys {
// Stored names: a changed string no longer finds the values saved under the old one.
const QString holder = QStringLiteral("DisplayProperty");
const QString headerDisplayType = QStringLiteral("HeaderDisplayType");
const QString customHeaderNames = QStringLiteral("CustomHeaderNames");
const QString showImageContents = QStringLiteral("ShowImageContents");
const QString showImageInfo = QStringLiteral("ShowImageInfo");
const QString unshownImageTypes = QStringLiteral("UnshownImageTypes");
const QString showHTML = QStringLiteral("ShowHTML");
const QString loadRemoteURL = QStringLiteral("LoadRemoteURL");
const QString maxRemoteResources = QStringLiteral("MaxRemoteResources");
const QString maxRemoteContentBytes = QStringLiteral("MaxRemoteContentBytes");
const QString useRelativeDate = QStringLiteral("UseRelativeDate");
const QString indentationPerLevel = QStringLiteral("IndentationPerLevel");
const QString sortByLatestDate = QStringLiteral("SortByLatestDate");
const QString markWhenViewed = QStringLiteral("MarkAsReadWhenViewedInPreviewer");
const QString secondsUntilMark = QStringLiteral("SecondsUntilMarkAsReadInPreviewer");
const QString markWhenRead = QStringLiteral("MarkAsReadWhenReadInPreviewer");
const QString ignoreMDN = QStringLiteral("IgnoreRequestsForMDN");
const QString actionAfterRemoving = QStringLiteral("ViewerActionAfterRemovingMessage");
} // namespace displaykeys

// headerNames() treats only these two values specially; another number, such as the default 1,
// selects the built-in list.
constexpr qint64 noHeaderList = 0;
constexpr qint64 customHeaderList = 99;
constexpr int maxDateWatchIntervalSeconds = 30;
// A hostile message the user let load remote content could otherwise ask for
// thousands of resources.
constexpr qint64 defaultMaxRemoteResources = 500;
// The cast makes the multiplication 64-bit. 50 MiB is 52428800 and would fit an int, but from 2048
// MiB on the product would not.
constexpr qint64 defaultMaxRemoteContentBytes = qint64(50) * 1024 * 1024;

// The text-encoding menu, group by group.
const char *const textEncodingGroups[][6] = {
    {"auto-detect-jp", "iso-2022-jp", "x-mac-japanese", "cp932", "euc-jp", nullptr},
    {"us-ascii", "iso-8859-1", "iso-8859-15", "windows-1252", "x-mac-roman-latin1", nullptr},
    {"x-mac-trad-chinese", "cp950", nullptr},
    {"x-mac-simp-chinese", "cp936", "hz-gb-2312", "gb18030", nullptr},
    {"iso-2022-kr", "x-mac-korean", "cp949", nullptr},
    {"iso-8859-6", "windows-1256", nullptr},
    {"iso-8859-7", "windows-1253", nullptr},
    {"iso-8859-8", "windows-1255", nullptr},
    {"koi8-r", "iso-8859-5", "x-mac-cyrillic", "windows-1251", "koi8-u", nullptr},
    {"cp874", nullptr},
    {"iso-8859-2", "windows-1250", nullptr},
    {"viscii", "windows-1258", nullptr},
    {"iso-8859-9", "windows-1254", nullptr},
    {"iso-8859-4", "windows-1257", nullptr},
    {"utf-7", "utf-8", nullptr},
};

QDateTime systemLocalTime()
{
    return QDateTime::currentDateTime();
}

// Drops elements that are not exactly a QString instead of converting them, and keeps order and
// duplicates: "pdf", 5, "png" gives pdf and png.
QStringList displayStringList(const QVariantList &values)
{
    QStringList strings;
    for (const QVariant &value : values)
        if (value.metaType() == QMetaType::fromType<QString>()) strings.append(value.toString());
    return strings;
}

} // namespace

Z_DEFINE_CLASS(ZDisplayProperty, ZPropertyHolder, 0)
{
    cls.addClassMethod("sharedProperty", &ZDisplayProperty::sharedProperty);
}

std::shared_ptr<ZDisplayProperty> ZDisplayProperty::sharedProperty()
{
    return zSharedProperty<ZDisplayProperty>();
}

ZDisplayProperty::ZDisplayProperty(Clock clock)
    : ZDisplayProperty(storedProperties(displaykeys::holder), std::move(clock))
{
}

// An empty clock falls back to the system's local time, so m_clock can be called without a test.
ZDisplayProperty::ZDisplayProperty(const QVariantMap &properties, Clock clock)
    : ZPropertyHolder(properties), m_clock(clock ? std::move(clock) : Clock(&systemLocalTime))
{
    // Sets the day that the first firing is compared with.
    rememberToday();
    // The import switch lives outside this object, and setLoadsRemoteURLs() returns early when
    // nothing changes, so the stored choice has to be pushed here once. With WebKit in use the
    // switch is not touched.
    if (!ZWebEngineLink::shouldUseWebKit()) ZSetHTMLImportFetchesRemoteURLs(loadsRemoteURLs());
}

// Defined where QTimer is included, since destroying the unique_ptr to the timer needs the
// complete type.
ZDisplayProperty::~ZDisplayProperty() = default;

QString ZDisplayProperty::userDefaultsKey() const
{
    return displaykeys::holder;
}

void ZDisplayProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZPropertyHolder::getDefaultProperties(defaults);
    defaults.insert(displaykeys::headerDisplayType, qint64(1));
    defaults.insert(displaykeys::customHeaderNames,
                    QVariantList{ZStrFrom, ZStrDate, ZStrTo, ZStrCc, ZStrSubject, ZStrReplyTo});
    defaults.insert(displaykeys::showImageContents, true);
    defaults.insert(displaykeys::showImageInfo, true);
    // shownImageTypes() compares these exactly against lower-case names, so of the three only
    // "pdf" can strike out an entry there.
    defaults.insert(
        displaykeys::unshownImageTypes,
        QVariantList{QStringLiteral("pdf"), QStringLiteral("PDF"), QStringLiteral("'PDF '")});
    defaults.insert(displaykeys::showHTML, false);
    defaults.insert(displaykeys::loadRemoteURL, false);
    defaults.insert(displaykeys::maxRemoteResources, defaultMaxRemoteResources);
    defaults.insert(displaykeys::maxRemoteContentBytes, defaultMaxRemoteContentBytes);
    defaults.insert(displaykeys::useRelativeDate, false);
    defaults.insert(displaykeys::indentationPerLevel, 16.0);
    defaults.insert(displaykeys::sortByLatestDate, false);
    defaults.insert(displaykeys::markWhenViewed, qint64(1));
    defaults.insert(displaykeys::secondsUntilMark, 3.0);
    defaults.insert(displaykeys::markWhenRead, false);
    defaults.insert(displaykeys::ignoreMDN, false);
    defaults.insert(displaykeys::actionAfterRemoving, qint64(0));
}

qint64 ZDisplayProperty::headerDisplayType() const
{
    return integerForKey(displaykeys::headerDisplayType);
}

void ZDisplayProperty::setHeaderDisplayType(qint64 type)
{
    setInteger(type, displaykeys::headerDisplayType);
}

QStringList ZDisplayProperty::customHeaderNames() const
{
    return displayStringList(arrayForKey(displaykeys::customHeaderNames));
}

void ZDisplayProperty::setCustomHeaderNames(const QStringList &names)
{
    setObject(names, displaykeys::customHeaderNames);
}

bool ZDisplayProperty::showsImageContents() const
{
    return boolForKey(displaykeys::showImageContents);
}

void ZDisplayProperty::setShowsImageContents(bool shows)
{
    setBool(shows, displaykeys::showImageContents);
}

bool ZDisplayProperty::showsImageInfo() const
{
    return boolForKey(displaykeys::showImageInfo);
}

void ZDisplayProperty::setShowsImageInfo(bool shows)
{
    setBool(shows, displaykeys::showImageInfo);
}

QStringList ZDisplayProperty::unshownImageTypes() const
{
    return displayStringList(arrayForKey(displaykeys::unshownImageTypes));
}

void ZDisplayProperty::setUnshownImageTypes(const QStringList &types)
{
    setObject(types, displaykeys::unshownImageTypes);
}

bool ZDisplayProperty::showsHTML() const
{
    return boolForKey(displaykeys::showHTML);
}

void ZDisplayProperty::setShowsHTML(bool shows)
{
    setBool(shows, displaykeys::showHTML);
}

bool ZDisplayProperty::loadsRemoteURLs() const
{
    return boolForKey(displaykeys::loadRemoteURL);
}

void ZDisplayProperty::setLoadsRemoteURLs(bool loads)
{
    if (loads == loadsRemoteURLs()) return;
    setBool(loads, displaykeys::loadRemoteURL);
    // The engine's cache is emptied only when remote loading goes off: it
    // holds back requests made while it empties, and the message shown next
    // would never get its pictures.
    if (ZWebEngineLink::shouldUseWebKit()) {
        if (!loads)
            ZWebEngineLink::emptyWebKitCache();
    } else
        ZSetHTMLImportFetchesRemoteURLs(loads);
}

// The setter stores what it is given, so after setMaxRemoteResources(-5) this answers 0 and
// reports the value. A stored 0 is valid and not reported.
qint64 ZDisplayProperty::maxRemoteResources() const
{
    const qint64 count = integerForKey(displaykeys::maxRemoteResources);
    if (count >= 0) return count;
    reportUnusableValue(displaykeys::maxRemoteResources, QStringLiteral("negative; 0 is used"));
    return 0;
}

void ZDisplayProperty::setMaxRemoteResources(qint64 count)
{
    setInteger(count, displaykeys::maxRemoteResources);
}

// Same rule as maxRemoteResources(), counted in bytes.
qint64 ZDisplayProperty::maxRemoteContentBytes() const
{
    const qint64 bytes = integerForKey(displaykeys::maxRemoteContentBytes);
    if (bytes >= 0) return bytes;
    reportUnusableValue(displaykeys::maxRemoteContentBytes, QStringLiteral("negative; 0 is used"));
    return 0;
}

void ZDisplayProperty::setMaxRemoteContentBytes(qint64 bytes)
{
    setInteger(bytes, displaykeys::maxRemoteContentBytes);
}

// Reading drives the date watch, which is why this is not const: after setUsesRelativeDate() the
// timer starts or ends only at the next call here on the main thread.
bool ZDisplayProperty::usesRelativeDate()
{
    const bool uses = boolForKey(displaykeys::useRelativeDate);
    // A QTimer must be started and stopped on the thread it belongs to, so other threads get just
    // the value and leave _timer alone.
    if (!zIsMainThread()) return uses;
    if (uses && !_timer)
        scheduleDateWatch();
    else if (!uses && _timer)
        _timer.reset();
    return uses;
}

void ZDisplayProperty::setUsesRelativeDate(bool uses)
{
    setBool(uses, displaykeys::useRelativeDate);
}

double ZDisplayProperty::indentationPerLevel() const
{
    const double indentation = doubleForKey(displaykeys::indentationPerLevel);
    // Written as >= so that NaN, which fails the comparison, also falls through to 0.
    if (indentation >= 0) return indentation;
    reportUnusableValue(displaykeys::indentationPerLevel, QStringLiteral("negative; 0 is used"));
    return 0;
}

void ZDisplayProperty::setIndentationPerLevel(double indentation)
{
    setDouble(indentation, displaykeys::indentationPerLevel);
}

bool ZDisplayProperty::sortsByLatestDate() const
{
    return boolForKey(displaykeys::sortByLatestDate);
}

void ZDisplayProperty::setSortsByLatestDate(bool sorts)
{
    setBool(sorts, displaykeys::sortByLatestDate);
}

qint64 ZDisplayProperty::markAsReadWhenViewedInPreviewer() const
{
    return integerForKey(displaykeys::markWhenViewed);
}

void ZDisplayProperty::setMarkAsReadWhenViewedInPreviewer(qint64 mode)
{
    setInteger(mode, displaykeys::markWhenViewed);
}

double ZDisplayProperty::secondsUntilMarkAsReadInPreviewer() const
{
    const double seconds = doubleForKey(displaykeys::secondsUntilMark);
    if (seconds >= 0) return seconds;
    reportUnusableValue(displaykeys::secondsUntilMark, QStringLiteral("negative; 0 is used"));
    return 0;
}

void ZDisplayProperty::setSecondsUntilMarkAsReadInPreviewer(double seconds)
{
    setDouble(seconds, displaykeys::secondsUntilMark);
}

bool ZDisplayProperty::markAsReadWhenReadInPreviewer() const
{
    return boolForKey(displaykeys::markWhenRead);
}

void ZDisplayProperty::setMarkAsReadWhenReadInPreviewer(bool marks)
{
    setBool(marks, displaykeys::markWhenRead);
}

bool ZDisplayProperty::ignoresRequestsForMDN() const
{
    return boolForKey(displaykeys::ignoreMDN);
}

void ZDisplayProperty::setIgnoresRequestsForMDN(bool ignores)
{
    setBool(ignores, displaykeys::ignoreMDN);
}

qint64 ZDisplayProperty::viewerActionAfterRemovingMessage() const
{
    return integerForKey(displaykeys::actionAfterRemoving);
}

void ZDisplayProperty::setViewerActionAfterRemovingMessage(qint64 action)
{
    setInteger(action, displaykeys::actionAfterRemoving);
}

// Taken from the defaults, not from the stored list, so setCustomHeaderNames() does not affect it.
QStringList ZDisplayProperty::defaultHeaderNames() const
{
    return displayStringList(defaultProperties().value(displaykeys::customHeaderNames).toList());
}

QStringList ZDisplayProperty::headerNames() const
{
    switch (headerDisplayType()) {
    case noHeaderList:
        return {};
    case customHeaderList:
        // An empty custom list is returned as it is, with no fall-back to the default names.
        return customHeaderNames();
    default:
        return defaultHeaderNames();
    }
}

QString ZDisplayProperty::defaultCharset() const
{
    return ZMimeCharsetManager::sharedMimeCharsetManager().defaultMimeCharsetNameForDecoding();
}

// The name is kept by the shared charset manager and no setter of this holder runs, so the change
// is announced here explicitly. Setting the same name again announces nothing.
void ZDisplayProperty::setDefaultCharset(const QString &name)
{
    if (name == defaultCharset()) return;
    ZMimeCharsetManager::sharedMimeCharsetManager().setDefaultMimeCharsetNameForDecoding(name);
    notifyPropertyDidChange();
}

// The formats depend on the Qt image plugins present at run time. Lower-casing gives
// shownImageTypes() one form to match against.
QStringList ZDisplayProperty::allImageTypes() const
{
    QStringList types;
    for (const QByteArray &format : QImageReader::supportedImageFormats())
        types.append(QString::fromLatin1(format).toLower());
    return types;
}

// Starts from what Qt can read and takes the unshown types away, so png and pdf less pdf leaves
// png. Matching is case-sensitive, and an unshown type that Qt cannot read has no effect.
QStringList ZDisplayProperty::shownImageTypes() const
{
    QStringList types = allImageTypes();
    for (const QString &unshown : unshownImageTypes())
        types.removeAll(unshown);
    return types;
}

bool ZDisplayProperty::shouldUseWebKit() const
{
    return ZWebEngineLink::shouldUseWebKit();
}

// Also empties the URL cache, which setLoadsRemoteURLs() leaves alone.
void ZDisplayProperty::emptyWebKitCache() const
{
    ZWebEngineLink::emptyURLCache();
    ZWebEngineLink::emptyWebKitCache();
}

// Builds the menu in table order. The charset name goes into each item's data, so the picked
// encoding can be told without the localized title; a charset with no title is left out.
QList<QAction *> ZDisplayProperty::textEncodingsMenuItemsWithAction(ZSelector action,
                                                                    QObject *parent) const
{
    const ZMimeCharsetManager &manager = ZMimeCharsetManager::sharedMimeCharsetManager();
    QList<QAction *> items;
    bool firstGroup = true;
    for (const auto &group : textEncodingGroups) {
        // A separator precedes each group but the first, so the 15 groups give 14.
        if (!firstGroup) {
            QAction *separator = new QAction(parent);
            separator->setSeparator(true);
            items.append(separator);
        }
        firstGroup = false;
        // Stops at the null that ends each row. A row is six pointers wide and so holds at most
        // five names; a sixth would leave no room for the null and the loop would run past the
        // row.
        for (const char *const *name = group; *name; ++name) {
            const QString charset = QString::fromLatin1(*name);
            const QString title = manager.localizedNameForMimeCharsetName(charset);
            if (title.isEmpty()) continue;
            QAction *item = ostrel::newMenuItem(title, action, parent);
            item->setData(charset);
            items.append(item);
        }
    }
    return items;
}

// Seconds to wait from the given time: until one second past the next full minute, but at most 30.
// At 23:59:10 that is min(51, 30) = 30; at 23:59:40 it is min(21, 30) = 21, which lands on
// 00:00:01, just inside the new day.
int ZDisplayProperty::relativeDateTimerInterval(const QTime &time)
{
    return std::min(61 - time.second(), maxDateWatchIntervalSeconds);
}

bool ZDisplayProperty::isWatchingDate() const
{
    return _timer != nullptr;
}

// The interval last set, not the time left: 21 seconds reads as 21000, and -1 means no watch.
int ZDisplayProperty::dateWatchIntervalMs() const
{
    return _timer ? _timer->interval() : -1;
}

void ZDisplayProperty::rememberToday()
{
    const QDate today = m_clock().date();
    _year = today.year();
    _yday = today.dayOfYear();
}

void ZDisplayProperty::scheduleDateWatch()
{
    // The timer is made once and then reused. Being single-shot it needs a new start after each
    // firing, with an interval reckoned from the current second.
    if (!_timer) {
        _timer = std::make_unique<QTimer>();
        _timer->setSingleShot(true);
        // The timer dies with the holder, so it never fires for a freed one.
        QObject::connect(_timer.get(), &QTimer::timeout, _timer.get(),
                         [this] { dateWatchDidFire(); });
    }
    _timer->start(relativeDateTimerInterval(m_clock().time()) * 1000);
}

void ZDisplayProperty::dateWatchDidFire()
{
    const QDate today = m_clock().date();
    // Both parts are needed: day 60 is 1 March in 2023 but 29 February in 2024.
    const bool changed = today.year() != _year || today.dayOfYear() != _yday;
    // Stored before the notification goes out, so the next firing on the same day finds no change.
    _year = today.year();
    _yday = today.dayOfYear();
    scheduleDateWatch();
    // The notification carries an owning pointer to the holder, which also keeps it alive while
    // the notification is posted. Without one nothing is posted, though the watch goes on.
    const std::shared_ptr<ZObject> self = sharedSelf();
    if (changed && self)
        ZNotificationCenter::defaultCenter().postNotificationName(ZSystemDateDidChangeNotification,
                                                                  self);
}
