/*
 * Maps the appearance settings of a view onto keys of the holder's dictionary and turns them back
 * into fonts and colours. Flags, names and sizes go straight through the typed getters and setters
 * of ZPropertyHolder. A font is split into family and point size by storeFont and rebuilt by
 * fontForKeys, which can fall back to a desktop font. Colours pass through cachedColor and
 * storeCachedColor, which keep an unarchived copy beside the dictionary. A direct write to a
 * colour's key does not refresh that copy, so colours must be changed through their setters.
 */
#include "Ostrel/core/ZViewBasicProperty.h"

#include "Ostrel/core/ZArchivedColor.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/extensions/ZFontExtensions.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QGuiApplication>
#include <QPalette>
#include <QHash>
#include <mutex>

namespace {
namespace viewkeys {
// These strings are the keys of the stored form. Changing one orphans the values already saved
// under it, and the setting then reads as its default.
const QString fontName = QStringLiteral("FontName");
const QString fontSize = QStringLiteral("FontSize");
const QString fixedFontName = QStringLiteral("FixedPitchFontName");
const QString fixedFontSize = QStringLiteral("FixedPitchFontSize");
const QString foregroundColor = QStringLiteral("ForegroundColor");
const QString backgroundColor = QStringLiteral("BackgroundColor");
const QString antialias = QStringLiteral("UseAntialiasText");
const QString boldForUnread = QStringLiteral("UseBoldFontForUnread");
const QString colorForUnread = QStringLiteral("UseColorFontForUnread");
const QString unreadColor = QStringLiteral("ForegroundColorForUnread");
const QString alternatingRows = QStringLiteral("UseAlternatingRowBackgroundColors");
const QString drawGrid = QStringLiteral("DrawGrid");
const QString gridColor = QStringLiteral("GridColor");
const QString colorForRemote = QStringLiteral("UseColorFontForRemote");
const QString remoteColor = QStringLiteral("ForegroundColorForRemote");
} // namespace viewkeys

QPalette desktopPalette()
{
    // The cast gives null both without an application object and with a plain QCoreApplication, as
    // in a tool without windows; a default-built palette then stands in for the desktop's.
    return qobject_cast<QGuiApplication *>(QCoreApplication::instance())
               ? QGuiApplication::palette()
               : QPalette();
}

// A font's size in points, also for a font sized in pixels.
double pointSizeOf(const QFont &font)
{
    // A font sized in pixels reports a point size of -1; QFontInfo then gives the size of the font
    // actually matched.
    return font.pointSizeF() > 0 ? font.pointSizeF() : QFontInfo(font).pointSizeF();
}

} // namespace

namespace ostrel {

QColor systemTextColor()
{
    return desktopPalette().color(QPalette::Active, QPalette::Text);
}

QColor systemTextBackgroundColor()
{
    return desktopPalette().color(QPalette::Active, QPalette::Base);
}

QColor systemGridColor()
{
    return desktopPalette().color(QPalette::Active, QPalette::Mid);
}

QColor systemDisabledTextColor()
{
    return desktopPalette().color(QPalette::Disabled, QPalette::Text);
}

} // namespace ostrel

Z_DEFINE_CLASS(ZViewBasicProperty, ZPropertyHolder, 0) {}
Z_DEFINE_CLASS(ZListViewProperty, ZViewBasicProperty, 0) {}
Z_DEFINE_CLASS(ZFolderTreeProperty, ZListViewProperty, 0) {}
Z_DEFINE_CLASS(ZMessageTableProperty, ZListViewProperty, 0) {}

ZViewBasicProperty::ZViewBasicProperty(const QVariantMap &properties) : ZPropertyHolder(properties)
{
}

void ZViewBasicProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZPropertyHolder::getDefaultProperties(defaults);
    // Fonts and colours are read when the class's defaults are built and are then frozen with
    // them. The fallbacks in font() and fixedPitchFont() are instead asked of the desktop on each
    // call.
    const QFont general = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    defaults.insert(viewkeys::fontName, general.family());
    defaults.insert(viewkeys::fontSize, pointSizeOf(general));
    defaults.insert(viewkeys::fixedFontName, fixed.family());
    defaults.insert(viewkeys::fixedFontSize, pointSizeOf(fixed));
    // Colour defaults must be archives, since codingObjectForKey unarchives a default just as it
    // does a stored value.
    defaults.insert(viewkeys::foregroundColor,
                    ZArchivedColor::archivedData(ostrel::systemTextColor()));
    defaults.insert(viewkeys::backgroundColor,
                    ZArchivedColor::archivedData(ostrel::systemTextBackgroundColor()));
    defaults.insert(viewkeys::antialias, true);
}

QString ZViewBasicProperty::fontName() const
{
    return stringForKey(viewkeys::fontName);
}

void ZViewBasicProperty::setFontName(const QString &name)
{
    setObject(name, viewkeys::fontName);
}

double ZViewBasicProperty::fontSize() const
{
    return doubleForKey(viewkeys::fontSize);
}

void ZViewBasicProperty::setFontSize(double size)
{
    setDouble(size, viewkeys::fontSize);
}

QString ZViewBasicProperty::fixedPitchFontName() const
{
    return stringForKey(viewkeys::fixedFontName);
}

void ZViewBasicProperty::setFixedPitchFontName(const QString &name)
{
    setObject(name, viewkeys::fixedFontName);
}

double ZViewBasicProperty::fixedPitchFontSize() const
{
    return doubleForKey(viewkeys::fixedFontSize);
}

void ZViewBasicProperty::setFixedPitchFontSize(double size)
{
    setDouble(size, viewkeys::fixedFontSize);
}

// No fallback is passed, because getDefaultProperties supplies an archived default for this key
// and for the background; the result is invalid only when neither the stored value nor the default
// unarchives.
QColor ZViewBasicProperty::foregroundColor()
{
    return cachedColor(_foregroundColor, viewkeys::foregroundColor);
}

void ZViewBasicProperty::setForegroundColor(const QColor &color)
{
    storeCachedColor(_foregroundColor, viewkeys::foregroundColor, color);
}

QColor ZViewBasicProperty::backgroundColor()
{
    return cachedColor(_backgroundColor, viewkeys::backgroundColor);
}

void ZViewBasicProperty::setBackgroundColor(const QColor &color)
{
    storeCachedColor(_backgroundColor, viewkeys::backgroundColor, color);
}

bool ZViewBasicProperty::usesAntialiasText() const
{
    return boolForKey(viewkeys::antialias);
}

void ZViewBasicProperty::setUsesAntialiasText(bool uses)
{
    setBool(uses, viewkeys::antialias);
}

QFont ZViewBasicProperty::font() const
{
    return fontForKeys(viewkeys::fontName, viewkeys::fontSize,
                       QFontDatabase::systemFont(QFontDatabase::GeneralFont));
}

void ZViewBasicProperty::setFont(const QFont &font)
{
    storeFont(font, viewkeys::fontName, viewkeys::fontSize);
}

QFont ZViewBasicProperty::fixedPitchFont() const
{
    return fontForKeys(viewkeys::fixedFontName, viewkeys::fixedFontSize,
                       QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

void ZViewBasicProperty::setFixedPitchFont(const QFont &font)
{
    // Only this setter makes the test: setFixedPitchFontName stores whatever name it is given.
    if (zak::isFixedPitch(font))
        storeFont(font, viewkeys::fixedFontName, viewkeys::fixedFontSize);
}

QColor ZViewBasicProperty::cachedColor(std::optional<QColor> &cache, const QString &key,
                                       const QColor &fallback)
{
    // A filled cache answers without taking the holder's lock or unarchiving anything.
    if (cache) return *cache;
    QColor color = codingObjectForKey(key).value<QColor>();
    // Reached with an invalid colour when the key has neither a usable stored value nor a default.
    // The grid colour, for example, has no class default, so a fresh holder arrives here and takes
    // the fallback.
    if (!color.isValid()) color = fallback;
    // An invalid result is not cached, so the next call looks the key up again.
    if (color.isValid()) cache = color;
    return color;
}

void ZViewBasicProperty::storeCachedColor(std::optional<QColor> &cache, const QString &key,
                                          const QColor &color)
{
    // The change notice is queued rather than delivered inside this call, so observers on this
    // thread run after the cache below is up to date.
    setCodingObject(QVariant::fromValue(color), key);
    // For an invalid colour the stored value is gone, so the cache must be emptied too; otherwise
    // the getter would go on answering the old colour instead of the default or fallback.
    if (color.isValid())
        cache = color;
    else
        cache.reset();
}

namespace {

// Whether the font database knows the family. Asking costs a font
// configuration lookup each time, and every new view asks: the answers are
// remembered until the application's fonts change.
bool hasFontFamily(const QString &family)
{
    static std::mutex lock;
    static QHash<QString, bool> answers;
    static std::once_flag watching;
    // Without an application object there is nothing to connect to. The once flag stays unused
    // then, so a later call can still set up the watch.
    if (qApp)
        std::call_once(watching, [] {
            QObject::connect(qApp, &QGuiApplication::fontDatabaseChanged, [] {
                const std::lock_guard<std::mutex> guard(lock);
                answers.clear();
            });
        });
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (const auto known = answers.constFind(family); known != answers.cend()) return *known;
    }
    // Looked up with the mutex released, so a slow lookup does not hold up callers whose answer is
    // already known. Two callers may both ask for one family; the second insert merely replaces
    // the first.
    const bool has = QFontDatabase::hasFamily(family);
    const std::lock_guard<std::mutex> guard(lock);
    answers.insert(family, has);
    return has;
}

} // namespace

QFont ZViewBasicProperty::fontForKeys(const QString &nameKey, const QString &sizeKey,
                                      const QFont &fallback) const
{
    const QString family = stringForKey(nameKey);
    // Checked before the font is built, because QFont accepts an unknown family and silently
    // substitutes another one. The fallback is returned whole, so the stored size is not applied
    // to it.
    if (family.isEmpty() || !hasFontFamily(family)) return fallback;
    QFont font(family);
    const double size = doubleForKey(sizeKey);
    // QFont rejects a point size of zero or less. With a stored size of 0 and a fallback of 10
    // points, the named family is used at 10 points.
    font.setPointSizeF(size > 0 ? size : pointSizeOf(fallback));
    return font;
}

void ZViewBasicProperty::storeFont(const QFont &font, const QString &nameKey,
                                   const QString &sizeKey)
{
    // Only family and size are kept: a bold italic font of 12 points comes back from fontForKeys
    // as the family's regular face at 12 points. Both writes normally reach observers as one
    // coalesced notice.
    setObject(font.family(), nameKey);
    setDouble(pointSizeOf(font), sizeKey);
}

ZListViewProperty::ZListViewProperty(const QVariantMap &properties) : ZViewBasicProperty(properties)
{
}

void ZListViewProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZViewBasicProperty::getDefaultProperties(defaults);
    defaults.insert(viewkeys::boldForUnread, true);
    defaults.insert(viewkeys::colorForUnread, false);
    defaults.insert(viewkeys::alternatingRows, false);
}

bool ZListViewProperty::usesBoldFontForUnread() const
{
    return boolForKey(viewkeys::boldForUnread);
}

void ZListViewProperty::setUsesBoldFontForUnread(bool uses)
{
    setBool(uses, viewkeys::boldForUnread);
}

bool ZListViewProperty::usesColorFontForUnread() const
{
    return boolForKey(viewkeys::colorForUnread);
}

void ZListViewProperty::setUsesColorFontForUnread(bool uses)
{
    setBool(uses, viewkeys::colorForUnread);
}

// The fallback matters for the message list, whose class sets no default for this key; the folder
// tree has an archived one, which is found first.
QColor ZListViewProperty::foregroundColorForUnread()
{
    return cachedColor(_foregroundColorForUnread, viewkeys::unreadColor, ostrel::systemTextColor());
}

void ZListViewProperty::setForegroundColorForUnread(const QColor &color)
{
    storeCachedColor(_foregroundColorForUnread, viewkeys::unreadColor, color);
}

bool ZListViewProperty::usesAlternatingRowBackgroundColors() const
{
    return boolForKey(viewkeys::alternatingRows);
}

void ZListViewProperty::setUsesAlternatingRowBackgroundColors(bool uses)
{
    setBool(uses, viewkeys::alternatingRows);
}

ZFolderTreeProperty::ZFolderTreeProperty(const QVariantMap &properties)
    : ZListViewProperty(properties)
{
}

void ZFolderTreeProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZListViewProperty::getDefaultProperties(defaults);
    // Puts the unread colour among the frozen defaults, so defaultProperties() contains it for the
    // folder tree but not for the message list.
    defaults.insert(viewkeys::unreadColor, ZArchivedColor::archivedData(ostrel::systemTextColor()));
}

ZMessageTableProperty::ZMessageTableProperty(const QVariantMap &properties)
    : ZListViewProperty(properties)
{
}

void ZMessageTableProperty::getDefaultProperties(QVariantMap &defaults) const
{
    ZListViewProperty::getDefaultProperties(defaults);
    // The grid and remote colours get no entry here; their getters pass a desktop colour as
    // fallback instead, which is read from the palette rather than from the frozen defaults.
    defaults.insert(viewkeys::drawGrid, false);
    defaults.insert(viewkeys::colorForRemote, true);
}

bool ZMessageTableProperty::drawsGrid() const
{
    return boolForKey(viewkeys::drawGrid);
}

void ZMessageTableProperty::setDrawsGrid(bool draws)
{
    setBool(draws, viewkeys::drawGrid);
}

QColor ZMessageTableProperty::gridColor()
{
    return cachedColor(_gridColor, viewkeys::gridColor, ostrel::systemGridColor());
}

void ZMessageTableProperty::setGridColor(const QColor &color)
{
    storeCachedColor(_gridColor, viewkeys::gridColor, color);
}

bool ZMessageTableProperty::usesColorFontForRemote() const
{
    return boolForKey(viewkeys::colorForRemote);
}

void ZMessageTableProperty::setUsesColorFontForRemote(bool uses)
{
    setBool(uses, viewkeys::colorForRemote);
}

QColor ZMessageTableProperty::foregroundColorForRemote()
{
    // The fallback is the disabled text colour, so with the default settings remote messages look
    // dimmed. It is never written to the dictionary: only the setter stores a colour.
    return cachedColor(_foregroundColorForRemote, viewkeys::remoteColor,
                       ostrel::systemDisabledTextColor());
}

void ZMessageTableProperty::setForegroundColorForRemote(const QColor &color)
{
    storeCachedColor(_foregroundColorForRemote, viewkeys::remoteColor, color);
}
