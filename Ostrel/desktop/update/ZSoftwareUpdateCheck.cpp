/*
 * Finds an entry newer than the running program in a version list and words the alerts for the
 * possible outcomes. The bytes of the list become entries for one bundle identifier, the entries
 * are compared in order with the running program's dictionary, and a newer one is turned into
 * texts, addresses and buttons. Running program and entries are read with the same keys, so one
 * comparison serves both. Nothing is kept between calls.
 */
#include "Ostrel/desktop/update/ZSoftwareUpdateCheck.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/plist/ZPropertyList.h"

#include <QFileInfo>
#include <QUrl>
#include <limits>

namespace {
namespace versionkeys {
const QString shortVersion = QStringLiteral("CFBundleShortVersionString");
const QString build = QStringLiteral("CFBundleVersion");
const QString track = QStringLiteral("Track");
const QString executable = QStringLiteral("CFBundleExecutable");
const QString downloadURL = QStringLiteral("DownloadURL");
const QString pageURL = QStringLiteral("DownloadPageURL");
const QString localizedPageURLs = QStringLiteral("LocalizedDownloadPageURLs");
} // namespace versionkeys

QString updateText(const char *english)
{
    return ZLocalizedString("SoftwareUpdate", english);
}

// A missing track reads as an empty text and so counts as not beta.
bool isBeta(const QVariantMap &info)
{
    return info.value(versionkeys::track).toString().compare(QLatin1String("beta"),
                                                             Qt::CaseInsensitive) == 0;
}

// Element by element, then the shorter list is older.
ZVersionOrder compareLists(const QList<qint64> &running, const QList<qint64> &entry)
{
    // The answer describes the entry as seen from the running version. Numbers are compared, not
    // texts, so 1.10 is newer than 1.9; with 1.2 running, 1.2.1 is newer because it is longer.
    const qsizetype common = std::min(running.size(), entry.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (entry.at(i) != running.at(i))
            return entry.at(i) > running.at(i) ? ZVersionOrder::Newer : ZVersionOrder::Older;
    }
    if (entry.size() == running.size()) return ZVersionOrder::Same;
    return entry.size() > running.size() ? ZVersionOrder::Newer : ZVersionOrder::Older;
}

ZVersionOrder compareParsed(const ZParsedVersion &running, bool runningBeta,
                            const ZParsedVersion &entry, bool entryBeta)
{
    // This test comes first so that a beta is not offered to a release user, however high its
    // number.
    if (entryBeta && !runningBeta) return ZVersionOrder::Older;
    const ZVersionOrder main = compareLists(running.main, entry.main);
    if (main != ZVersionOrder::Same) return main;
    // With equal main numbers a release outranks a beta: a running beta 2.0b3 sees the release 2.0
    // as newer. Comparing the suffixes, [3] against an empty list, would call it older.
    if (runningBeta && !entryBeta) return ZVersionOrder::Newer;
    return compareLists(running.suffix, entry.suffix);
}

// Both versions of a dictionary, or two empty ones when either text is missing.
std::pair<ZParsedVersion, ZParsedVersion> versionsOf(const QVariantMap &info)
{
    const QVariant shortText = info.value(versionkeys::shortVersion);
    const QVariant buildText = info.value(versionkeys::build);
    // An entry lacking either text gets empty lists, which rank as older than a running version
    // that has numbers, so it is not offered.
    if (shortText.typeId() != QMetaType::QString || buildText.typeId() != QMetaType::QString)
        return {};
    return {ZSoftwareUpdateCheck::parseVersion(shortText.toString()),
            ZSoftwareUpdateCheck::parseVersion(buildText.toString())};
}

bool isHTTPS(const QString &address)
{
    // Strict mode refuses a malformed address instead of repairing it, and the host test refuses
    // one that names no server.
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

bool namesDownloadableFile(const QString &address)
{
    // Only the path is looked at, so a query after the file name does not matter. The suffix is
    // what follows the last dot: "app.tgz" passes, "app.tar.gz" does not. The "sit" test also
    // takes longer forms such as "sitx".
    const QString suffix = QFileInfo(QUrl(address).path()).suffix().toLower();
    return suffix == QLatin1String("dmg") || suffix == QLatin1String("bin") ||
           suffix == QLatin1String("tgz") || suffix == QLatin1String("zip") ||
           suffix.startsWith(QLatin1String("sit"));
}

// The address as it will be opened: a scheme written "httpS" is https, and
// is handed out in the form that was checked.
QString httpsOnly(const QString &address, const QString &what)
{
    // An absent address is normal and is passed on without a log line.
    if (address.isEmpty()) return address;
    if (isHTTPS(address)) return QUrl(address, QUrl::StrictMode).toString(QUrl::FullyEncoded);
    ZLog("Software update: the %@ '%@' is not an https address; ignored", what, address);
    return QString();
}

} // namespace

// Splits a version into leading dotted numbers and at most one number after other text. "2.1b3"
// gives main [2, 1] and suffix [3]: nothing stands before the 2, a dot before the 1, and the "b"
// before the 3 sends it to the suffix and ends the parsing. Text without digits gives two empty
// lists.
ZParsedVersion ZSoftwareUpdateCheck::parseVersion(const QString &text)
{
    ZParsedVersion parsed;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (true) {
        const qsizetype skipStart = i;
        while (i < n && !text.at(i).isDigit()) ++i;
        const QStringView skipped = QStringView(text).mid(skipStart, i - skipStart);
        // Only ASCII digits make numbers; other digits end the text.
        if (i >= n || text.at(i).unicode() > u'9') break;
        qint64 value = 0;
        while (i < n && text.at(i).unicode() >= u'0' && text.at(i).unicode() <= u'9') {
            const int digit = text.at(i).unicode() - u'0';
            constexpr qint64 max = std::numeric_limits<qint64>::max();
            // The test is made before multiplying, since signed overflow is undefined. A number
            // too large stays at the maximum, whatever digits follow.
            value = value > (max - digit) / 10 ? max : value * 10 + digit;
            ++i;
        }
        if (skipped.isEmpty() || skipped == u".") {
            parsed.main.append(value);
            continue;
        }
        parsed.suffix.append(value);
        break;
    }
    return parsed;
}

ZVersionOrder ZSoftwareUpdateCheck::compareVersions(const QVariantMap &running,
                                                    const QVariantMap &entry)
{
    const bool runningBeta = isBeta(running);
    const bool entryBeta = isBeta(entry);
    const auto [runningShort, runningBuild] = versionsOf(running);
    const auto [entryShort, entryBuild] = versionsOf(entry);
    // The short versions decide; the builds only break a tie. With 3.0 on both sides, build 125 is
    // newer than a running build 120.
    const ZVersionOrder order = compareParsed(runningShort, runningBeta, entryShort, entryBeta);
    if (order != ZVersionOrder::Same) return order;
    return compareParsed(runningBuild, runningBeta, entryBuild, entryBeta);
}

QVariantList ZSoftwareUpdateCheck::versionEntries(const QByteArray &data,
                                                  const QString &bundleIdentifier,
                                                  const QString &host)
{
    QVariant list;
    // Data over the size limit is not parsed; the list stays invalid and ends in the same
    // exception as data that does not read.
    if (data.size() <= maxVersionListBytes) {
        try {
            // The round trip through QString replaces invalid UTF-8 sequences, so the parser is
            // given well-formed UTF-8.
            list = ZPropertyList::fromData(QString::fromUtf8(data).toUtf8());
        } catch (const ZException &e) {
            ZLog("Software update: the version list does not read: %@", e.reason());
        }
    }
    // If the list is no dictionary, toMap() is empty and the lookup gives an invalid value, so
    // this line needs no check before it. An empty array for the bundle is no failure and simply
    // yields no entries.
    const QVariant entries = list.toMap().value(bundleIdentifier);
    if (list.typeId() != QMetaType::QVariantMap || entries.typeId() != QMetaType::QVariantList)
        throw ZException(NSGenericException,
                         zFormat(updateText("Could not get the version information from %@."),
                                 host));
    QVariantList dictionaries;
    // Elements that are not dictionaries are dropped; the order of the rest is kept, because
    // newerEntry depends on it.
    for (const QVariant &entry : entries.toList())
        if (entry.typeId() == QMetaType::QVariantMap) dictionaries.append(entry);
    return dictionaries;
}

std::optional<QVariantMap> ZSoftwareUpdateCheck::newerEntry(const QVariantList &entries,
                                                            const QVariantMap &running)
{
    // The first newer entry wins, not the highest: with 1.0 running and the entries 1.1, 1.2, the
    // answer is 1.1.
    for (const QVariant &entry : entries) {
        const QVariantMap info = entry.toMap();
        if (compareVersions(running, info) == ZVersionOrder::Newer) return info;
    }
    return std::nullopt;
}

ZSoftwareUpdateAlert ZSoftwareUpdateCheck::newVersionAlert(const QVariantMap &entry,
                                                           const QString &localization)
{
    const QString name = entry.value(versionkeys::executable).toString();
    const QString version = entry.value(versionkeys::shortVersion).toString();

    QString download = entry.value(versionkeys::downloadURL).toString();
    // An address that does not name a known kind of file is cleared without a log line; only then
    // is the scheme checked, which does log.
    if (!namesDownloadableFile(download)) download.clear();
    download = httpsOnly(download, QStringLiteral("download address"));

    QString page;
    const QVariantMap localized = entry.value(versionkeys::localizedPageURLs).toMap();
    // The page for the exact localization is preferred, and the general page stands in when it is
    // missing or empty. The https check follows the choice, so a refused localized address leaves
    // the page empty.
    if (!localized.isEmpty()) page = localized.value(localization).toString();
    if (page.isEmpty()) page = entry.value(versionkeys::pageURL).toString();
    page = httpsOnly(page, QStringLiteral("page address"));

    ZSoftwareUpdateAlert alert;
    alert.title = zFormat(updateText("A new version of %@ is now available."),
                          name);
    alert.text = zFormat(updateText("The latest version of %@ is %@."), name,
                         version);
    alert.downloadURL = download;
    alert.pageURL = page;
    // The buttons follow from the addresses that survived the checks. "More Info" is third beside
    // "Download" but first without it, so its position alone does not identify it.
    if (!download.isEmpty()) {
        alert.text += u'\n' + updateText("Would you like to download the new version?");
        alert.buttons = {updateText("Download"), updateText("Later")};
        if (!page.isEmpty()) alert.buttons.append(updateText("More Info"));
    } else if (!page.isEmpty()) {
        alert.buttons = {updateText("More Info"), updateText("Later")};
    } else {
        alert.buttons = {ZLocalizedString("Common", "OK")};
    }
    return alert;
}

ZSoftwareUpdateAlert ZSoftwareUpdateCheck::upToDateAlert(const QVariantMap &running)
{
    const QString name = running.value(versionkeys::executable).toString();
    ZSoftwareUpdateAlert alert;
    alert.title = zFormat(updateText("This copy of %@ is up-to-date."), name);
    // No newer entry means the running version itself is named as the latest.
    alert.text = zFormat(updateText("The latest version of %@ is %@."), name,
                         running.value(versionkeys::shortVersion).toString());
    alert.buttons = {ZLocalizedString("Common", "OK")};
    return alert;
}

ZSoftwareUpdateAlert ZSoftwareUpdateCheck::failureAlert(const QString &reason)
{
    // Both addresses stay unset, as nothing can be opened from this alert; the reason is placed in
    // the text as it was given.
    ZSoftwareUpdateAlert alert;
    alert.title = updateText("Could not check for updates.");
    alert.text = zFormat(updateText("Error occurred while checking: %@"), reason);
    alert.buttons = {ZLocalizedString("Common", "OK")};
    return alert;
}
