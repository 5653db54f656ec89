#pragma once
// ZMessageLoading: what the message commands need of the message loader:
// whether a message's body must still be downloaded (an IMAP mirror message
// whose body is not on disk and whose size is not zero) together with its
// account's online status, the download itself (returns when the body is on
// disk, raises the fetch's failure) and its cancel from another thread. The
// program registers its one message loader at start, which fetches each
// body by UID in a job of its own.

#include <memory>

class ZMessage;

class ZMessageLoading {
public:
    virtual ~ZMessageLoading();
    virtual bool shouldLoadMessage(const std::shared_ptr<ZMessage> &message, bool *isOnline) = 0;
    virtual void loadMessage(const std::shared_ptr<ZMessage> &message) = 0;
    virtual void cancelLoadingMessage(const std::shared_ptr<ZMessage> &message) = 0;

    // The shared loader; null: every body counts as on disk.
    static std::shared_ptr<ZMessageLoading> sharedLoader();
    static void setSharedLoader(std::shared_ptr<ZMessageLoading> loader);
};
