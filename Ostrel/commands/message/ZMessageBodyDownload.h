#pragma once
// ZMessageBodyDownload: the body downloads of one command through the
// shared message loader, and their cancel from another thread. The message
// being loaded is read and written under _lock and cancelled after the lock
// is released, so a cancel never calls the loader while holding it.

#include <memory>
#include <mutex>

#include "ZMessage/store/ZFolder.h"

class ZMessageBodyDownload {
public:
    // Downloads the bodies not on disk yet, in order. Raises
    // NSGenericException "Some messages have not been downloaded ..." for
    // the first one whose account is offline.
    void load(const ZMessageList &messages);
    // Cancels the download in progress, if any; any thread.
    void cancel();

private:
    void setLoading(const std::shared_ptr<ZMessage> &message);

    std::mutex _lock;
    std::shared_ptr<ZMessage> _loading; // guarded by _lock
};
