#pragma once
// ZPostedCommand: what the application core reads of a background command
// it posts, shows and reports: the status text and progress value of its
// progress row, the title of its failure alert, and, for a command bound to
// one account, that account (compared with isEqual) and whether its work
// covers another command's. Every ZCommand is one. The commands live a floor
// above the core, so the core never includes them: it reads them through
// this interface and tells their families apart by their registered class
// names (ostrel::isCommandOfClass).
//
// ZCommandAccount is what the core reads of such an account: its name for
// titles and, for a mail account, its outgoing server. The account object
// is a ZObject with this as a second base.
//
// Any thread: each implementation guards what it hands out.

#include <QString>
#include <memory>

class ZObject;

// Object: the command; no user information. Posted on the main thread only,
// when its run loop is idle, at most once per command until it is delivered.
extern const QString ZCommandStatusDidChangeNotification;

class ZPostedCommand {
public:
    virtual ~ZPostedCommand();

    virtual QString statusInformation() const = 0;
    // Percent done, 0 to 100 inclusive; any other value (negative, above
    // 100, not a number) means the amount of work is open.
    virtual double progressValue() const = 0;
    // The title of an alert about a failure of the command.
    virtual QString errorTitle() const = 0;

    // The account the command works for, or null (not an account command).
    virtual std::shared_ptr<ZObject> commandAccount() const;
    // Whether this command's work covers the other's, so that the other
    // need not run: false unless a family says otherwise.
    virtual bool coversWorkScopeOf(const ZObject &other) const;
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
// True when the object is an instance of the registered class of that name
// or of a subclass of it; false for null or a name no class has.
bool isCommandOfClass(const ZObject *object, const QString &className);

} // namespace ostrel
