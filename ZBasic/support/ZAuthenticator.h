#pragma once
// ZAuthenticator: the process-wide password requester. A service that lacks a
// password asks the default authenticator, which keeps the request (URL,
// title, message, save flag) and has its subclass obtain the answer from the
// user, one request at a time: a second request, from any thread, waits until
// the first is answered. The subclass's passwordInfo runs on the requesting
// thread and hops to the main thread itself; a request made on the main
// thread keeps serving the event loop while it waits its turn, so a job
// thread's request that needs the main thread can finish.
//
// Any thread. The request's values stay readable after it until the next one.

#include <QString>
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
    // raises (a cancel: ZUserAbortException) passes through unchanged.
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
    // Asks the user; the base raises through subclassResponsibility.
    virtual std::shared_ptr<ZPasswordInfo> passwordInfo();

private:
    std::mutex _lock;               // held for a whole request
    mutable std::mutex m_stateLock; // guards the request's values below
    ZURL _URL;
    QString _title;
    QString _message;
    bool _savePassword = false;
};
