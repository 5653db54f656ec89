/*
 * Decides whether this process can use the web-view plug-in, finds its entry function, and turns
 * the viewer's font and charset settings into page preferences. All access to the plug-in goes
 * through loadEntry, whose single attempt fixes the answer for the life of the process. ZWebKit
 * adds the main-thread check and calls the entry; the version, cache and viewer preference
 * functions build on it.
 */
#include "Ostrel/viewer/html/ZOWebSupport.h"

#include "Ostrel/core/ZMessageViewerProperty.h"
#include "Ostrel/core/ZViewProperty.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "ZAppKit/web/ZWebKitSupport.h"
#include "ZBasic/support/ZBundleExtensions.h"
#include "ZMessage/codecs/ZMimeCharsetManager.h"

#include <QApplication>
#include <QFontInfo>
#include <QThread>
#include <algorithm>
#include <mutex>
#include <unistd.h>

namespace ostrel {

namespace {

const QString bundleName = QStringLiteral("ZWebKit");
using Entry = ZWebKitSupport *(*)();

// Guards the folder only. s_entry needs no lock, because it is read after call_once has returned,
// and that makes the write visible to each caller.
std::mutex s_folderMutex;
QString s_plugInsFolder; // guarded by s_folderMutex

std::once_flag s_loadAttempt;
Entry s_entry = nullptr; // written once, inside s_loadAttempt

// The engine's sandbox cannot run as root, and the engine will not start
// without it unless told to; the program does not tell it.
bool sandboxAllowsEngine()
{
    // Only the exact value "1" lifts the refusal for root: with "true" or an empty value the
    // answer is still no.
    return geteuid() != 0 || qgetenv("QTWEBENGINE_DISABLE_SANDBOX") == "1";
}

Entry loadEntry()
{
    // A failed attempt returns normally, which still uses up the flag. The entry then stays null,
    // with no second try and no second log line.
    std::call_once(s_loadAttempt, [] {
        // The cast gives null for a missing application object as well as for one without widgets.
        // A first call made before the QApplication exists therefore settles on text for good.
        if (!qobject_cast<QApplication *>(QCoreApplication::instance())) {
            ZLog("HTML is shown as text: the web engine needs a widget application");
            return;
        }
        if (!sandboxAllowsEngine()) {
            ZLog("HTML is shown as text: the web engine does not run as root with its sandbox");
            return;
        }
        QString folder;
        {
            // The folder is copied so that the lock is not held while the plug-in loads.
            std::lock_guard lock(s_folderMutex);
            folder = s_plugInsFolder;
        }
        if (folder.isEmpty())
            folder = ZBundle::mainBundle()->builtInPlugInsPath();
        const auto bundle = zb::pluginBundleNamed(bundleName, folder);
        if (!bundle) {
            ZLog("HTML is shown as text: the web-view plug-in %@ is not in %@", bundleName, folder);
            return;
        }
        // A program that does not load is logged by the bundle loader.
        s_entry = reinterpret_cast<Entry>(
            zb::ZB_functionPointerForName(*bundle, QLatin1String(ZWebKitSupport::entryName)));
        if (!s_entry)
            ZLog("HTML is shown as text: the web-view plug-in in %@ did not load", folder);
    });
    return s_entry;
}

// The engine's sizes are CSS pixels, 1/96 inch here; the settings' are
// points, 1/72 inch (on the system the settings come from the two were one).
int cssPixels(const QFont &font)
{
    // The fraction is cut off, not rounded: 12 points give 16, and 10 points give 13 (from 13.33).
    return int(font.pointSizeF() * 96.0 / 72.0);
}

// The family the engine knows a font by.
QString webFamily(const QFont &font)
{
    // family() is the name that was asked for, QFontInfo the font really matched. A font asked for
    // as Osaka but matched to Osaka-Mono is passed on under the second name.
    const QString family = font.family();
    if (family.compare(QLatin1String("Osaka"), Qt::CaseInsensitive) == 0 &&
        QFontInfo(font).family().compare(QLatin1String("Osaka-Mono"), Qt::CaseInsensitive) == 0)
        return QStringLiteral("Osaka-Mono");
    return family;
}

} // namespace

bool ZLoadWebKitPlugin()
{
    return loadEntry() != nullptr;
}

bool ZShouldUseWebKit()
{
    return ZLoadWebKitPlugin();
}

ZWebKitSupport *ZWebKit()
{
    const Entry entry = loadEntry();
    // The entry is tested first: without an application object loading yields null, so instance()
    // is not reached then. Off the main thread the result is null even when ZShouldUseWebKit says
    // true.
    if (!entry || QThread::currentThread() != QCoreApplication::instance()->thread())
        return nullptr;
    return entry();
}

int ZWebKitVersion()
{
    ZWebKitSupport *support = ZWebKit();
    return support ? support->engineVersion() : -1;
}

ZWebPreferences ZPrinterWebPreferences(const ZWebPreferences &viewer, const QFont &printerFont)
{
    ZWebPreferences preferences = viewer;
    preferences.standardFontFamily = webFamily(printerFont);
    // A font sized in pixels reports a point size of -1, so the floor of 1 keeps the page size
    // positive.
    const int size = std::max(1, cssPixels(printerFont));
    // Scales by the ratio of print size to viewer size: viewer 16, fixed 13 and print 12 give 13 *
    // 12 / 16 = 9.75, cut to 9. The test keeps out a division by zero; when it fails, the viewer's
    // fixed size stays.
    if (viewer.defaultFontSize > 0 && viewer.defaultFixedFontSize > 0)
        preferences.defaultFixedFontSize =
            std::max(1, int(double(viewer.defaultFixedFontSize) * size / viewer.defaultFontSize));
    preferences.defaultFontSize = size;
    return preferences;
}

ZWebPreferences ZViewerWebPreferences()
{
    ZWebPreferences preferences;
    if (!ZWebKit())
        return preferences;
    const auto viewer = ZViewProperty::sharedProperty()->messageViewerProperty();
    const QFont font = viewer->font();
    preferences.standardFontFamily = webFamily(font);
    preferences.defaultFontSize = cssPixels(font);
    const QFont fixed = viewer->fixedPitchFont();
    preferences.fixedFontFamily = webFamily(fixed);
    preferences.defaultFixedFontSize = cssPixels(fixed);
    QString charset = ZMimeCharsetManager::sharedMimeCharsetManager().defaultMimeCharsetNameForDecoding();
    // Auto-detection is a way of guessing, not a charset, so the engine is given a concrete one.
    if (charset.compare(QLatin1String("auto-detect-jp"), Qt::CaseInsensitive) == 0)
        charset = QStringLiteral("Shift_JIS");
    preferences.defaultTextEncoding = charset;
    const QUrl styleSheet = viewer->userStyleSheetLocation();
    if (styleSheet.isLocalFile())
        preferences.userStyleSheetPath = styleSheet.toLocalFile();
    return preferences;
}

void ZReleaseWebPreferences(const ZWebPreferences &)
{
}

void ZEmptyWebKitCache()
{
    if (ZWebKitSupport *support = ZWebKit())
        support->emptyCache();
}

void ZEmptyURLCache()
{
}

void setWebKitPlugInsFolder(const QString &folder)
{
    // Has an effect only until loadEntry has made its attempt; later changes are stored but not
    // read again.
    std::lock_guard lock(s_folderMutex);
    s_plugInsFolder = folder;
}

} // namespace ostrel
