#pragma once
// ZAuthenticator: the process-wide password requester. A service that lacks a
// password asks the default authenticator, which keeps the request (URL,
// title, message, save flag) and has its subclass obtain the answer from the
// user, one question at a time, always on the main thread.
//
// Requests from other threads join a queue that the main thread serves in
// order from its event loop: the asking thread waits with no lock held, and
// its wait ends with ZUserAbortException when its job (ZJob::currentJob) is
// aborted, for instance by the user's cancel or by the quit. A request made
// on the main thread is answered at once. A subclass (the password panel)
// implements passwordInfo, which may run a modal dialog, and abortPasswordInfo,
// which closes that dialog when its asker has gone.
//
// Any thread; owned through std::shared_ptr. m_queueLock guards the queue and
// the request states, m_stateLock the request's values; neither is held while
// calling out. The request's values stay readable after it until the next
// question.

#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

#include "Platform/core/ZURL.h"
#include "Platform/runtime/ZObject.h"

class ZPasswordInfo;

class ZAuthenticator : public ZObject {
    Z_OBJECT(ZAuthenticator)
public:
    ~ZAuthenticator() override;

    // Null until set.
    static std::shared_ptr<ZAuthenticator> defaultAuthenticator();
    static void setDefaultAuthenticator(const std::shared_ptr<ZAuthenticator> &authenticator);

    // The answer of passwordInfo (null when it gave none); what passwordInfo
    // raises (a cancel: ZUserAbortException "Cancel") passes through, as a
    // copy on the asking thread. Off the main thread: waits for its turn and
    // the answer; raises ZUserAbortException "Aborted" when the asking job is
    // aborted, and NSInternalInconsistencyException when there is no
    // application (no main thread to ask). On the main thread: raises
    // NSInternalInconsistencyException while another question is being
    // answered there, since it could only wait for itself.
    std::shared_ptr<ZPasswordInfo> requestPasswordInfoForURL(const ZURL &url, const QString &title,
                                                             const QString &message, bool savePassword);

    ZURL URL() const;
    // The parts of the URL as written, but the user name is percent-decoded
    // ("a%40b.example" is the user "a@b.example").
    QString scheme() const;
    QString userName() const;
    QString hostName() const;
    // No value when the URL has no port.
    std::optional<int> port() const;
    QString title() const;
    QString message() const;
    bool savePassword() const;

protected:
    ZAuthenticator() = default;
    // Asks the user about the current request (URL, title, message,
    // savePassword) and answers, or raises. Main thread only, one question at
    // a time; it may run a nested event loop. The base raises through
    // subclassResponsibility.
    virtual std::shared_ptr<ZPasswordInfo> passwordInfo();
    // The asker of the question that passwordInfo is answering has gone (its
    // job was aborted): end the question soon, for example by rejecting the
    // dialog; whatever passwordInfo then answers is dropped. Main thread,
    // while passwordInfo runs. The base does nothing.
    virtual void abortPasswordInfo();

private:
    struct Request;

    std::shared_ptr<Request> makeRequest(const ZURL &url, const QString &title,
                                         const QString &message, bool savePassword) const;
    std::shared_ptr<ZPasswordInfo> requestOnMainThread(const std::shared_ptr<Request> &request);
    std::shared_ptr<ZPasswordInfo> requestFromOtherThread(const std::shared_ptr<Request> &request);
    // Has the main loop serve the queue and close an aborted question.
    void wakeMainLoop();
    static void doMainLoopWork();
    void closeAbortedQuestion();
    void serveQueue();
    // Asks passwordInfo about the request and records the outcome.
    void answer(const std::shared_ptr<Request> &request);
    void abortRequest(const std::shared_ptr<Request> &request);
    // The answer, or what ended the request, raised.
    std::shared_ptr<ZPasswordInfo> outcome(const Request &request);

    mutable std::mutex m_queueLock;
    std::condition_variable m_answered;         // signalled when a request is answered or aborted
    std::deque<std::shared_ptr<Request>> m_queue; // guarded by m_queueLock; oldest first
    std::shared_ptr<Request> m_current;         // guarded by m_queueLock; being answered

    mutable std::mutex m_stateLock; // guards the request's values below
    ZURL _URL;
    QString _title;
    QString _message;
    bool _savePassword = false;
};
