#pragma once
// The mbox import and export: ZMessageImportCommand puts each mbox file's
// messages into a new folder named after the file under a chosen folder
// (adding or removing flags on the way, in memory only: the mbox file is
// opened read-only and never rewritten); ZMessageExportCommand writes each
// chosen folder into a new mbox file named after the folder in a chosen
// directory, downloading missing IMAP bodies first. Both find a free name
// by trying "name", "name 2", "name 3", ... and report the percentage of
// the current file or folder as their progress (-1 between them).
//
// The import reads a file of any size a group of messages at a time and
// lets each group go once its folder holds it; its progress is the share of
// the file's bytes read. Into a local folder it keeps a resume point in the
// folder's settings, so that the same import started again after a cancel
// or a crash goes on in that folder with the messages not yet there.
//
// Made on the poster's thread, run once on a job thread; abort from any
// thread stops before the next file, folder or group of messages (an IMAP
// import: message; an export: message, and it cancels a body download).
// What was created and appended stays.

#include <QStringList>
#include <atomic>

#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/message/ZMessageBodyDownload.h"
#include "ZMessage/store/ZFolder.h"

class ZFlags;
class ZIMAPAccount;
class ZMboxFolder;

class ZMessageImportCommand : public ZCommand {
    Z_OBJECT(ZMessageImportCommand)
public:
    // flags may be null (flags left as the mbox says); add chooses between
    // adding and removing them.
    ZMessageImportCommand(const QStringList &filenames, const std::shared_ptr<ZFolder> &parentFolder,
                          const std::shared_ptr<ZFlags> &flags, bool add);

    QString errorTitle() const override;
    double progressValue() const override { return _progressValue; }
    // Same class, equal path lists and equal parent folders.
    bool isEqual(const ZObject &other) const override;

    // An mbox folder on the file; null when the path is no regular file.
    std::shared_ptr<ZMboxFolder> sourceFolderWithFilename(const QString &path) const;
    // A new folder holding messages under the parent, "name" or the first
    // free "name N"; null for a null name. Raises when the name is free but
    // the folder cannot be made (an unwritable parent).
    std::shared_ptr<ZFolder> destinationFolderWithName(const QString &name) const;

    // Messages of more bytes than this (32 MB) are not imported: each is
    // logged with its number and place in the file, and the rest goes on.
    // The setter is for tests, which use small files.
    static quint64 largestImportedMessage();
    static void setLargestImportedMessage(quint64 bytes);

protected:
    void doInvoke() override;

private:
    void importFile(const QString &path, const std::shared_ptr<ZIMAPAccount> &imap);

    const QStringList _filenames;
    const std::shared_ptr<ZFolder> _parentFolder;
    const std::shared_ptr<ZFlags> _flags;
    const bool _add;
    std::atomic<double> _progressValue{-1.0};
};

class ZMessageExportCommand : public ZCommand {
    Z_OBJECT(ZMessageExportCommand)
public:
    ZMessageExportCommand(const ZFolderList &folders, const QString &parentPath);

    QString errorTitle() const override;
    double progressValue() const override { return _progressValue; }
    // Same class, equal folder lists and equal directory paths.
    bool isEqual(const ZObject &other) const override;
    // Also cancels the body download in progress.
    void abort() override;

    // A new, empty mbox file (0600) in the directory, named after the
    // folder's shown name made safe for a file name, "name" or the first
    // free "name N". Raises "Failed to create the folder ..." when no file
    // can be made there.
    std::shared_ptr<ZMboxFolder> destinationFolderWithName(const QString &name) const;

protected:
    void doInvoke() override;

private:
    void exportFolder(const std::shared_ptr<ZFolder> &folder, const std::shared_ptr<ZMboxFolder> &destination,
                      const QString &name);

    const ZFolderList _folders;
    const QString _parentPath;
    std::atomic<double> _progressValue{-1.0};
    ZMessageBodyDownload _download;
};
