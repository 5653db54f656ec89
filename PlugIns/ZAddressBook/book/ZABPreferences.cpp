/*
 * Reads the address book's settings from the user defaults and replaces missing or unusable values
 * with usable ones. Name ordering and display-name policy can be held steady by a
 * SearchSettingsScope, using a per-thread depth counter and two per-thread caches. Outside a
 * scope, and for the other settings, each call reads the defaults anew.
 */
#include "PlugIns/ZAddressBook/book/ZABPreferences.h"

#include "Platform/core/ZUserDefaults.h"
#include "PlugIns/ZAddressBook/book/ABPerson.h"
#include "ZBasic/support/ZUserDefaultsExtensions.h"

#include <QDir>
#include <optional>

namespace zab {

const QString contactsFolderKey = QStringLiteral("ZABContactsFolder");
const QString meCardKey = QStringLiteral("ZABMeCard");
const QString nameOrderingKey = QStringLiteral("ABNameOrdering");
const QString nameSortingKey = QStringLiteral("ABNameSorting");

QString contactsFolder()
{
    QString folder = ZUserDefaults::standardUserDefaults().stringForKey(contactsFolderKey);
    // Only the "~" is replaced and the slash stays: "~/Cards" becomes the home path plus "/Cards".
    // A form such as "~ann/Cards" is left alone and then refused as relative.
    if (folder.startsWith(QLatin1String("~/")))
        folder = QDir::homePath() + folder.mid(1);
    if (folder.isEmpty() || QDir::isRelativePath(folder))
        return QString();
    return QDir::cleanPath(folder);
}

QString meUniqueId()
{
    return ZUserDefaults::standardUserDefaults().stringForKey(meCardKey);
}

namespace {
thread_local int settingsScopes = 0;
thread_local qint64 scopedNameOrdering = 0; // 0 until read in the scope
// Optional because 0 is a valid policy and cannot stand for "not read yet", as it does for the
// ordering.
thread_local std::optional<qint64> scopedDisplayNamePolicy;
qint64 readNameOrdering();
} // namespace

SearchSettingsScope::SearchSettingsScope()
{
    ++settingsScopes;
}

SearchSettingsScope::~SearchSettingsScope()
{
    // Scopes nest: only the end of the outermost one clears the caches. The counter belongs to the
    // thread, so a scope must end on the thread where it began.
    if (--settingsScopes == 0) {
        scopedNameOrdering = 0;
        scopedDisplayNamePolicy.reset();
    }
}

qint64 defaultNameOrdering()
{
    if (settingsScopes == 0)
        return readNameOrdering();
    if (scopedNameOrdering == 0)
        scopedNameOrdering = readNameOrdering();
    return scopedNameOrdering;
}

namespace {
qint64 readNameOrdering()
{
    const ZUserDefaults &defaults = ZUserDefaults::standardUserDefaults();
    const qint64 ordering = zb::integerForKey(defaults, nameOrderingKey, 0);
    if (ordering == ABPerson::lastNameFirst || ordering == ABPerson::firstNameFirst)
        return ordering;
    const QString language = defaults.stringArrayForKey(ZUserDefaults::languagesKey).value(0);
    for (const char *familyFirst : {"ja", "zh", "ko", "hu"}) {
        const QLatin1String code(familyFirst);
        // The separator is part of the test so that "ko-KR" and "ko_KR" count as "ko" but "kok"
        // does not. With no preferred language the text is empty and first name first results.
        if (language == code || language.startsWith(code + QLatin1Char('-'))
            || language.startsWith(code + QLatin1Char('_')))
            return ABPerson::lastNameFirst;
    }
    return ABPerson::firstNameFirst;
}
} // namespace

qint64 defaultNameSorting()
{
    return zb::integerForKey(ZUserDefaults::standardUserDefaults(), nameSortingKey, 1);
}

qint64 displayNamePolicy()
{
    const auto read = [] {
        return zb::integerForKey(ZUserDefaults::standardUserDefaults(), kZABPersonDisplayNamePolicy, 0);
    };
    if (settingsScopes == 0)
        return read();
    if (!scopedDisplayNamePolicy)
        scopedDisplayNamePolicy = read();
    return *scopedDisplayNamePolicy;
}

} // namespace zab
