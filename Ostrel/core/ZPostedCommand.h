#pragma once
// ZPostedCommand: what the application core reads of a background command
// it posts, shows and reports: the status text and progress value of its
// progress row, the title of its failure alert, and its scope: the family
// it belongs to, the account it works for and the folder its work covers,
// as values, which is all job admission and the failure report need. Every
// ZCommand is one. The commands live a floor above the core, so the core
// never includes them; the rules that give the families their meaning live
// with the families and are handed to the controller (ZJobAdmissionRules).
//
// ZCommandAccount is what the core reads of such an account: its name for
// titles and, for a mail account, its outgoing server. The account object
// is a ZObject with this as a second base.
//
// Any thread: each implementation guards what it hands out.

#include <QString>
#include <QtGlobal>
#include <memory>

class ZObject;

// Object: the command; no user information. Posted on the main thread only,
// when its run loop is idle, at most once per command until it is delivered.
extern const QString ZCommandStatusDidChangeNotification;

// A command's scope, taken when it is asked for and never changing while
// the command lives.
struct ZCommandScope {
    // The bit of the command's family and the bits of every family it
    // belongs to; 0 for a command of no family. Only the admission rules
    // give the bits a meaning.
    quint32 family = 0;
    // The account the command works for (compared with isEqual), or null.
    std::shared_ptr<ZObject> account;
    // The folder its work covers, or null: none.
    QString folderName;
};

class ZPostedCommand {
public:
    virtual ~ZPostedCommand();

    virtual QString statusInformation() const = 0;
    // Percent done, 0 to 100 inclusive; any other value (negative, above
    // 100, not a number) means the amount of work is open.
    virtual double progressValue() const = 0;
    // The title of an alert about a failure of the command.
    virtual QString errorTitle() const = 0;

    // No family, no account, no folder unless a family says otherwise.
    virtual ZCommandScope commandScope() const;
};

class ZCommandAccount {
public:
    virtual ~ZCommandAccount();

    // The name shown to the user.
    virtual QString name() const = 0;
    // The outgoing server of a mail account (compared with isEqual), or null
    // when it has none or is no mail account.
    virtual std::shared_ptr<ZObject> outgoingServer() const = 0;
};

namespace ostrel {

// The object as a posted command, or null.
const ZPostedCommand *postedCommand(const ZObject *object);
// The account as the core reads it, or null.
const ZCommandAccount *commandAccount(const ZObject *account);
// The object's scope as a posted command; the empty scope for null or an
// object that is no command.
ZCommandScope commandScope(const ZObject *object);

} // namespace ostrel
