#pragma once
// The pure part of the update check: reading the version list, comparing
// versions and wording the alerts. Nothing here reaches the network or
// shows a window (ZSoftwareUpdater does). Stateless; any thread.
//
// A version text becomes a main list and a suffix list of integers: runs of
// digits separated by "." go to the main list; the number after any other
// separator ("b", "a", "beta") is the suffix, and reading stops there. So
// "2.1.3" is main 2, 1, 3 and "2.0b4" main 2, 0 with suffix 4. Numbers
// beyond the 64-bit range read as its largest value.

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <optional>

struct ZParsedVersion {
    QList<qint64> main;
    QList<qint64> suffix;
    friend bool operator==(const ZParsedVersion &, const ZParsedVersion &) = default;
};

enum class ZVersionOrder { Older, Same, Newer };

// An alert the updater shows: buttons in order, the first the default.
struct ZSoftwareUpdateAlert {
    QString title;
    QString text;
    QStringList buttons;
    QString downloadURL; // for the button "Download"
    QString pageURL;     // for the button "More Info"
};

class ZSoftwareUpdateCheck {
public:
    // A version list larger than this is refused.
    static constexpr qint64 maxVersionListBytes = 1024 * 1024;

    static ZParsedVersion parseVersion(const QString &text);
    // How the entry's version stands to the running one: the short versions
    // first, the build versions when those are the same, each with both
    // tracks. A pre-release ("beta" track) is never newer than a release.
    static ZVersionOrder compareVersions(const QVariantMap &running, const QVariantMap &entry);

    // The entries under the bundle identifier of the list in the bytes (any
    // property-list form, UTF-8 text); raises NSGenericException "Could not
    // get the version information from %@." with the host when there is no
    // such array. Entries that are not dictionaries are dropped.
    static QVariantList versionEntries(const QByteArray &data, const QString &bundleIdentifier,
                                       const QString &host);
    // The first entry newer than the running version; nothing when none is.
    static std::optional<QVariantMap> newerEntry(const QVariantList &entries,
                                                 const QVariantMap &running);

    // The offer of a newer entry. The download address is the entry's
    // "DownloadURL" when it is https and names a .dmg, .bin, .tgz, .zip or
    // .sit* file; the page address the "LocalizedDownloadPageURLs" value of
    // the localization, else "DownloadPageURL", when it is https. Other
    // addresses are dropped and logged: they would be opened for the user.
    static ZSoftwareUpdateAlert newVersionAlert(const QVariantMap &entry,
                                                const QString &localization);
    static ZSoftwareUpdateAlert upToDateAlert(const QVariantMap &running);
    static ZSoftwareUpdateAlert failureAlert(const QString &reason);
};
