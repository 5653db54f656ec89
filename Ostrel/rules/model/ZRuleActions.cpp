/*
 * Stores the fields of the rule actions in an archive and reads them back. Every encodeWithCoder
 * first lets ZRuleAction write its part and then adds its own values; the matching initWithCoder
 * takes them in exactly that order, since the values carry no keys. Changing the order or kind of
 * a value therefore breaks existing files unless the class version is raised and checked on
 * reading. ZMessageAction also keeps a live folder beside the stored names, and guards both with
 * _targetLock because the target can change while rules run.
 */
#include "Ostrel/rules/model/ZRuleActions.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/search/ZSearchTermCoding.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

// The last argument is the class version. ZDockAction is the one at 1, and its initWithCoder
// treats version 0 differently; another class whose stored fields change needs the same pair of
// steps.
Z_DEFINE_CLASS(ZSoundAction, ZRuleAction, 0) {}
Z_DEFINE_CLASS(ZFlagsAction, ZRuleAction, 0) {}
Z_DEFINE_CLASS(ZFlaggedAction, ZFlagsAction, 0) {}
Z_DEFINE_CLASS(ZReadAction, ZFlagsAction, 0) {}
Z_DEFINE_CLASS(ZUnreadAction, ZReadAction, 0) {}
Z_DEFINE_CLASS(ZRepliedToAction, ZFlagsAction, 0) {}
Z_DEFINE_CLASS(ZForwardedAction, ZFlagsAction, 0) {}
Z_DEFINE_CLASS(ZRedirectedAction, ZFlagsAction, 0) {}
Z_DEFINE_CLASS(ZJunkAction, ZFlagsAction, 0) {}
Z_DEFINE_CLASS(ZNotJunkAction, ZJunkAction, 0) {}
Z_DEFINE_CLASS(ZLabelAction, ZRuleAction, 0) {}
Z_DEFINE_CLASS(ZCharsetAction, ZRuleAction, 0) {}
Z_DEFINE_CLASS(ZMessageAction, ZRuleAction, 0) {}
Z_DEFINE_CLASS(ZTransferAction, ZMessageAction, 0) {}
Z_DEFINE_CLASS(ZCopyAction, ZMessageAction, 0) {}
Z_DEFINE_CLASS(ZExtractAction, ZMessageAction, 0) {}
Z_DEFINE_CLASS(ZDeleteAction, ZRuleAction, 0) {}
Z_DEFINE_CLASS(ZSendAction, ZRuleAction, 0) {}
Z_DEFINE_CLASS(ZRedirectAction, ZSendAction, 0) {}
Z_DEFINE_CLASS(ZReplyAction, ZSendAction, 0) {}
Z_DEFINE_CLASS(ZForwardAction, ZSendAction, 0) {}
Z_DEFINE_CLASS(ZSaveAttachmentsAction, ZRuleAction, 0) {}
Z_DEFINE_CLASS(ZAppleScriptAction, ZRuleAction, 0) {}
Z_DEFINE_CLASS(ZDockAction, ZRuleAction, 1) {}
Z_DEFINE_CLASS(ZGrowlAction, ZRuleAction, 0) {}

void ZSoundAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    coder.encodeObject(_soundName);
}

void ZSoundAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    _soundName = zm::decodeTermString(coder, *this, "sound name is not a string");
}

void ZLabelAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    // The label is 64 bits wide in memory but 32 bits in the archive; the values 1 to 7 fit
    // easily.
    coder.encodeInt(qint32(_label));
}

void ZLabelAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    _label = coder.decodeInt();
}

void ZCharsetAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    coder.encodeObject(_charset);
}

void ZCharsetAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    _charset = zm::decodeTermString(coder, *this, "charset is not a string");
}

ZMessageAction::~ZMessageAction() = default;

std::shared_ptr<ZFolder> ZMessageAction::folder() const
{
    // The returned shared_ptr is the caller's own reference, so the folder object outlives a
    // setTarget that drops it here a moment later.
    std::lock_guard lock(_targetLock);
    return _folder;
}

QString ZMessageAction::accountIdentifier() const
{
    std::lock_guard lock(_targetLock);
    return _accountIdentifier;
}

QString ZMessageAction::folderFullName() const
{
    std::lock_guard lock(_targetLock);
    return _folderFullName;
}

void ZMessageAction::setFolder(const std::shared_ptr<ZFolder> &folder)
{
    // The names are worked out before the lock is taken, because this calls into the folder, its
    // store and the accounts, and _targetLock must not be held while calling out. A folder without
    // a store or account keeps its full name but leaves the identifier null.
    QString identifier;
    QString fullName;
    if (folder) {
        fullName = folder->fullName();
        if (const auto store = folder->store())
            if (const auto account = ZAccount::accountOfStore(*store))
                identifier = account->identifier();
    }
    std::lock_guard lock(_targetLock);
    _folder = folder;
    _accountIdentifier = identifier;
    _folderFullName = fullName;
    // A new target has not been reported yet, so noteTargetMissing may answer true once more.
    _reportedMissing = false;
}

void ZMessageAction::setTarget(const QString &accountIdentifier, const QString &folderFullName)
{
    std::lock_guard lock(_targetLock);
    // The old folder object has to go together with the old names, or folder() would still return
    // the previous target.
    _folder.reset();
    _accountIdentifier = accountIdentifier;
    _folderFullName = folderFullName;
    _reportedMissing = false;
}

bool ZMessageAction::noteTargetMissing() const
{
    std::lock_guard lock(_targetLock);
    // The exchange sets the flag and yields its former value: the first call finds false and
    // returns true, later ones find true and return false. The lock makes this one step, so two
    // threads cannot both be told to report.
    return !std::exchange(_reportedMissing, true);
}

void ZMessageAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    QString identifier;
    QString fullName;
    {
        // Both names are copied under one lock, so they belong to the same target, and the coder
        // is called after it is released. They come from the stored fields, not from _folder, so a
        // target that was not found is written back unchanged.
        std::lock_guard lock(_targetLock);
        identifier = _accountIdentifier;
        fullName = _folderFullName;
    }
    coder.encodeObject(identifier);
    coder.encodeObject(fullName);
}

void ZMessageAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    const QString identifier = zm::decodeTermString(coder, *this, "account identifier is not a string");
    const QString fullName = zm::decodeTermString(coder, *this, "folder name is not a string");
    // The names are stored before the lookup, so each early return below leaves an action that has
    // its names but no folder. A missing account is passed over without a log line.
    setTarget(identifier, fullName);
    if (identifier.isNull() || fullName.isNull())
        return;
    const auto account = ZAccountManager::sharedAccountManager()->accountWithIdentifier(identifier);
    if (!account)
        return;
    const auto store = account->localStore();
    auto folder = store ? store->folderForName(fullName) : nullptr;
    // A folder object whose folder does not exist counts as not found, as does an account without
    // a local store.
    if (folder && folder->exists()) {
        // The lookup ran without the lock; it is needed just for the assignment.
        std::lock_guard lock(_targetLock);
        _folder = std::move(folder);
    } else {
        ZLog("*** %@: folder '%@' not found in account '%@'", QStringLiteral("-[ZMessageAction initWithCoder:]"),
             fullName, account->name());
    }
}

void ZDeleteAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    coder.encodeChar(_deletesImmediately ? 1 : 0);
}

void ZDeleteAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    _deletesImmediately = coder.decodeChar() != 0;
}

void ZSendAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    coder.encodeObject(QVariant(_recipients));
}

void ZSendAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    const QVariant recipients = coder.decodeObject();
    // A null object is accepted and becomes an empty map. Anything else that is not a map has to
    // be refused here, since toMap would quietly turn most such values into no recipients.
    if (recipients.isValid() && recipients.metaType() != QMetaType::fromType<QVariantMap>())
        zm::raiseBadTermArchive(*this, "recipients are not a dictionary");
    _recipients = recipients.toMap();
}

void ZSaveAttachmentsAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    coder.encodeObject(_path);
}

void ZSaveAttachmentsAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    _path = zm::decodeTermString(coder, *this, "directory path is not a string");
}

void ZAppleScriptAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    coder.encodeObject(_path);
}

void ZAppleScriptAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    _path = zm::decodeTermString(coder, *this, "script path is not a string");
}

void ZDockAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    coder.encodeInt(qint32(_type));
}

void ZDockAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    // A version-0 action stored with type 1 (badge) reads as 1 | 4 = 5, while a version-1 action
    // keeps its 1.
    _type = coder.decodeInt();
    // Version 0 knew one kind of bouncing, which kept on.
    if (coder.versionForClassName(QStringLiteral("ZDockAction")) == 0)
        _type |= KeepBouncing;
}

void ZGrowlAction::encodeWithCoder(ZArchiver &coder) const
{
    ZRuleAction::encodeWithCoder(coder);
    // Both types are plain ints, so a reader that swapped them would raise nothing and just
    // exchange the active and inactive behaviour.
    coder.encodeInt(qint32(_activeType));
    coder.encodeInt(qint32(_inactiveType));
    coder.encodeObject(_title);
    coder.encodeObject(_message);
}

void ZGrowlAction::initWithCoder(ZUnarchiver &coder)
{
    ZRuleAction::initWithCoder(coder);
    _activeType = coder.decodeInt();
    _inactiveType = coder.decodeInt();
    _title = zm::decodeTermString(coder, *this, "title is not a string");
    _message = zm::decodeTermString(coder, *this, "message is not a string");
}
