#pragma once
// ZOMailImportCommand: imports mailboxes of the system mail application
// (bundles that ZMailAppMailboxes finds) into new folders under a chosen
// folder. Each bundle gets a folder named after its path below the searched
// base, ".mbox" taken off ("Mailboxes/Work", or "Mailboxes/Work 2" when that
// name is taken), and its message files are appended in the order of the
// numbers they are named by; a bundle without message files that holds an
// mbox file "mbox" has that file's messages appended instead. Flags of the
// import option are added or removed on the way, in memory only: the
// mailboxes are never written. A file that gives no message is logged and
// skipped; a destination folder that went meanwhile ends only its mailbox,
// a parent folder that went aborts the command quietly, anything else ends
// the command with the error title.
//
// Made on the main thread, run once on a job thread; abort from any thread
// stops before the next mailbox or message. What was created and appended
// stays. The progress value is the percentage of the current mailbox, -1
// between mailboxes.

#include <QStringList>
#include <atomic>
#include <functional>

#include "Ostrel/commands/base/ZCommand.h"
#include "ZMessage/store/ZFolder.h"

class ZFlags;
class ZIMAPAccount;

class ZOMailImportCommand : public ZCommand {
    Z_OBJECT(ZOMailImportCommand)
public:
    // filenames: the bundle paths in the panel's row order; directory: the
    // data directory that was searched; flags may be null (left as they
    // come); add chooses between adding and removing them.
    ZOMailImportCommand(const QStringList &filenames, const QString &directory,
                        const std::shared_ptr<ZFolder> &parentFolder, const std::shared_ptr<ZFlags> &flags, bool add);

    QString errorTitle() const override;
    double progressValue() const override { return _progressValue; }
    // Same class (or a subclass), equal path lists and the same or an equal
    // parent folder: the job center's duplicate test.
    bool isEqual(const ZObject &other) const override;

    // A new folder holding messages for the bundle, under the first free
    // name; null when none can be had. Raises when the name is free but the
    // folder cannot be made (an unwritable parent would otherwise never
    // end).
    std::shared_ptr<ZFolder> destinationFolderWithFilename(const QString &path) const;

protected:
    void doInvoke() override;

private:
    void importMailbox(const QString &path, const std::shared_ptr<ZIMAPAccount> &imap);
    // Appends messageAt(0) ... messageAt(count - 1) (a null one is skipped)
    // with the progress and status of the mailbox shown as name.
    void appendMessages(qsizetype count, const std::function<std::shared_ptr<ZMessage>(qsizetype)> &messageAt,
                        const std::shared_ptr<ZFolder> &destination, const QString &name,
                        const std::shared_ptr<ZIMAPAccount> &imap);
    void importMboxFile(const QString &mboxPath, const std::shared_ptr<ZFolder> &destination, const QString &name,
                        const std::shared_ptr<ZIMAPAccount> &imap);

    const QStringList _filenames;
    const QString _directory;
    const std::shared_ptr<ZFolder> _parentFolder;
    const std::shared_ptr<ZFlags> _flags;
    const bool _add;
    std::atomic<double> _progressValue{-1.0};
};
