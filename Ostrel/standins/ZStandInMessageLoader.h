#pragma once
// ZStandInMessageLoader: stands in for the viewer's message loader until it
// lands. A mirror message of an IMAP account with a UID, a size and no file
// on disk must be loaded; the load borrows a store from the account's pool
// (a ZStandInIMAPServerCommand), fetches the message by UID and writes its
// bytes to the message's path; a cancel aborts that command. Any thread.

#include <QHash>
#include <mutex>

#include "Ostrel/commands/message/ZMessageLoading.h"

class ZCommand;

class ZStandInMessageLoader : public ZMessageLoading {
public:
    bool shouldLoadMessage(const std::shared_ptr<ZMessage> &message, bool *isOnline) override;
    void loadMessage(const std::shared_ptr<ZMessage> &message) override;
    void cancelLoadingMessage(const std::shared_ptr<ZMessage> &message) override;

private:
    std::mutex _mutex;
    QHash<const ZMessage *, std::shared_ptr<ZCommand>> _loading; // guarded by _mutex
};
