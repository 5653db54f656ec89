#pragma once
// Stand-ins for what the accounts will tell about a folder, until they
// exist: its shown name, its shown path, its account's name and whether it
// is a POP3 account's server-side folder. Without accounts a folder shows
// its own name and full name, belongs to no named account and is never a
// server-side folder. Any thread.

#include <QString>

class ZFolder;

namespace ostrel {

QString folderDisplayName(const ZFolder &folder);
QString folderFullDisplayName(const ZFolder &folder);
// Null: no account has a name yet.
QString folderAccountName(const ZFolder &folder);
bool isRemoteFolder(const ZFolder &folder);

} // namespace ostrel
