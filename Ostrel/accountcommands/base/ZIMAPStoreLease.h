#pragma once
// ZIMAPStoreLease: the one server connection an IMAP command works with,
// for the span of a scope. Made, it takes the command's current service
// when a caller handed its store in (an inline command runs on its
// caller's connection, which it never gives back), else borrows a store of
// the account's pool for the command (waiting, through the command's
// suspend, while the pool is full or a related folder is in use), makes it
// the command's current service (so an abort cuts it) and observes its
// alerts. Destroyed, or at giveBack(), it stops observing, shows "Closing
// connection...", returns a borrowed store to the pool (which wakes the
// commands waiting for one) and clears the current service: on every way
// out of the scope, failures included, and with no lock held.
//
// The store may not be connected yet: the command connects it.
//
// On the command's own thread, never the main thread (the pool may make it
// wait, and the store talks to the server): a lease made there ends the
// program in debug builds, naming the command. The command must be owned
// through std::shared_ptr.

#include <memory>

class ZIMAPAccount;
class ZIMAPAccountCommand;
class ZIMAPStore;

class ZIMAPStoreLease {
public:
    // store() is null when the command has no IMAP account, or was aborted
    // (or its account removed) while it waited. A failure of the pool is
    // raised, a protocol failure reworded once (ZIMAPReviseProtocolException).
    explicit ZIMAPStoreLease(ZIMAPAccountCommand &command);
    ~ZIMAPStoreLease();
    ZIMAPStoreLease(const ZIMAPStoreLease &) = delete;
    ZIMAPStoreLease &operator=(const ZIMAPStoreLease &) = delete;

    // Null: nothing to work with (see the constructor).
    const std::shared_ptr<ZIMAPStore> &store() const { return m_store; }
    // Whether the store came from the pool (and goes back to it).
    bool isBorrowed() const { return m_borrowed; }
    // Gives the store back now; later calls and the destructor do nothing.
    // A failure of the pool's giving back is raised here (the destructor
    // logs it instead).
    void giveBack();

private:
    ZIMAPAccountCommand &m_command;
    std::shared_ptr<ZIMAPAccountCommand> m_client; // the command as the pool's client, while borrowed
    std::shared_ptr<ZIMAPAccount> m_account;
    std::shared_ptr<ZIMAPStore> m_store;
    bool m_borrowed = false;
    bool m_givenBack = false;
};
