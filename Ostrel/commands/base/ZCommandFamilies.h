#pragma once
// The command families that job admission and the failure report tell
// apart, with what they read of them: each family adds its bit to the
// command's scope (ZCommandFamily), an account command names its account,
// a folder-list update its folder. The rules that give the bits their
// meaning are ZCommandAdmissionRules, beside them. The commands of each
// family derive from them and do the work; a family on its own is abstract
// (doInvoke raises).
//
// - ZAccountCommand: bound to one account (a ZObject that is a
//   ZCommandAccount); equal to a command of its class or a subclass for the
//   same or an equal account; aborted when its account is removed from an
//   account manager, from its making on (a command still waiting for its
//   job thread too). ZLocalAccountCommand: one on a local account only.
// - ZMailAccountCommand: holds a connection of a mail account; these count
//   toward the connection limit. It keeps the byte counters of the batch in
//   work, which give its progress value. Its branches: ZIMAPAccountCommand
//   here, which reports the server's alerts, and the sending and POP3
//   commands of accountcommands/mail/; those commands and the IMAP ones
//   (the mail check, the synchronization and the folder-list update among
//   them) carry their bits themselves.
// The manual-rule command, the other family admission tells apart, works on
// a list of messages and lives with its base in commands/manual/; its bit
// is named here.
//
// Threads and ownership as ZCommand; the account is kept for the command's
// life and never changes. A command is owned through std::shared_ptr: the
// removal of its account reaches it only then.

#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include "Ostrel/accounts/ZIMAPStoreClient.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Platform/core/ZConditionLock.h"

class ZAccount;
class ZIMAPAccount;
class ZLocalAccount;
class ZMailAccount;
class ZNotification;
class ZPOP3Account;
class ZService;

// The bits of ZCommandScope::family. A command carries the bit of its family
// and those of the families above it: a POP3 check is a POP3 account
// command, a mail-account command and an account command.
namespace ZCommandFamily {
enum : quint32 {
    Account = 1u << 0,
    MailAccount = 1u << 1,
    SendMessages = 1u << 2,
    POP3Account = 1u << 3,
    POP3CheckMail = 1u << 4,
    IMAPAccount = 1u << 5,
    IMAPCheckMail = 1u << 6,
    IMAPSynchronize = 1u << 7,
    IMAPUpdateSubfolders = 1u << 8,
    ManualRule = 1u << 9,
};
} // namespace ZCommandFamily

class ZAccountCommand : public ZCommand {
    Z_OBJECT(ZAccountCommand)
public:
    // Null: a command of no account, which no removal aborts.
    explicit ZAccountCommand(std::shared_ptr<ZObject> account);
    ~ZAccountCommand() override;

    const std::shared_ptr<ZObject> &account() const { return _account; }
    // The account seen as that kind; null when it is of another kind (or
    // there is none).
    std::shared_ptr<ZMailAccount> mailAccount() const;
    std::shared_ptr<ZPOP3Account> POP3Account() const;
    std::shared_ptr<ZIMAPAccount> IMAPAccount() const;
    std::shared_ptr<ZLocalAccount> localAccount() const;
    // The family's bits and the account.
    ZCommandScope commandScope() const override;

    // True for the same object; else when the other is of this command's
    // class or a subclass and its account is the same or an equal one.
    bool isEqual(const ZObject &other) const override;
    size_t hash() const override;

    // The callback of ZAccountManagerDidRemoveAccountNotification (any
    // manager, any thread): aborts the command when the removed account is
    // its own (the same or an equal one).
    void accountManagerDidRemoveAccount(const ZNotification &notification);

private:
    struct RemovalWatch;
    const std::shared_ptr<ZObject> _account;
    // Lets a removal notice on another thread reach the command only while
    // it lives; null without an account.
    std::shared_ptr<RemovalWatch> _removalWatch;
};

// A command on a local (folders only) account: any other kind of account
// gives a command of no account.
class ZLocalAccountCommand : public ZAccountCommand {
    Z_OBJECT(ZLocalAccountCommand)
public:
    explicit ZLocalAccountCommand(const std::shared_ptr<ZObject> &account);
};

// A batch of at most this many bytes shows no bar: it is over before a
// bar would say anything.
inline constexpr quint64 ZMinimumProgressBytes = 2048;

class ZMailAccountCommand : public ZAccountCommand {
    Z_OBJECT(ZMailAccountCommand)
public:
    using ZAccountCommand::ZAccountCommand;
    ZCommandScope commandScope() const override;

    // The store or transport the command uses now; null when none.
    std::shared_ptr<ZService> currentService() const;
    // An abort of the command (also one that came before) aborts it.
    void setCurrentService(const std::shared_ptr<ZService> &service);
    // Also aborts the current service, outside the lock.
    void abort() override;

    // Byte progress of the batch in work: total (every item's size; a total
    // under ZMinimumProgressBytes is kept as 0), subtotal (the items done),
    // size (the item in transfer) and process (its bytes done, never more
    // than size). All 0 while no transfer runs. Written by the command's
    // thread, read by any.
    quint64 total() const { return _total; }
    quint64 subtotal() const { return _subtotal; }
    quint64 size() const { return _size; }
    quint64 process() const { return _process; }
    void setTotal(quint64 total);
    void setSubtotal(quint64 subtotal) { _subtotal = subtotal; }
    void setSize(quint64 size);
    void setProcess(quint64 process);
    // All four back to 0.
    void resetProgressCounters();
    // The bytes between two reports of a protocol for the batch:
    // max(total / 100, ZMinimumProgressBytes).
    quint64 progressIncrements() const;
    // -1 (no bar) while total is 0; else 100 * (subtotal + process) / total.
    double progressValue() const override;

private:
    mutable std::mutex _serviceMutex;
    std::shared_ptr<ZService> _currentService; // guarded by _serviceMutex
    std::atomic<quint64> _total{0};
    std::atomic<quint64> _subtotal{0};
    std::atomic<quint64> _size{0};
    std::atomic<quint64> _process{0};
};

// The IMAP commands borrow stores from their account's pool and wait for
// it (and for the online-status lock) with suspend and resume. A command
// observes the store it works with (storeAlert:): each server ALERT is
// logged as "<account name> [ALERT] <text>" and handed to the alert notices
// the program installs (they tell the user outside the windows).
class ZIMAPAccountCommand : public ZMailAccountCommand, public ZIMAPStoreClient {
    Z_OBJECT(ZIMAPAccountCommand)
public:
    // The account's shown name and the server's text, on the thread that
    // read the alert (the command's). Called with no lock held.
    using AlertNotices = std::function<void(const QString &accountName, const QString &text)>;

    using ZMailAccountCommand::ZMailAccountCommand;
    ZCommandScope commandScope() const override;

    // Null: alerts are only logged.
    static void setAlertNotices(AlertNotices notices);
    static AlertNotices alertNotices();
    // The store-observer callback of ZStoreAlertNotification; nothing
    // without the text ("Message").
    void storeAlert(const ZNotification &notification);

    // Null here: no folder to protect.
    QString folderNameToSelect() const override;
    // Blocks until resume; a resume that came first makes it return at once.
    void suspend() override;
    // Lets the suspended (or the next) suspend return.
    void resume() override;
    bool hasAborted() const override { return ZCommand::hasAborted(); }
    void setCurrentService(const std::shared_ptr<ZService> &service) override
    {
        ZMailAccountCommand::setCurrentService(service);
    }
    // Aborts the command and its service, then resumes it.
    void abort() override;

private:
    ZConditionLock _suspendLock{0, "ZIMAPAccountCommand suspend"};
};

namespace ostrel {

// Whether a folder-list update of the one scope does the work of an update
// of the other: the same account (the same object, or equal ones) and the
// other's folder this one or below it ("INBOX" covers "INBOX/Work", not
// "INBOXES"); the empty name covers every folder and a null other name is
// covered. False when the one's name is null.
bool coversFolderList(const ZCommandScope &one, const ZCommandScope &other);

} // namespace ostrel
