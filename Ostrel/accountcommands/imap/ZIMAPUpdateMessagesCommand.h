#pragma once
// ZIMAPUpdateMessagesCommand: brings one mirror folder of an IMAP account
// up to date with its server folder (ZIMAPFolderSync). A folder the server
// no longer has is cleaned up in the mirror instead of failing; an account
// offline for the calling thread is left alone (nothing connects).
//
// Its class side keeps the calling thread's queue of updates that other
// commands ask for while they change server folders: at most one per
// account and folder name. A flush hands the queue to the main thread,
// where each becomes a job one run-loop pass later (through the road's
// services when they are ZIMAPCommandServices, which record and may hold
// them back for tests); a thread's end flushes what it left, also after a
// failure or an abort. The queue is the thread's own: no lock.

#include <QList>
#include <QString>
#include <memory>

#include "Ostrel/commands/base/ZCommandFamilies.h"

class ZIMAPUpdateMessagesCommand : public ZIMAPAccountCommand {
    Z_OBJECT(ZIMAPUpdateMessagesCommand)
public:
    using Commands = QList<std::shared_ptr<ZIMAPUpdateMessagesCommand>>;

    ZIMAPUpdateMessagesCommand(std::shared_ptr<ZObject> account, const QString &folderName);

    const QString &folderName() const { return _fullName; }
    QString folderNameToSelect() const override { return _fullName; }
    QString errorTitle() const override;
    // The account commands' equality and the same folder name.
    bool isEqual(const ZObject &other) const override;

    // --- The calling thread's queue.
    static void enqueueCommandWithAccount(const std::shared_ptr<ZIMAPAccount> &account, const QString &folderName);
    static void flushQueuedCommands();
    static void removeQueuedCommands();
    static void removeQueuedCommandsWithAccount(const std::shared_ptr<ZObject> &account);
    // What the calling thread holds, in order.
    static Commands queuedCommands();
    // Main thread: makes each a job, one run-loop pass later.
    static void flushCommands(const Commands &commands);
    // Main thread: posts each command as a job titled "[account] Updating
    // messages in "folder"..." (the application controller's duplicate test
    // refuses one equal to a waiting or running job).
    static void doFlushCommands(const Commands &commands);

protected:
    void doInvoke() override;

private:
    const QString _fullName;
};
