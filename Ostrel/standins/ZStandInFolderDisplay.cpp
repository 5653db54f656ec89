/*
 * Answers questions about a folder from the ZFolder alone: its names are passed through, the
 * account name is null.
 */
#include "Ostrel/standins/ZStandInFolderDisplay.h"

#include "ZMessage/store/ZFolder.h"

namespace ostrel {

QString folderDisplayName(const ZFolder &folder)
{
    return folder.name();
}

QString folderFullDisplayName(const ZFolder &folder)
{
    return folder.fullName();
}

QString folderAccountName(const ZFolder &)
{
    return QString();
}

bool isRemoteFolder(const ZFolder &)
{
    return false;
}

} // namespace ostrel
