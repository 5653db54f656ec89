/*
 * Loads the missing bodies of mirrored IMAP messages through fetch jobs and announces how each one
 * ended. _loadMessage enters a job in the tables and posts it with the loader as sender, so the
 * job's events come back to the job... handlers. Those for an end call takeJob, which removes the
 * entries, hands a failure to the waiters and wakes them, and then they post a notice. loadMessage
 * waits for that end, loadMessageInBackground does not. _messagesLock guards the job tables and
 * _exceptionsLock the waiters; where both are held, _messagesLock is taken first.
 */
#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QPointer>
#include <QTextCursor>
#include <QTimer>

#include "Ostrel/accountcommands/imap/ZIMAPFetchUIDMessagesCommand.h"
#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/app/ZProgressPanel.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/mirror/store/ZOLocalMessage.h"
#include "Ostrel/viewer/text/ZOViewerTextAttributes.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZConditionLock.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/panels/ZProgressViewItem.h"
#include "ZAppKit/text/ZAttributedStringExtensions.h"
#include "ZAppKit/text/ZLinkDetection.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/store/ZFolderNames.h"

const QString ZOMessageLoaderWillBeginLoadingNotification = QStringLiteral("ZOMessageLoaderWillBeginLoadingNotification");
const QString ZOMessageLoaderDidFinishLoadingNotification = QStringLiteral("ZOMessageLoaderDidFinishLoadingNotification");
const QString ZOMessageLoaderDidFailLoadingNotification = QStringLiteral("ZOMessageLoaderDidFailLoadingNotification");
const QString ZOMessageLoaderDidCancelLoadingNotification = QStringLiteral("ZOMessageLoaderDidCancelLoadingNotification");

namespace {
const QString messageKey = QStringLiteral("ZMessage");
const QString folderKey = QStringLiteral("ZFolder");
const QString exceptionKey = QStringLiteral("NSException");

// Null when the message has no folder or its account is not an IMAP one.
std::shared_ptr<ZIMAPAccount> imapAccountOf(const ZMessage &message)
{
    const std::shared_ptr<ZFolder> folder = message.folder();
    return folder ? std::dynamic_pointer_cast<ZIMAPAccount>(ostrel::account(*folder)) : nullptr;
}

// The mirror message of an IMAP account, or null.
std::shared_ptr<ZOLocalMessage> qualifyingMessage(const std::shared_ptr<ZMessage> &message)
{
    auto mirrored = std::dynamic_pointer_cast<ZOLocalMessage>(message);
    return mirrored && imapAccountOf(*mirrored) ? mirrored : nullptr;
}

QString loadingTitle(const ZMessage &message)
{
    const auto account = imapAccountOf(message);
    return zFormat(QStringLiteral("[%@] %@"), account ? account->name() : QString(),
                   ZLocalizedString("Command", "Loading message..."));
}

// Null when the job's target is not a fetch, so callers test it. The pointer owns nothing; callers
// hold the job while they use it.
ZIMAPFetchUIDMessagesCommand *fetchOf(const ZJob &job)
{
    return dynamic_cast<ZIMAPFetchUIDMessagesCommand *>(job.target().get());
}
} // namespace

Z_DEFINE_CLASS(ZOMessageLoader, ZObject, 0) {}

ZOMessageLoader::ZOMessageLoader() = default;
ZOMessageLoader::~ZOMessageLoader() = default;

std::shared_ptr<ZOMessageLoader> ZOMessageLoader::sharedMessageLoader()
{
    static const std::shared_ptr<ZOMessageLoader> loader = std::make_shared<ZOMessageLoader>();
    return loader;
}

// True when the body is missing: no file at the path or the temporary path, or an empty file for a
// message that should have content. A message that is not a mirrored IMAP one, or whose size
// cannot be read, gives false.
bool ZOMessageLoader::shouldLoadMessage(const std::shared_ptr<ZMessage> &message, bool *isOnline)
{
    const auto mirrored = qualifyingMessage(message);
    if (!mirrored)
        return false;
    qint64 size = 0;
    try {
        size = mirrored->size();
    } catch (const ZException &) {
        return false;
    }
    QFileInfo file(mirrored->path());
    if (!file.exists())
        file = QFileInfo(mirrored->temporaryPath());
    if (file.exists()) {
        // An empty file counts as a body only if the message's size is 0 too: size 2048 with a
        // file of 0 bytes goes on to load, while size 0 with 0 bytes, or a file of 10 bytes, does
        // not.
        if (size == 0 || file.size() != 0)
            return false;
    } else if (file.isSymLink()) {
        // A link to nothing is an error of the mirror, not a missing body.
        ZLog("%@: %@", QStringLiteral("-[ZOMessageLoader shouldLoadMessage:isOnline:]"),
             zFormat(QStringLiteral("dangling link %@"), file.filePath()));
    }
    // Written only on the way to true; a caller that gets false finds its variable untouched.
    if (isOnline) {
        const auto account = imapAccountOf(*mirrored);
        *isOnline = account && account->isOnline();
    }
    return true;
}

// True when a job for this message object is already under way or was posted now, false when the
// message cannot be fetched or the job was refused.
bool ZOMessageLoader::_loadMessage(const std::shared_ptr<ZMessage> &message, bool showsProgress)
{
    const auto mirrored = qualifyingMessage(message);
    // A negative UID must stop here: the cast to quint64 below would turn -1 into
    // 18446744073709551615.
    if (!mirrored || mirrored->UID() < 0)
        return false;
    QList<std::shared_ptr<ZJob>> existing;
    {
        // The tables are keyed by job, so finding a message means walking them. _jobs holds weak
        // pointers; a job that no longer exists is passed over.
        std::lock_guard guard(_messagesLock);
        for (auto it = _messages.cbegin(); it != _messages.cend(); ++it)
            if (it.value().get() == message.get())
                if (auto job = _jobs.value(it.key()).lock())
                    existing.append(job);
    }
    if (!existing.isEmpty()) {
        // Rows are made outside the lock: the panel calls into the job.
        if (showsProgress)
            for (const auto &job : existing)
                _addProgressViewItemIfNeededWithJob(job);
        return true;
    }
    const auto account = imapAccountOf(*mirrored);
    const std::shared_ptr<ZFolder> folder = mirrored->folder();
    auto command = std::make_shared<ZIMAPFetchUIDMessagesCommand>(
        account, folder->fullName(), std::make_shared<ZSequenceSet>(quint64(mirrored->UID())));
    command->setPostsStatusChangedNotifications(showsProgress);
    // jobExceptionDidOccur tells a cancel from a failure by the name ZUserAbortException, so the
    // abort has to arrive as that exception.
    command->setRaisesUserAbortException(true);
    auto job = ZJob::jobWithTarget(command, zsel("invoke"));
    job->setAbortSelector(zsel("abort"));
    job->setSender(sharedSelf());

    // The entries are made before the job is posted, under the lock that
    // the lookup above also takes, so two callers never post two jobs and
    // the job's events always find them. Posting calls out (admission
    // questions), so it runs without the lock.
    {
        std::lock_guard guard(_messagesLock);
        // Another thread may have entered the same message since the first look. Its job then
        // serves both callers, and the one made here is dropped unposted.
        for (auto it = _messages.cbegin(); it != _messages.cend(); ++it)
            if (it.value().get() == message.get())
                return true;
        _messages.insert(job.get(), message);
        _folders.insert(job.get(), folder);
        _jobs.insert(job.get(), job);
        // Condition 0 means still loading; takeJob sets 1 when the job is over.
        _waitLocks.insert(message.get(), std::make_shared<ZConditionLock>(0, "ZOMessageLoader wait"));
    }
    // The controller gets the job, with a title, only for a visible load asked for on the main
    // thread; other loads go to the job center directly.
    ZAppController *controller = showsProgress && zIsMainThread() ? ostrel::appController() : nullptr;
    const bool posted = controller ? controller->postJob(job, loadingTitle(*mirrored))
                                   : ZJobCenter::defaultCenter()->postJobIfAbsent(job);
    if (!posted) {
        // A refused job gets no end event, so its entries are taken out here. Another caller may
        // have found them meanwhile and be waiting; takeJob is given no failure for it.
        std::shared_ptr<ZFolder> unused;
        takeJob(job.get(), &unused, std::nullopt);
    }
    return posted;
}

// Removes the entries of a job and returns its message. A second call for the same job returns
// null, which is how the handlers announce one end just once. The folder argument must not be
// null; it is set to null for an unknown job.
std::shared_ptr<ZMessage> ZOMessageLoader::takeJob(const ZJob *job, std::shared_ptr<ZFolder> *folder,
                                                   std::optional<ZException> failure)
{
    std::lock_guard guard(_messagesLock);
    const std::shared_ptr<ZMessage> message = _messages.take(job);
    *folder = _folders.take(job);
    _jobs.remove(job);
    if (!message)
        return nullptr;
    // Written before the wait lock is released with condition 1, so a woken waiter finds its
    // failure in place.
    if (failure)
        _setException(*failure, message.get());
    if (const auto lock = _waitLocks.take(message.get())) {
        if (lock->tryLock())
            lock->unlockWithCondition(1);
    }
    return message;
}

std::shared_ptr<ZMessage> ZOMessageLoader::trackedMessage(const ZJob *job)
{
    std::lock_guard guard(_messagesLock);
    return _messages.value(job);
}

void ZOMessageLoader::_setException(const ZException &exception, const ZMessage *message)
{
    // Each Waiter lives on the stack of a loadMessage call. That call must take this lock to
    // unregister, so it cannot return while its failure is being written.
    std::lock_guard guard(_exceptionsLock);
    for (Waiter *waiter : _exceptions.value(message))
        waiter->failure = exception;
}

void ZOMessageLoader::_addProgressViewItemIfNeededWithJob(const std::shared_ptr<ZJob> &job)
{
    if (!zIsMainThread())
        return;
    ZProgressPanel *panel = ZProgressPanel::sharedProgressPanel();
    // A job that already has a row gets no second one.
    if (!panel || panel->itemWithJob(job.get()))
        return;
    std::shared_ptr<ZMessage> message;
    {
        std::lock_guard guard(_messagesLock);
        // Copied out so that the panel can be called without the lock. A job that ended in the
        // meantime has no message here and gets no row.
        message = _messages.value(job.get());
    }
    if (!message)
        return;
    // A fetch begun silently becomes visible once it has a row, and jobExceptionDidOccur then
    // forwards its failure to the controller.
    if (auto *command = fetchOf(*job))
        command->setPostsStatusChangedNotifications(true);
    panel->addItemWithJob(job, loadingTitle(*message), ZLocalizedString("Command", "Waiting..."));
}

// Loads the message and returns when its job is over, throwing the job's failure if there was one.
// When nothing could be posted it returns at once without throwing.
void ZOMessageLoader::loadMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return;
    Waiter waiter;
    {
        std::lock_guard guard(_exceptionsLock);
        // Registered before the job is posted, so a failure that comes before the wait begins is
        // not lost. Callers waiting for the same message each have a waiter of their own.
        _exceptions[message.get()].append(&waiter);
    }
    const auto unregister = [&] {
        std::lock_guard guard(_exceptionsLock);
        auto it = _exceptions.find(message.get());
        if (it == _exceptions.end())
            return;
        // The list must not keep the address of a waiter whose call has ended, which is why the
        // exception path below unregisters too. The message's entry goes with its last waiter.
        it->removeAll(&waiter);
        if (it->isEmpty())
            _exceptions.erase(it);
    };
    try {
        if (_loadMessage(message, false)) {
            if (!zIsMainThread()) {
                std::shared_ptr<ZConditionLock> lock;
                {
                    std::lock_guard guard(_messagesLock);
                    // The shared pointer keeps the lock alive after takeJob drops it from the
                    // table. A null means the job is over already, so there is nothing to wait
                    // for.
                    lock = _waitLocks.value(message.get());
                }
                if (lock) {
                    lock->lockWhenCondition(1);
                    // Released at once, since several threads may be waiting on this lock and pass
                    // through it one after the other.
                    lock->unlock();
                }
            } else {
                // The main thread keeps serving events (the loader's own
                // notices among them) in slices, and leaves as soon as the
                // job's end is announced.
                while (isMessageLoading(message)) {
                    QEventLoop loop;
                    // Bounds a slice to about a second, after which the while condition is asked
                    // again; a notice that was missed delays the return by no more than that.
                    QTimer::singleShot(1000, &loop, &QEventLoop::quit);
                    // The observer may be called when the loop is gone; the guarded pointer is
                    // null then and the notice does nothing.
                    const QPointer<QEventLoop> guarded(&loop);
                    ZNotificationCenter::defaultCenter().addObserver(
                        &loop, QString(), this, [guarded](const ZNotification &notification) {
                            // A begin notice does not end the slice. The other notices do, even
                            // those about another message, and the while condition then decides
                            // whether to go on.
                            if (guarded && notification.name() != ZOMessageLoaderWillBeginLoadingNotification)
                                guarded->quit();
                        });
                    // Asked again now that the observer is in place: a job that ended just before
                    // would otherwise cost a whole slice.
                    if (isMessageLoading(message))
                        loop.exec();
                    ZNotificationCenter::defaultCenter().removeObserver(&loop);
                }
            }
        }
    } catch (...) {
        unregister();
        throw;
    }
    unregister();
    // Read without the lock: once unregistered, the waiter can no longer be reached by
    // _setException.
    if (waiter.failure)
        throw *waiter.failure;
}

bool ZOMessageLoader::loadMessageInBackground(const std::shared_ptr<ZMessage> &message)
{
    return _loadMessage(message, true);
}

// Also accepts an equal message held in another object, whereas _loadMessage and
// cancelLoadingMessage look for the same object.
bool ZOMessageLoader::isMessageLoading(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return false;
    std::lock_guard guard(_messagesLock);
    for (auto it = _messages.cbegin(); it != _messages.cend(); ++it)
        if (it.value() == message || it.value()->isEqual(*message))
            return true;
    return false;
}

void ZOMessageLoader::cancelLoadingMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return;
    // The shared pointers keep the jobs alive once the lock is released.
    QList<std::shared_ptr<ZJob>> jobs;
    {
        std::lock_guard guard(_messagesLock);
        for (auto it = _messages.cbegin(); it != _messages.cend(); ++it)
            if (it.value().get() == message.get())
                if (auto job = _jobs.value(it.key()).lock())
                    jobs.append(job);
    }
    // A waiting job leaves the center (its cancel event wakes the waiters);
    // a running one is aborted. Both call out (the cancel event takes the
    // lock): never under it.
    for (const auto &job : jobs) {
        if (!ZJobCenter::defaultCenter()->removeJob(job))
            job->abort();
    }
}

// Notices are delivered later on the application's thread, or at once on the calling thread when
// there is no application. The lambda holds the loader, so it is still there at delivery. An end
// notice is posted after takeJob, so isMessageLoading no longer counts that job.
void ZOMessageLoader::postNotice(const QString &name, const QVariantMap &userInfo)
{
    const std::shared_ptr<ZObject> self = sharedSelf();
    const auto post = [self, name, userInfo] {
        ZNotificationCenter::defaultCenter().postNotificationName(name, self, userInfo);
    };
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, post, Qt::QueuedConnection);
    else
        post();
}

void ZOMessageLoader::jobWillBegin(const ZNotification &notification)
{
    const auto job = std::dynamic_pointer_cast<ZJob>(notification.object());
    std::shared_ptr<ZMessage> message;
    {
        std::lock_guard guard(_messagesLock);
        message = job ? _messages.value(job.get()) : nullptr;
    }
    if (!message) {
        ZLog("Message for %@ not found", job ? job->description() : QString());
        // With no sender, the later events of a job the loader does not know no longer come here.
        if (job)
            job->setSender(nullptr);
        return;
    }
    postNotice(ZOMessageLoaderWillBeginLoadingNotification, {{messageKey, zVariant(message)}});
}

void ZOMessageLoader::jobDidEnd(const ZNotification &notification)
{
    const auto job = std::dynamic_pointer_cast<ZJob>(notification.object());
    if (!job)
        return;
    job->setSender(nullptr);
    // An abort that came between the job's start and its work leaves the
    // work undone without a failure: its waiters are told it was aborted.
    const std::shared_ptr<ZMessage> tracked = trackedMessage(job.get());
    // The end of a job does not prove the body arrived, so the files are looked at. This needs the
    // message before takeJob removes it, and runs outside the lock because it reads the disk.
    const bool missing = tracked && shouldLoadMessage(tracked, nullptr);
    // An abort counts only if the body is missing: when it came after the body was written,
    // missing is false and the load is announced as finished.
    const bool aborted = missing && job->hasAborted();
    std::shared_ptr<ZFolder> folder;
    const std::shared_ptr<ZMessage> message =
        takeJob(job.get(), &folder,
                aborted ? std::optional<ZException>(ZException(ZUserAbortException, QStringLiteral("Aborted")))
                        : std::nullopt);
    if (!message) {
        // After a failure or cancel the entries are gone already.
        return;
    }
    postNotice(aborted   ? ZOMessageLoaderDidCancelLoadingNotification
               : missing ? ZOMessageLoaderDidFailLoadingNotification
                         : ZOMessageLoaderDidFinishLoadingNotification,
               {{messageKey, zVariant(message)}, {folderKey, zVariant(folder)}});
}

// Reached when a job is cancelled, as when cancelLoadingMessage removes it from the center. Its
// waiters get ZUserAbortException, which loadMessage throws to its caller.
void ZOMessageLoader::jobDidCancel(const ZNotification &notification)
{
    const auto job = std::dynamic_pointer_cast<ZJob>(notification.object());
    if (!job)
        return;
    job->setSender(nullptr);
    const ZException aborted(ZUserAbortException, QStringLiteral("Aborted"));
    std::shared_ptr<ZFolder> folder;
    const std::shared_ptr<ZMessage> message = takeJob(job.get(), &folder, aborted);
    if (!message) {
        ZLog("Message for %@ not found", job->description());
        return;
    }
    postNotice(ZOMessageLoaderDidCancelLoadingNotification,
               {{messageKey, zVariant(message)}, {folderKey, zVariant(folder)}});
}

void ZOMessageLoader::jobExceptionDidOccur(const ZNotification &notification)
{
    const auto job = std::dynamic_pointer_cast<ZJob>(notification.object());
    const QVariant raised = notification.userInfo().value(exceptionKey);
    // An event that carries no ZException still has to fail the waiters, so a general one is made
    // up for them; the notice below passes on the value as it came.
    const ZException exception = raised.canConvert<ZException>()
                                     ? raised.value<ZException>()
                                     : ZException(NSGenericException, QStringLiteral("Unknown failure"));
    if (!job)
        return;
    job->setSender(nullptr);
    std::shared_ptr<ZFolder> folder;
    const std::shared_ptr<ZMessage> message = takeJob(job.get(), &folder, exception);
    const ZIMAPFetchUIDMessagesCommand *command = fetchOf(*job);
    // False also when the job's target is not a fetch.
    const bool visible = command && command->postsStatusChangedNotifications();
    if (!message) {
        ZLog("Message for %@ not found", job->description());
    } else {
        const bool aborted = exception.name() == ZUserAbortException;
        postNotice(aborted ? ZOMessageLoaderDidCancelLoadingNotification : ZOMessageLoaderDidFailLoadingNotification,
                   {{messageKey, zVariant(message)}, {folderKey, zVariant(folder)}, {exceptionKey, raised}});
        if (!visible)
            return;
    }
    // A visible fetch's failure is the user's to see; a silent one's only
    // reaches the callers that wait for it.
    const std::shared_ptr<ZObject> keep = job;
    const ZNotification forwarded = notification;
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(
            application,
            [forwarded] {
                // Looked up at delivery, not when queued, since the controller may be gone by
                // then.
                if (ZAppController *controller = ostrel::appController())
                    controller->jobExceptionDidOccur(forwarded);
            },
            Qt::QueuedConnection);
}

// Builds the text shown in place of a body that has not been downloaded, naming the sender and
// subject.
std::unique_ptr<QTextDocument> ZOOfflineMessagePlaceholder(const std::shared_ptr<ZMessage> &message)
{
    QString sender;
    QString subject;
    try {
        if (message) {
            sender = ZInetAddress::stringWithAddresses(message->fromAddresses());
            subject = message->subject();
        }
    } catch (const ZException &exception) {
        // A message removed meanwhile still gets a text, with the unknown sender and subject;
        // other failures go to the caller.
        if (exception.name() != ZMessageRemovedException)
            throw;
        // The sender may have been read before the subject raised, so both are reset and the text
        // does not mix known and unknown.
        sender.clear();
        subject = QString();
    }
    if (sender.isEmpty())
        sender = ZLocalizedString("Viewer", "<unknown sender>");
    // Only a null subject is replaced. A message whose subject is empty keeps it, unlike an empty
    // sender.
    if (subject.isNull())
        subject = ZLocalizedString("Viewer", "<unknown subject>");
    const QString text =
        ZLocalizedString("Viewer", "\n\n\nThe message from %1$@ concerning \"%2$@\" has not been downloaded from "
                                   "the server. You need to take this account online in order to download it.");
    auto document = std::make_unique<QTextDocument>();
    QTextCursor cursor(document.get());
    ostrel::ZOTextAttributes attributes = ostrel::ZOViewerTextAttributes();
    // Italic is set only if the family offers it, as a scalable or a listed style; otherwise the
    // font stays as it is.
    if (attributes.font && QFontDatabase::isSmoothlyScalable(attributes.font->family(), QStringLiteral("Italic")))
        attributes.font->setItalic(true);
    else if (attributes.font && QFontDatabase::styles(attributes.font->family()).contains(QStringLiteral("Italic")))
        attributes.font->setItalic(true);
    cursor.insertText(zFormat(text, sender, subject), attributes.charFormat());
    attributes.applyTo(document.get());
    // Comes after the text is complete, so the measured range also covers links inside the sender
    // or subject.
    zak::addURLLinksWithSchemes(document.get(), ostrel::ZOLinkSchemes(), zak::ZBareLinks::Include, QTextCharFormat(),
                                ZRange(0, zak::documentLength(document.get())), 1024);
    return document;
}
