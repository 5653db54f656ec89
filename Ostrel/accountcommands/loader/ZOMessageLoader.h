#pragma once
// ZOMessageLoader: the one shared object through which the program gets the
// body of an IMAP mirror message that is not on disk yet. It posts one fetch
// job per message (a ZIMAPFetchUIDMessagesCommand for the message's UID),
// lets callers wait for it (worker threads on a condition lock, the main
// thread in slices of its event loop) or go on and hear its notices, and
// aborts the fetch on request. ZOOfflineMessagePlaceholder is the text the
// viewer shows for a body that cannot come while its account is offline.
//
// Any thread. _messagesLock guards _messages, _folders and _waitLocks;
// _exceptionsLock guards the waiter slots; the second is only ever taken
// inside the first. Notices go to the main thread asynchronously, and no
// lock is held while anything is called out.

#include <QHash>
#include <QString>
#include <QTextDocument>
#include <memory>
#include <mutex>
#include <optional>

#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Platform/core/ZException.h"
#include "Platform/runtime/ZObject.h"
#include "ZBasic/jobs/ZJobCenterDelegate.h"

class ZConditionLock;
class ZFolder;
class ZJob;
class ZMessage;

extern const QString ZOMessageLoaderWillBeginLoadingNotification;
extern const QString ZOMessageLoaderDidFinishLoadingNotification;
extern const QString ZOMessageLoaderDidFailLoadingNotification;
extern const QString ZOMessageLoaderDidCancelLoadingNotification;

class ZOMessageLoader : public ZObject,
                        public ZMessageLoading,
                        public ZJobWillBeginObserver,
                        public ZJobDidEndObserver,
                        public ZJobDidCancelObserver,
                        public ZJobExceptionDidOccurObserver {
    Z_OBJECT(ZOMessageLoader)
public:
    // The shared loader, made on first use; it lives as long as the process.
    static std::shared_ptr<ZOMessageLoader> sharedMessageLoader();

    // An IMAP mirror message whose file (or temporary file) is missing, or
    // empty while its size is not 0; isOnline then gets its account's state.
    bool shouldLoadMessage(const std::shared_ptr<ZMessage> &message, bool *isOnline) override;
    // Makes sure a fetch job exists, waits until it ended and raises its
    // failure. Returns at once for a message that does not qualify.
    void loadMessage(const std::shared_ptr<ZMessage> &message) override;
    // Makes sure a fetch job exists, with a row in the progress panel, and
    // returns at once: true when one exists or was posted.
    bool loadMessageInBackground(const std::shared_ptr<ZMessage> &message);
    bool isMessageLoading(const std::shared_ptr<ZMessage> &message);
    void cancelLoadingMessage(const std::shared_ptr<ZMessage> &message) override;

    void jobWillBegin(const ZNotification &notification) override;
    void jobDidEnd(const ZNotification &notification) override;
    void jobDidCancel(const ZNotification &notification) override;
    void jobExceptionDidOccur(const ZNotification &notification) override;

    ZOMessageLoader();
    ~ZOMessageLoader() override;

private:
    struct Waiter {
        std::optional<ZException> failure;
    };

    bool _loadMessage(const std::shared_ptr<ZMessage> &message, bool showsProgress);
    void _addProgressViewItemIfNeededWithJob(const std::shared_ptr<ZJob> &job);
    // Takes _exceptionsLock.
    void _setException(const ZException &exception, const ZMessage *message);
    // Under _messagesLock: the entries of the job, removed; its wait lock
    // released. Null message when the job is not tracked.
    std::shared_ptr<ZMessage> takeJob(const ZJob *job, std::shared_ptr<ZFolder> *folder,
                                      std::optional<ZException> failure);
    std::shared_ptr<ZMessage> trackedMessage(const ZJob *job);
    void postNotice(const QString &name, const QVariantMap &userInfo);

    std::mutex _messagesLock;
    QHash<const ZJob *, std::shared_ptr<ZMessage>> _messages;              // guarded by _messagesLock
    QHash<const ZJob *, std::shared_ptr<ZFolder>> _folders;                // guarded by _messagesLock
    QHash<const ZJob *, std::weak_ptr<ZJob>> _jobs;                        // guarded by _messagesLock
    QHash<const ZMessage *, std::shared_ptr<ZConditionLock>> _waitLocks;   // guarded by _messagesLock
    std::mutex _exceptionsLock;
    QHash<const ZMessage *, QList<Waiter *>> _exceptions;                  // guarded by _exceptionsLock
};

// The placeholder of a message whose body cannot be fetched while its
// account is offline, in the viewer's rich-text style, links made. Main thread.
std::unique_ptr<QTextDocument> ZOOfflineMessagePlaceholder(const std::shared_ptr<ZMessage> &message);
