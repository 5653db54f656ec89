#pragma once
// ZIMAPCommandFrame: the steps every IMAP command that works on the server
// takes around its own work, so that each command says only what it adds.
// run(work):
// 1. returns at once, doing nothing, when the command was aborted, has no
//    IMAP account or gets no store (aborted while it waited);
// 2. shows "Connecting to the server "<host>"..." and connects the store
//    when it is not connected;
// 3. runs the work, which finds its server folders through serverFolder or
//    serverFolderForUIDs;
// 4. turns a failure into what the user reads (ZIMAPCommandFailure: a
//    folder that is gone by its shown name, a server's refusal worded once);
// 5. gives the store back (ZIMAPStoreLease), then raises that failure.
//
// On the command's job thread (or inline on its caller's); one run at a
// time. The frame lives on the stack of the command's doInvoke.

#include <QString>
#include <functional>
#include <memory>

class ZIMAPAccount;
class ZIMAPAccountCommand;
class ZIMAPFolder;
class ZIMAPStore;

class ZIMAPCommandFrame {
public:
    using Work = std::function<void(ZIMAPCommandFrame &frame)>;

    // folderName: the mirror name of the folder the command works on, which
    // failure texts name; null for none.
    explicit ZIMAPCommandFrame(ZIMAPAccountCommand &command, QString folderName = QString());

    // False when step 1 returned; true when the work ran and ended well.
    bool run(const Work &work);

    ZIMAPAccountCommand &command() const { return m_command; }
    // Set while run works.
    const std::shared_ptr<ZIMAPAccount> &account() const { return m_account; }
    const std::shared_ptr<ZIMAPStore> &store() const { return m_store; }

    // The server folder of a mirror name, after "Opening "<path>"...": the
    // folder selected on the connection when it is that one, else a folder
    // object for the server's name (no command goes out). Raises
    // ZFolderNotFoundException when the name has no server name
    // (ZIMAPServerFolderName).
    std::shared_ptr<ZIMAPFolder> serverFolder(const QString &mirrorName);
    // The same for a command that addresses messages by UID: a closed
    // folder is opened read-write and its UIDVALIDITY compared with the one
    // the mirror folder of that name recorded; on a mismatch it is closed
    // again and ZIMAPUIDValidityMismatchException ("UIDVALIDITY mismatch")
    // raised. A folder already open was compared when it was opened.
    std::shared_ptr<ZIMAPFolder> serverFolderForUIDs(const QString &mirrorName);

private:
    bool UIDValidityMatches(const QString &mirrorName, ZIMAPFolder &folder) const;

    ZIMAPAccountCommand &m_command;
    const QString m_folderName;
    std::shared_ptr<ZIMAPAccount> m_account;
    std::shared_ptr<ZIMAPStore> m_store;
};
