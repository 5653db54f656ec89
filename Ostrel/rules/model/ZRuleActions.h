#pragma once
// The actions a rule holds, as far as they are stored: each class with the
// fields it archives after those of its base (strings and dictionaries as
// objects, numbers as 32-bit ints, the delete flag as a char). Classes
// without a field of their own exist so that the files that name them read
// back; what each action does when its rule fires is the installed
// ZActionPerformer's work (ZRuleAction hands it the action and the message).
// Any thread may read an action; the setters are for the editors, before
// the rule is stored.

#include <QString>
#include <QVariantMap>
#include <mutex>
#include <utility>

#include "Ostrel/rules/model/ZAction.h"

class ZFolder;

// Sound name.
class ZSoundAction : public ZRuleAction {
    Z_OBJECT(ZSoundAction)
public:
    ZSoundAction() = default;
    explicit ZSoundAction(const QString &soundName) : _soundName(soundName) {}
    const QString &soundName() const { return _soundName; }
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString _soundName;
};

// The flag actions store nothing: the class says which flag.
class ZFlagsAction : public ZRuleAction {
    Z_OBJECT(ZFlagsAction)
public:
    ZFlagsAction() = default;
};
class ZFlaggedAction : public ZFlagsAction {
    Z_OBJECT(ZFlaggedAction)
public:
    ZFlaggedAction() = default;
};
class ZReadAction : public ZFlagsAction {
    Z_OBJECT(ZReadAction)
public:
    ZReadAction() = default;
};
class ZUnreadAction : public ZReadAction {
    Z_OBJECT(ZUnreadAction)
public:
    ZUnreadAction() = default;
};
class ZRepliedToAction : public ZFlagsAction {
    Z_OBJECT(ZRepliedToAction)
public:
    ZRepliedToAction() = default;
};
class ZForwardedAction : public ZFlagsAction {
    Z_OBJECT(ZForwardedAction)
public:
    ZForwardedAction() = default;
};
class ZRedirectedAction : public ZFlagsAction {
    Z_OBJECT(ZRedirectedAction)
public:
    ZRedirectedAction() = default;
};
class ZJunkAction : public ZFlagsAction {
    Z_OBJECT(ZJunkAction)
public:
    ZJunkAction() = default;
};
class ZNotJunkAction : public ZJunkAction {
    Z_OBJECT(ZNotJunkAction)
public:
    ZNotJunkAction() = default;
};

// Label number, 1 to 7.
class ZLabelAction : public ZRuleAction {
    Z_OBJECT(ZLabelAction)
public:
    ZLabelAction() = default;
    explicit ZLabelAction(qint64 label) : _label(label) {}
    qint64 label() const { return _label; }
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    qint64 _label = 0;
};

// Charset name.
class ZCharsetAction : public ZRuleAction {
    Z_OBJECT(ZCharsetAction)
public:
    ZCharsetAction() = default;
    explicit ZCharsetAction(const QString &charset) : _charset(charset) {}
    const QString &charset() const { return _charset; }
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString _charset;
};

// A target folder, stored as the account identifier and the folder's full
// name. Reading looks the folder up again in that account's local store;
// a folder that is not found leaves the action without a folder, but the
// stored names are kept and written back, so an account that is missing
// for a while does not wipe the rule's target.
//
// The target changes while rules run (a renamed or deleted folder is
// followed from whatever thread changed the store), so the names and the
// folder object are read and written under the action's own lock, never
// held while calling out: a run sees the old target or the new one whole.
class ZMessageAction : public ZRuleAction {
    Z_OBJECT(ZMessageAction)
public:
    ZMessageAction() = default;
    // The folder's names are taken from it; null: no folder.
    explicit ZMessageAction(const std::shared_ptr<ZFolder> &folder) { setFolder(folder); }
    // The stored names of a folder that is not looked up (one that is gone).
    ZMessageAction(const QString &accountIdentifier, const QString &folderFullName)
        : _accountIdentifier(accountIdentifier), _folderFullName(folderFullName)
    {
    }
    ~ZMessageAction() override;

    std::shared_ptr<ZFolder> folder() const;
    void setFolder(const std::shared_ptr<ZFolder> &folder);
    QString accountIdentifier() const;
    QString folderFullName() const;
    // Points the action at another folder of an account by its names (null
    // names: no target); the folder object is looked up again when needed.
    void setTarget(const QString &accountIdentifier, const QString &folderFullName);
    // True the first time it is asked since the target was last set: a
    // target that is gone is reported once, not for every message.
    bool noteTargetMissing() const;

    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    mutable std::mutex _targetLock;
    QString _accountIdentifier;        // guarded by _targetLock
    QString _folderFullName;           // guarded by _targetLock
    std::shared_ptr<ZFolder> _folder;  // guarded by _targetLock
    mutable bool _reportedMissing = false; // guarded by _targetLock
};
class ZTransferAction : public ZMessageAction {
    Z_OBJECT(ZTransferAction)
public:
    using ZMessageAction::ZMessageAction;
    ZTransferAction() = default;
};
class ZCopyAction : public ZMessageAction {
    Z_OBJECT(ZCopyAction)
public:
    using ZMessageAction::ZMessageAction;
    ZCopyAction() = default;
};
class ZExtractAction : public ZMessageAction {
    Z_OBJECT(ZExtractAction)
public:
    using ZMessageAction::ZMessageAction;
    ZExtractAction() = default;
};

// Whether to delete at once rather than move to the Trash.
class ZDeleteAction : public ZRuleAction {
    Z_OBJECT(ZDeleteAction)
public:
    ZDeleteAction() = default;
    explicit ZDeleteAction(bool deletesImmediately) : _deletesImmediately(deletesImmediately) {}
    bool deletesImmediately() const { return _deletesImmediately; }
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    bool _deletesImmediately = false;
};

// Recipients: address strings under "To", "Cc" and "Bcc" (an absent key
// means none).
class ZSendAction : public ZRuleAction {
    Z_OBJECT(ZSendAction)
public:
    ZSendAction() = default;
    explicit ZSendAction(const QVariantMap &recipients) : _recipients(recipients) {}
    const QVariantMap &recipients() const { return _recipients; }
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QVariantMap _recipients;
};
class ZRedirectAction : public ZSendAction {
    Z_OBJECT(ZRedirectAction)
public:
    using ZSendAction::ZSendAction;
    ZRedirectAction() = default;
};
// Kept so that files holding them read; they do nothing of their own.
class ZReplyAction : public ZSendAction {
    Z_OBJECT(ZReplyAction)
public:
    using ZSendAction::ZSendAction;
    ZReplyAction() = default;
};
class ZForwardAction : public ZSendAction {
    Z_OBJECT(ZForwardAction)
public:
    using ZSendAction::ZSendAction;
    ZForwardAction() = default;
};

// Folder the attachments are saved to.
class ZSaveAttachmentsAction : public ZRuleAction {
    Z_OBJECT(ZSaveAttachmentsAction)
public:
    ZSaveAttachmentsAction() = default;
    explicit ZSaveAttachmentsAction(const QString &path) : _path(path) {}
    const QString &path() const { return _path; }
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString _path;
};

// The user script run for the message (a program run without a shell).
class ZAppleScriptAction : public ZRuleAction {
    Z_OBJECT(ZAppleScriptAction)
public:
    ZAppleScriptAction() = default;
    explicit ZAppleScriptAction(const QString &path) : _path(path) {}
    const QString &path() const { return _path; }
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    QString _path;
};

// Type bits: 1 new-mail badge, 2 alert once, 4 keep alerting. Class
// version 1; a version-0 action gains bit 4 when read.
class ZDockAction : public ZRuleAction {
    Z_OBJECT(ZDockAction)
public:
    static constexpr qint64 Badge = 1;
    static constexpr qint64 Bounce = 2;
    static constexpr qint64 KeepBouncing = 4;

    ZDockAction() = default;
    explicit ZDockAction(qint64 type) : _type(type) {}
    qint64 type() const { return _type; }
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    qint64 _type = 0;
};

// A desktop notice: type bits 1 post, 2 sticky, for when the application is
// active and when it is not; title and message may be null.
class ZGrowlAction : public ZRuleAction {
    Z_OBJECT(ZGrowlAction)
public:
    ZGrowlAction() = default;
    ZGrowlAction(qint64 activeType, qint64 inactiveType, const QString &title, const QString &message)
        : _activeType(activeType), _inactiveType(inactiveType), _title(title), _message(message)
    {
    }
    qint64 activeType() const { return _activeType; }
    qint64 inactiveType() const { return _inactiveType; }
    const QString &title() const { return _title; }
    const QString &message() const { return _message; }
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    qint64 _activeType = 0;
    qint64 _inactiveType = 0;
    QString _title;
    QString _message;
};
