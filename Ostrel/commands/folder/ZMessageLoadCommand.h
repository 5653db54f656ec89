#pragma once
// ZMessageLoadCommand: a folder's messages, all of them or those matching a
// search term; optionally newest first, stopping at the first match, or
// without status and progress. The result keeps following the folder's
// additions and removals (after its first run) while the command lives.
//
// The result is guarded by _resultLock: the job thread fills it, folder
// notices on any thread add and remove, the poster copies it out. Terms are
// matched outside the lock.

#include <QList>
#include <mutex>
#include <optional>

#include "Ostrel/commands/folder/ZFolderCommand.h"

class ZSearchTerm;

class ZMessageLoadCommand : public ZFolderCommand {
    Z_OBJECT(ZMessageLoadCommand)
public:
    enum : quint64 { NewestFirst = 1, FirstMatchOnly = 2, Quiet = 4 };

    explicit ZMessageLoadCommand(const std::shared_ptr<ZFolder> &folder);
    ZMessageLoadCommand(const std::shared_ptr<ZFolder> &folder, const std::shared_ptr<ZSearchTerm> &searchTerm,
                        quint64 options);
    ~ZMessageLoadCommand() override;

    // A copy of the result; nothing before the first run.
    std::optional<ZMessageList> messages() const;
    const std::shared_ptr<ZSearchTerm> &searchTerm() const { return _searchTerm; }
    QString errorTitle() const override;
    double progressValue() const override;
    // "[folder] Loading messages..." or "... Searching for messages...".
    QString description() const override;
    // The folder commands' test and the same or an equal term.
    bool isEqual(const ZObject &other) const override;

protected:
    void doInvoke() override;

private:
    void folderDidAddMessages(const ZMessageList &added);
    void folderDidRemoveMessages(const ZMessageList &removed);
    // The term's verdict, its header data dropped again; false for a
    // message removed meanwhile.
    bool matches(const std::shared_ptr<ZMessage> &message) const;

    const std::shared_ptr<ZSearchTerm> _searchTerm;
    const quint64 _options;
    std::atomic<double> _progressValue{-1};
    mutable std::mutex _resultLock;
    std::optional<ZMessageList> _messages; // guarded by _resultLock
};
