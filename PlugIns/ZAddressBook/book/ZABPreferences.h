#pragma once
// The address book's settings, read from the standard user defaults on
// every call (nothing is kept, so a changed setting counts at once):
//
//   "ZABContactsFolder"           the folder of vCard files; the program
//                                 registers <data folder>/contacts
//   "ZABMeCard"                   the UID of the user's own card
//   "ZABPersonDisplayNamePolicy"  how a card is named in mail addresses
//   "ABNameOrdering"              16 last name first, 32 first name first;
//                                 else the first preferred language decides
//                                 (family name first for ja, zh, ko, hu)
//   "ABNameSorting"               0 sorts lists by first name, else by last
//                                 name (the default, 1)
//
// Any thread.

#include <QString>

namespace zab {

extern const QString contactsFolderKey;  // "ZABContactsFolder"
extern const QString meCardKey;          // "ZABMeCard"
extern const QString nameOrderingKey;    // "ABNameOrdering"
extern const QString nameSortingKey;     // "ABNameSorting"

// The folder with a leading "~/" taken as the home folder; null when the
// setting is missing or is not an absolute path.
QString contactsFolder();
QString meUniqueId();
qint64 defaultNameOrdering();
// While one lives on a thread, defaultNameOrdering() and displayNamePolicy()
// there answer what they answered first: a search names thousands of cards,
// and reading the settings (and the system's languages) for each cost more
// than the search.
class SearchSettingsScope {
public:
    SearchSettingsScope();
    ~SearchSettingsScope();
    SearchSettingsScope(const SearchSettingsScope &) = delete;
    SearchSettingsScope &operator=(const SearchSettingsScope &) = delete;
};
qint64 defaultNameSorting();
qint64 displayNamePolicy();

} // namespace zab
