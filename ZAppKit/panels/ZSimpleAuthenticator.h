#pragma once
// ZSimpleAuthenticator: the default authenticator of the application. It asks
// its GUI client (the shared ZPasswordPanel) on the main thread and turns the
// answer into a ZPasswordInfo with the user name of the request's URL (the
// user cannot change it), or raises ZUserAbortException ("Cancel") when the
// user cancelled or did not answer in time. The client's field is cleared as
// soon as the answer is read.
//
// Requests come from any thread; ZAuthenticator queues them and asks on the
// main thread, one at a time. When the asking job is aborted, the question on
// screen is closed (the client's abortPasswordQuestion). Without a client the
// request logs "ZAuthenticatorGUIClient not found" and answers nothing.
//
// The client is a QObject that is not owned and is touched only on the main
// thread. Make instances with std::make_shared.

#include <QPointer>

#include "ZBasic/support/ZAuthenticator.h"

class QObject;
class ZAuthenticatorGUIClient;

class ZSimpleAuthenticator : public ZAuthenticator {
    Z_OBJECT(ZSimpleAuthenticator)
public:
    ZSimpleAuthenticator() = default;
    ~ZSimpleAuthenticator() override;
    // A new authenticator without a client.
    static std::shared_ptr<ZSimpleAuthenticator> authenticator();

    // Main thread only. The client must be a QObject implementing
    // ZAuthenticatorGUIClient; anything else counts as no client.
    ZAuthenticatorGUIClient *authenticatorGUIClient() const;
    void setAuthenticatorGUIClient(QObject *client);

protected:
    std::shared_ptr<ZPasswordInfo> passwordInfo() override;
    void abortPasswordInfo() override;

private:
    QPointer<QObject> _guiClient; // main thread only
};
