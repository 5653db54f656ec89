/*
 * Defines the strings that name folder notifications, their user info entries and folder errors,
 * and throws those errors. The two specific raisers build a reason from the folder's full name and
 * pass it to raiseFolderException, which attaches the folder and throws a ZException. Handlers
 * tell the errors apart by these name strings, so a changed value changes what they have to
 * compare with.
 */
#include "ZMessage/store/ZFolderNames.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "ZMessage/store/ZFolder.h"

const QString ZFolderDidOpenNotification = QStringLiteral("ZFolderDidOpenNotification");
const QString ZFolderDidCloseNotification = QStringLiteral("ZFolderDidCloseNotification");
const QString ZFolderDidCreateNotification = QStringLiteral("ZFolderDidCreateNotification");
const QString ZFolderDidDeleteNotification = QStringLiteral("ZFolderDidDeleteNotification");
const QString ZFolderDidRenameNotification = QStringLiteral("ZFolderDidRenameNotification");
const QString ZFolderDidAddMessagesNotification =
    QStringLiteral("ZFolderDidAddMessagesNotification");
const QString ZFolderDidRemoveMessagesNotification =
    QStringLiteral("ZFolderDidRemoveMessagesNotification");
const QString ZFolderDidChangeFlagsNotification =
    QStringLiteral("ZFolderDidChangeFlagsNotification");
const QString ZFolderDidChangeCharsetNotification =
    QStringLiteral("ZFolderDidChangeCharsetNotification");
const QString ZFolderDidChangeEnvelopeNotification =
    QStringLiteral("ZFolderDidChangeEnvelopeNotification");

// The values lack the "Key" ending of the constants, so code that writes a key as a literal must
// use "ZFolder", not "ZFolderKey".
const QString ZFolderKey = QStringLiteral("ZFolder");
const QString ZNewFolderKey = QStringLiteral("ZNewFolder");
const QString ZMessagesKey = QStringLiteral("ZMessages");

const QString ZFolderNotFoundException = QStringLiteral("ZFolderNotFoundException");
const QString ZFolderClosedException = QStringLiteral("ZFolderClosedException");
const QString ZMessageRemovedException = QStringLiteral("ZMessageRemovedException");

namespace zm {

void raiseFolderException(const QString &name, const QString &reason, const ZFolder &folder)
{
    QVariantMap info;
    // When sharedSelf() gives nothing, the exception still goes out, but with empty user info, so
    // a handler must check for ZFolderKey before using it. The cast drops const because the folder
    // arrives as a const reference.
    if (std::shared_ptr<const ZObject> self = folder.sharedSelf())
        info.insert(ZFolderKey, zVariant(std::const_pointer_cast<ZObject>(self)));
    throw ZException(name, reason, info);
}

void raiseFolderNotFoundException(const ZFolder &folder)
{
    raiseFolderException(ZFolderNotFoundException,
                         zFormat("Folder '%@' not found", folder.fullName()), folder);
}

void raiseFolderClosedException(const ZFolder &folder)
{
    raiseFolderException(ZFolderClosedException, zFormat("Folder '%@' closed", folder.fullName()),
                         folder);
}

} // namespace zm
