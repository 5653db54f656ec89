#pragma once
// Commands on every message of whole folders: ZDeleteDuplicatesCommand
// removes the messages of a folder that repeat an earlier message's
// Message-ID and sent date (the first of each stays), and
// ZFolderChangeFlagsCommand adds or removes flags on all messages of one or
// more folders. IMAP folders change through the IMAP road.
//
// Made on the poster's thread, run on one job thread; the abort is tested
// before each message (duplicates) or folder (flags).

#include <QString>
#include <atomic>
#include <mutex>

#include "Ostrel/commands/folder/ZFolderCommand.h"

class ZFlags;

class ZDeleteDuplicatesCommand : public ZFolderCommand {
    Z_OBJECT(ZDeleteDuplicatesCommand)
public:
    using ZFolderCommand::ZFolderCommand;
    double progressValue() const override { return _progressValue; }
    QString errorTitle() const override;

protected:
    void doInvoke() override;

private:
    void removeDuplicates(const ZMessageList &duplicates);
    std::atomic<double> _progressValue{-1};
};

class ZFolderChangeFlagsCommand : public ZCommand {
    Z_OBJECT(ZFolderChangeFlagsCommand)
public:
    ZFolderChangeFlagsCommand(const ZFolderList &folders, const std::shared_ptr<ZFlags> &flags, bool add);
    // Names the folder that failed; the general title before any failure.
    QString errorTitle() const override;

protected:
    void doInvoke() override;

private:
    void setErrorTitleWithFolder(const std::shared_ptr<ZFolder> &folder);

    const ZFolderList _folders;
    const std::shared_ptr<ZFlags> _flags;
    const bool _add;
    mutable std::mutex _errorTitleLock;
    QString _errorTitle; // guarded by _errorTitleLock
};
