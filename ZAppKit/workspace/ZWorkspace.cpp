/*
 * Finds the desktop entry that opens a file type, a URL or a scheme by turning each question into
 * a MIME type and asking GIO for that type's default application. ZInternetConfig supplies the
 * MIME type for extensions and HFS codes, QMimeDatabase for files, and schemes become a type under
 * x-scheme-handler/. The application look-ups end in answer(), which writes the out argument on
 * failure too, while the kind-string methods write it only on success. The bus and listener kept
 * here are shared by the power and sleep parts, which subscribe through them.
 */
#include "ZAppKit/workspace/ZWorkspace.h"

#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/workspace/ZWorkspaceBusListener.h"
#include "ZBasic/support/ZInternetConfig.h"

#include <QDBusConnection>
#include <QDesktopServices>
#include <QMimeDatabase>
#include <QUrl>
#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

Z_DEFINE_CLASS(ZWorkspace, ZObject, 0) {}

const QString NSWorkspaceWillSleepNotification = QStringLiteral("NSWorkspaceWillSleepNotification");
const QString NSWorkspaceDidWakeNotification = QStringLiteral("NSWorkspaceDidWakeNotification");
const QString NSWorkspacePowerSourceInformationDidChangeNotification =
    QStringLiteral("NSWorkspacePowerSourceInformationDidChangeNotification");

namespace {

// Launch Services' code for "no application", kept for the log lines.
constexpr int noApplicationError = -10814;

// Owns one GObject reference.
template <typename T> struct GRef {
    T *p = nullptr;
    // Takes over a reference the caller already owns and adds none. Pass only results that come
    // with their own reference, as from the GIO calls below; a borrowed pointer would be released
    // once too often.
    explicit GRef(T *object) : p(object) {}
    ~GRef()
    {
        if (p)
            g_object_unref(p);
    }
    // A copy would release the same reference a second time.
    GRef(const GRef &) = delete;
    GRef &operator=(const GRef &) = delete;
};

// Frees the GError a GIO call may store. The pointer has to start null, as GIO's error convention
// demands, and it stays null when the call succeeds or is not reached.
struct GErrorRef {
    GError *error = nullptr;
    ~GErrorRef()
    {
        if (error)
            g_error_free(error);
    }
};

// Borrows info; the caller keeps its reference. The null URL comes back for no application, for a
// GAppInfo that is no desktop entry, and for an entry without a file name.
ZURL applicationURL(GAppInfo *info)
{
    if (!info || !G_IS_DESKTOP_APP_INFO(info))
        return ZURL();
    const char *file = g_desktop_app_info_get_filename(G_DESKTOP_APP_INFO(info));
    return file ? ZURL::fileURLWithPath(QString::fromLocal8Bit(file)) : ZURL();
}

ZURL defaultApplicationForType(const QString &contentType)
{
    if (contentType.isEmpty())
        return ZURL();
    // FALSE also admits applications that take only file paths, not URIs.
    GRef<GAppInfo> info(g_app_info_get_default_for_type(contentType.toUtf8().constData(), FALSE));
    return applicationURL(info.p);
}

// Accepts an ASCII letter followed by ASCII letters, digits, '+', '-' or '.': "svn+ssh" passes,
// "3d" and "a/b" do not. The test against 0x80 is needed because QChar counts letters such as 'é'
// too. As a slash is refused, the name stays one part of the MIME type it is appended to.
bool isSchemeName(const QString &scheme)
{
    if (scheme.isEmpty() || !(scheme.at(0).unicode() < 0x80 && scheme.at(0).isLetter()))
        return false;
    for (QChar c : scheme) {
        const char16_t u = c.unicode();
        if (!(u < 0x80 && (c.isLetterOrNumber() || u == '+' || u == '-' || u == '.')))
            return false;
    }
    return true;
}

// Answers a look-up: the result (or null) in the out argument.
bool answer(ZURL *out, const ZURL &found)
{
    // Callers may pass null to ask only whether an application exists.
    if (out)
        *out = found;
    return !found.isNull();
}

} // namespace

ZWorkspace::ZWorkspace() : m_powerSupplyRoot(QStringLiteral("/sys/class/power_supply")) {}

// Defined here, where ZWorkspaceBusListener and QDBusConnection are complete types; the unique_ptr
// members could not delete them from the header, which only declares them.
ZWorkspace::~ZWorkspace() = default;

std::shared_ptr<ZWorkspace> ZWorkspace::sharedWorkspace()
{
    static const std::shared_ptr<ZWorkspace> workspace = std::make_shared<ZWorkspace>();
    return workspace;
}

bool ZWorkspace::getApplicationURLForFileType(ZURL *application, const QString &fileType)
{
    ZMapEntry entry;
    if (!ZInternetConfig().getMapEntry(&entry, fileType))
        return answer(application, ZURL());
    // For "pdf" the entry's type would be application/pdf, and its default application is the
    // answer. An entry without a MIME type ends as "not found" in defaultApplicationForType().
    return answer(application, defaultApplicationForType(entry.MIMEType));
}

bool ZWorkspace::getApplicationURLForHFSTypeCode(ZURL *application, quint32 typeCode,
                                                 quint32 creatorCode, const QString &extension)
{
    ZMapEntry entry;
    if (!ZInternetConfig().getMapEntry(&entry, typeCode, creatorCode, extension))
        return answer(application, ZURL());
    return answer(application, defaultApplicationForType(entry.MIMEType));
}

bool ZWorkspace::getApplicationURLForURL(ZURL *application, const ZURL &url)
{
    if (url.isNull())
        return answer(application, ZURL());
    if (url.isFileURL()) {
        static const QMimeDatabase database;
        const QMimeType type = database.mimeTypeForFile(url.toLocalFile());
        // The default type, application/octet-stream, means that the file was not recognised, so
        // it counts as no application instead of naming whatever is registered for raw bytes.
        return answer(application, type.isDefault() ? ZURL() : defaultApplicationForType(type.name()));
    }
    return getApplicationURLForScheme(application, url.scheme());
}

bool ZWorkspace::getApplicationURLForScheme(ZURL *application, const QString &scheme)
{
    if (!isSchemeName(scheme))
        return answer(application, ZURL());
    // Schemes ignore case, so "HTTP" is looked up as x-scheme-handler/http.
    // setApplicationURLForScheme() lowers the name in the same way, so that what it stores is
    // found here.
    return answer(application,
                  defaultApplicationForType(QLatin1String("x-scheme-handler/") + scheme.toLower()));
}

bool ZWorkspace::setApplicationURLForScheme(const ZURL &application, const QString &scheme)
{
    if (application.isNull() || !application.isFileURL() || !isSchemeName(scheme))
        return false;
    GRef<GDesktopAppInfo> info(
        g_desktop_app_info_new_from_filename(application.toLocalFile().toLocal8Bit().constData()));
    GErrorRef error;
    // The null test has to come first: an entry that cannot be loaded must not reach the GIO call.
    // In that case no GError exists either, and the log shows noApplicationError instead of GIO's
    // own code.
    if (!info.p ||
        !g_app_info_set_as_default_for_type(
            G_APP_INFO(info.p), (QLatin1String("x-scheme-handler/") + scheme.toLower()).toUtf8().constData(),
            &error.error)) {
        ZLog("%@: LSSetDefaultHandlerForURLScheme() returned error %d for scheme '%@'",
             QStringLiteral("-[NSWorkspace(ZAppKit) setApplicationURL:forScheme:]"),
             error.error ? error.error->code : noApplicationError, scheme);
        return false;
    }
    return true;
}

bool ZWorkspace::getKindStringForFileType(QString *kind, const QString &fileType)
{
    ZMapEntry entry;
    if (!ZInternetConfig().getMapEntry(&entry, fileType) || entry.entryName.isEmpty())
        return false;
    if (kind)
        *kind = entry.entryName;
    return true;
}

bool ZWorkspace::getKindStringForHFSTypeCode(QString *kind, quint32 typeCode, quint32 creatorCode,
                                             const QString &extension)
{
    ZMapEntry entry;
    if (!ZInternetConfig().getMapEntry(&entry, typeCode, creatorCode, extension) ||
        entry.entryName.isEmpty())
        return false;
    if (kind)
        *kind = entry.entryName;
    return true;
}

bool ZWorkspace::openURLs(const QList<ZURL> &urls, const QString &bundleIdentifier, ZURL *launched)
{
    QStringList descriptions;
    for (const ZURL &url : urls)
        descriptions << url.absoluteString();
    const QString where =
        QStringLiteral("-[NSWorkspace(ZAppKit) openURLs:withAppBundleIdentifier:options:"
                       "additionalEventParamDescriptor:launchedURL:]");
    if (bundleIdentifier.isEmpty()) {
        bool opened = !urls.isEmpty();
        // openUrl() stands left of && so that each URL is tried even after a failure: if the first
        // of three fails, the other two are still opened and the result is false. An empty list
        // counts as a failure.
        for (const ZURL &url : urls)
            opened = QDesktopServices::openUrl(QUrl(url.absoluteString())) && opened;
        if (!opened)
            ZLog("%@: LSOpenFromURLSpec() returned error %d for URLs %@", where,
                 noApplicationError, descriptions.join(QStringLiteral(", ")));
        // Names the default application of the first URL only, found by a separate look-up; URLs
        // of other kinds may have gone to other applications.
        if (launched)
            *launched = urls.isEmpty() ? ZURL() : [&] {
                ZURL app;
                getApplicationURLForURL(&app, urls.first());
                return app;
            }();
        return opened;
    }
    // Both forms of the id are accepted: "org.example.Viewer" gains the suffix,
    // "org.example.Viewer.desktop" stays as it is.
    QString id = bundleIdentifier;
    if (!id.endsWith(QLatin1String(".desktop")))
        id += QLatin1String(".desktop");
    GRef<GDesktopAppInfo> info(g_desktop_app_info_new(id.toUtf8().constData()));
    if (!info.p) {
        ZLog("%@: LSFindApplicationForInfo() returned error %d", where, noApplicationError);
        return false;
    }
    // Owns the bytes that the list nodes merely point to, so it must live until the launch call
    // returns. g_list_free() then frees the nodes alone.
    std::vector<QByteArray> uris;
    GList *list = nullptr;
    for (const ZURL &url : urls)
        uris.push_back(url.absoluteString().toUtf8());
    // Prepending backwards keeps the order without walking the list for each node: for a, b, c the
    // list grows as c, then b c, then a b c.
    for (auto it = uris.rbegin(); it != uris.rend(); ++it)
        list = g_list_prepend(list, it->data());
    GErrorRef error;
    const bool opened = g_app_info_launch_uris(G_APP_INFO(info.p), list, nullptr, &error.error);
    g_list_free(list);
    if (!opened) {
        ZLog("%@: LSOpenFromURLSpec() returned error %d for URLs %@", where,
             error.error ? error.error->code : noApplicationError,
             descriptions.join(QStringLiteral(", ")));
        return false;
    }
    if (launched)
        *launched = applicationURL(G_APP_INFO(info.p));
    return true;
}

// Copies the handle, which refers to the same connection. Signals already subscribed stay on the
// bus they were subscribed on.
void ZWorkspace::setSystemBus(const QDBusConnection &bus)
{
    m_bus = std::make_unique<QDBusConnection>(bus);
}

QDBusConnection ZWorkspace::systemBus() const
{
    return m_bus ? *m_bus : QDBusConnection::systemBus();
}

// Created on first use and shared by the power and sleep subscriptions. It holds a reference to
// this workspace, which owns it.
ZWorkspaceBusListener &ZWorkspace::listener()
{
    if (!m_listener)
        m_listener = std::make_unique<ZWorkspaceBusListener>(*this);
    return *m_listener;
}
