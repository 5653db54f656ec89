#include "ZBasic/support/ZAuthenticator.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZCaughtException.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"
#include "ZBasic/text/ZURLExtensions.h"

#include <QCoreApplication>
#include <algorithm>

Z_DEFINE_CLASS(ZAuthenticator, ZObject, 0) {}

namespace {
// The default authenticator's slot. Never freed: a job thread may ask for it
// until the process ends.
struct DefaultSlot {
    std::mutex lock;
    std::shared_ptr<ZAuthenticator> authenticator; // guarded by lock
};

DefaultSlot &defaultSlot()
{
    static auto *slot = new DefaultSlot;
    return *slot;
}

// The authenticators that have work for the main loop (a queue to serve, a
// question to close). The queued call that wakes the main loop carries no
// data and finds its work here, behind our own lock: what crosses threads
// inside Qt's event is invisible to thread checkers. Never freed.
struct MainLoopWork {
    std::mutex mutex;
    std::vector<std::weak_ptr<ZAuthenticator>> authenticators; // guarded by mutex
};

MainLoopWork &mainLoopWork()
{
    static auto *work = new MainLoopWork;
    return *work;
}
} // namespace

struct ZAuthenticator::Request {
    enum class State { Queued, Asking, Answered, Aborted };

    ZURL url;
    QString title;
    QString message;
    bool savePassword = false;
    State state = State::Queued;          // guarded by m_queueLock
    bool closing = false;                 // guarded by m_queueLock; abortPasswordInfo sent
    std::shared_ptr<ZPasswordInfo> info;  // guarded by m_queueLock; once answered
    std::optional<ZException> failure;    // guarded by m_queueLock; once answered

    bool isOver() const { return state == State::Answered || state == State::Aborted; }
};

ZAuthenticator::~ZAuthenticator() = default;

std::shared_ptr<ZAuthenticator> ZAuthenticator::defaultAuthenticator()
{
    DefaultSlot &slot = defaultSlot();
    std::lock_guard lock(slot.lock);
    return slot.authenticator;
}

void ZAuthenticator::setDefaultAuthenticator(const std::shared_ptr<ZAuthenticator> &authenticator)
{
    std::shared_ptr<ZAuthenticator> previous;
    {
        DefaultSlot &slot = defaultSlot();
        std::lock_guard lock(slot.lock);
        previous = std::exchange(slot.authenticator, authenticator);
    }
    // `previous` goes here, outside the lock: its destructor is a call out.
}

std::shared_ptr<ZAuthenticator::Request>
ZAuthenticator::makeRequest(const ZURL &url, const QString &title, const QString &message,
                            bool savePassword) const
{
    auto request = std::make_shared<Request>();
    request->url = url;
    request->title = title;
    request->message = message;
    request->savePassword = savePassword;
    return request;
}

std::shared_ptr<ZPasswordInfo> ZAuthenticator::requestPasswordInfoForURL(const ZURL &url,
                                                                         const QString &title,
                                                                         const QString &message,
                                                                         bool savePassword)
{
    const std::shared_ptr<Request> request = makeRequest(url, title, message, savePassword);
    return zIsMainThread() ? requestOnMainThread(request) : requestFromOtherThread(request);
}

std::shared_ptr<ZPasswordInfo> ZAuthenticator::requestOnMainThread(const std::shared_ptr<Request> &request)
{
    {
        std::lock_guard lock(m_queueLock);
        // The question on screen runs a nested event loop below us: waiting
        // for it here would wait for ourselves.
        if (m_current)
            ZException::raise(NSInternalInconsistencyException,
                              "A password question is already being answered on the main thread");
        request->state = Request::State::Asking;
        m_current = request;
    }
    answer(request);
    return outcome(*request);
}

std::shared_ptr<ZPasswordInfo> ZAuthenticator::requestFromOtherThread(const std::shared_ptr<Request> &request)
{
    if (!QCoreApplication::instance())
        ZException::raise(NSInternalInconsistencyException,
                          "There is no main thread to ask for a password");
    // The hook first: a job aborted already ends the request here, before
    // it is queued. The hook keeps this authenticator alive, since it may
    // run on the aborting thread while this one already returns.
    const auto self = std::static_pointer_cast<ZAuthenticator>(sharedSelf());
    if (!self)
        ZException::raise(NSInternalInconsistencyException,
                          "An authenticator that answers other threads must be shared");
    const std::shared_ptr<ZJob> job = ZJob::currentJob();
    const quint64 hook = job ? job->addAbortHook([self, request] { self->abortRequest(request); }) : 0;
    bool queued = false;
    {
        std::lock_guard lock(m_queueLock);
        if (!request->isOver()) {
            m_queue.push_back(request);
            queued = true;
        }
    }
    if (queued)
        wakeMainLoop();
    {
        std::unique_lock lock(m_queueLock);
        m_answered.wait(lock, [&] { return request->isOver(); });
    }
    if (hook)
        job->removeAbortHook(hook);
    return outcome(*request);
}

std::shared_ptr<ZPasswordInfo> ZAuthenticator::outcome(const Request &request)
{
    std::unique_lock lock(m_queueLock);
    if (request.state == Request::State::Aborted) {
        lock.unlock();
        zb::raise(ZUserAbortException, nullptr, "Aborted");
    }
    if (request.failure) {
        const ZException failure = *request.failure;
        lock.unlock();
        failure.raise();
    }
    return request.info;
}

void ZAuthenticator::wakeMainLoop()
{
    QCoreApplication *app = QCoreApplication::instance();
    const auto self = std::static_pointer_cast<ZAuthenticator>(sharedSelf());
    if (!app || !self)
        return;
    {
        MainLoopWork &work = mainLoopWork();
        std::lock_guard lock(work.mutex);
        work.authenticators.push_back(self);
    }
    QMetaObject::invokeMethod(app, [] { doMainLoopWork(); }, Qt::QueuedConnection);
}

void ZAuthenticator::doMainLoopWork()
{
    std::vector<std::weak_ptr<ZAuthenticator>> due;
    {
        MainLoopWork &work = mainLoopWork();
        std::lock_guard lock(work.mutex);
        due.swap(work.authenticators);
    }
    for (const std::weak_ptr<ZAuthenticator> &weak : due) {
        if (const std::shared_ptr<ZAuthenticator> authenticator = weak.lock()) {
            authenticator->closeAbortedQuestion();
            authenticator->serveQueue();
        }
    }
}

void ZAuthenticator::closeAbortedQuestion()
{
    {
        std::lock_guard lock(m_queueLock);
        if (!m_current || m_current->state != Request::State::Aborted || m_current->closing)
            return;
        m_current->closing = true;
    }
    abortPasswordInfo();
}

void ZAuthenticator::serveQueue()
{
    zAssertMainThread("ZAuthenticator::serveQueue");
    for (;;) {
        std::shared_ptr<Request> next;
        {
            std::lock_guard lock(m_queueLock);
            // A question on screen serves the queue when it ends.
            if (m_current || m_queue.empty())
                return;
            next = m_queue.front();
            m_queue.pop_front();
            next->state = Request::State::Asking;
            m_current = next;
        }
        answer(next);
    }
}

void ZAuthenticator::answer(const std::shared_ptr<Request> &request)
{
    {
        std::lock_guard state(m_stateLock);
        _URL = request->url;
        _title = request->title;
        _message = request->message;
        _savePassword = request->savePassword;
    }
    std::shared_ptr<ZPasswordInfo> info;
    std::optional<ZException> failure;
    try {
        info = passwordInfo();
    } catch (...) {
        failure = zb::currentExceptionAsZException();
    }
    bool waiting = false;
    {
        std::lock_guard lock(m_queueLock);
        m_current.reset();
        if (request->state == Request::State::Asking) {
            request->state = Request::State::Answered;
            request->info = std::move(info);
            request->failure = std::move(failure);
        }
        waiting = !m_queue.empty();
    }
    m_answered.notify_all();
    // Requests that came while this one was on screen found it busy.
    if (waiting)
        wakeMainLoop();
}

void ZAuthenticator::abortRequest(const std::shared_ptr<Request> &request)
{
    bool asking = false;
    {
        std::lock_guard lock(m_queueLock);
        if (request->isOver())
            return;
        asking = request->state == Request::State::Asking;
        request->state = Request::State::Aborted;
        std::erase(m_queue, request);
    }
    m_answered.notify_all();
    // The question on screen is closed from the main loop.
    if (asking)
        wakeMainLoop();
}

std::shared_ptr<ZPasswordInfo> ZAuthenticator::passwordInfo()
{
    zb::subclassResponsibility(this, zsel("passwordInfo"));
}

void ZAuthenticator::abortPasswordInfo() {}

ZURL ZAuthenticator::URL() const
{
    std::lock_guard state(m_stateLock);
    return _URL;
}

QString ZAuthenticator::scheme() const
{
    return URL().scheme();
}

QString ZAuthenticator::userName() const
{
    return zb::decodeURLPart(URL().user());
}

QString ZAuthenticator::hostName() const
{
    return URL().host();
}

std::optional<int> ZAuthenticator::port() const
{
    const int p = URL().port();
    return p < 0 ? std::nullopt : std::optional<int>(p);
}

QString ZAuthenticator::title() const
{
    std::lock_guard state(m_stateLock);
    return _title;
}

QString ZAuthenticator::message() const
{
    std::lock_guard state(m_stateLock);
    return _message;
}

bool ZAuthenticator::savePassword() const
{
    std::lock_guard state(m_stateLock);
    return _savePassword;
}
