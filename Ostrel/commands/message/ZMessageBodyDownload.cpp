/*
 * Downloads the missing bodies of a list of messages one after the other through the shared
 * loader, keeping the message under way in a locked slot so that a cancel from another thread
 * knows which download to stop.
 */
#include "Ostrel/commands/message/ZMessageBodyDownload.h"

#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"

void ZMessageBodyDownload::setLoading(const std::shared_ptr<ZMessage> &message)
{
    std::lock_guard guard(_lock);
    _loading = message;
}

void ZMessageBodyDownload::load(const ZMessageList &messages)
{
    const auto loader = ZMessageLoading::sharedLoader();
    if (!loader)
        return;
    for (const auto &message : messages) {
        bool isOnline = false;
        if (!loader->shouldLoadMessage(message, &isOnline))
            continue;
        // The status is asked per message, so the bodies fetched before an offline one stay on
        // disk when this raises.
        if (!isOnline)
            throw ZException(NSGenericException,
                             ZLocalizedString("Command", "Some messages have not been downloaded from the server. "
                                                         "You need to take accounts online in order to download "
                                                         "them."));
        setLoading(message);
        try {
            loader->loadMessage(message);
        } catch (...) {
            setLoading(nullptr);
            throw;
        }
        setLoading(nullptr);
    }
}

void ZMessageBodyDownload::cancel()
{
    // Taken under the lock, cancelled after it: a cancel that comes after
    // the load ended finds no download of that message and does nothing.
    std::shared_ptr<ZMessage> loading;
    {
        std::lock_guard guard(_lock);
        // The copy keeps the message alive even if load clears _loading before the loader is
        // called.
        loading = _loading;
    }
    if (loading)
        if (const auto loader = ZMessageLoading::sharedLoader())
            loader->cancelLoadingMessage(loading);
}
