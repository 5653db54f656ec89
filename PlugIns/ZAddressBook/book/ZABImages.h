#pragma once
// The 16-point images of the address book (the All entry, groups, smart
// groups, persons, the user's own card, companies) from the plug-in bundle's
// resources, and the texts of its "AddressBook" string table. Main thread
// only (images).

#include <QIcon>
#include <QString>

namespace zab {

// The plug-in bundle's identifier.
extern const QString bundleIdentifier; // "com.pellwick.Ostrel.ZAddressBook"

QIcon all16Image();
QIcon group16Image();
QIcon person16Image();
QIcon me16Image();
QIcon company16Image();
QIcon ABSmartGroup16Image();

// A text of the "AddressBook" table.
QString localizedString(const char *englishText);
// How a label shows: the three standard ones as "work", "home", "other"
// (translated), any other as it is.
QString localizedLabel(const QString &label);

} // namespace zab
