#pragma once
// The program reaches the address book only through its plug-in, the
// bundle "ZAddressBook" in the program's PlugIns folder, which it does not
// link: the loader loads it once per process and finds its classes by name.
// Without the plug-in (missing, refused by the loading rule, or broken)
// every lookup answers null and the program goes on without an address
// book. The classes answer the selectors the plug-in registers
// ("sharedAddressBook", "recordsMatchingAddress:inGroup:", ...).
//
// Any thread: the first call loads (others wait for it), later calls read
// what it found.

#include <QString>

class ZClass;

// True when the plug-in is loaded. Only the first call tries, so a plug-in
// that is missing or does not load is not looked for again.
bool ZOLoadAddressBookBundle();

// The plug-in's classes; null without the plug-in or the class. A class
// found is kept for later calls.
ZClass *ZOABAddressBookClass();   // "ABAddressBook"
ZClass *ZOABPersonClass();        // "ABPerson"
ZClass *ZOABGroupClass();         // "ABGroup"
ZClass *ZOABAddressPickerClass(); // "ZABAddressPicker"
ZClass *ZOABEntryPanelClass();    // "ZABEntryPanel"

// "ZAddressBookApplication" of the program's information property list:
// the address-book program to start when opening the address book
// otherwise fails; null when it names none.
QString ZOAddressBookApplicationName();

namespace ostrel {

// For tests: forgets what the loader found, so that the next call loads
// again from the folder (empty: the program's own PlugIns folder). Classes
// of a plug-in already loaded stay registered.
void resetAddressBookLoader(const QString &plugInsFolder = QString());

} // namespace ostrel
