/*
 * Defines the runtime class without selectors of its own and creates complete instances, as the
 * const fields cannot be set after construction.
 */
#include "ZBasic/support/ZPasswordInfo.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZPasswordInfo, ZObject, 0) {}

std::shared_ptr<ZPasswordInfo> ZPasswordInfo::passwordInfoWithUserName(const QString &userName,
                                                                       const QString &password,
                                                                       bool savesPassword)
{
    return std::make_shared<ZPasswordInfo>(userName, password, savesPassword);
}
