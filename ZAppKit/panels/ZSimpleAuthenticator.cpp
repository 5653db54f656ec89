/*
 * Carries a password request from the calling thread to the GUI client on the main thread and
 * back. passwordInfo() blocks while the client asks, collects the outcome in a PasswordAnswer and
 * interprets it on the calling thread: no client gives null, anything but OK throws, and OK gives
 * a ZPasswordInfo. The client pointer is read only on the main thread, inside the question or in
 * abortPasswordInfo().
 */
#include "ZAppKit/panels/ZSimpleAuthenticator.h"

#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/panels/ZAuthenticatorGUIClient.h"
#include "ZBasic/jobs/ZMainThreadQuestion.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZPasswordInfo.h"

#include <QObject>

Z_DEFINE_CLASS(ZSimpleAuthenticator, ZAuthenticator, 0) {}

namespace {

// The defaults describe a question that never ran: asked is true and the code is Cancel, so
// passwordInfo() throws the abort exception instead of reporting a missing client.
struct PasswordAnswer {
    bool asked = true; // false: there was no client
    int code = ZAuthenticatorGUIClient::CancelCode; // also when the question never ran
    QString password;
    bool savesPassword = false;
};

} // namespace

ZSimpleAuthenticator::~ZSimpleAuthenticator() = default;

std::shared_ptr<ZSimpleAuthenticator> ZSimpleAuthenticator::authenticator()
{
    return std::make_shared<ZSimpleAuthenticator>();
}

ZAuthenticatorGUIClient *ZSimpleAuthenticator::authenticatorGUIClient() const
{
    zAssertMainThread("ZSimpleAuthenticator::authenticatorGUIClient");
    // Casts across from QObject to the client interface; a deleted client, or an object without
    // that interface, gives null.
    return dynamic_cast<ZAuthenticatorGUIClient *>(_guiClient.data());
}

void ZSimpleAuthenticator::setAuthenticatorGUIClient(QObject *client)
{
    zAssertMainThread("ZSimpleAuthenticator::setAuthenticatorGUIClient");
    _guiClient = client;
}

std::shared_ptr<ZPasswordInfo> ZSimpleAuthenticator::passwordInfo()
{
    // The question keeps the authenticator alive should it run after this
    // thread stopped waiting.
    const std::shared_ptr<ZObject> keep = sharedSelf();
    const PasswordAnswer answer = zb::askOnMainThread<PasswordAnswer>(
        [this, keep]() -> PasswordAnswer {
            ZAuthenticatorGUIClient *client = authenticatorGUIClient();
            PasswordAnswer a;
            if (!client) {
                a.asked = false;
                return a;
            }
            a.code = client->askPasswordWithAuthenticator(*this);
            // Read in the same main-thread call as the question, before the field is cleared and
            // before another question can replace the answer.
            a.password = client->password();
            a.savesPassword = client->savesPassword();
            client->setPassword(QString());
            return a;
        },
        PasswordAnswer{});
    if (!answer.asked) {
        ZLog("ZAuthenticatorGUIClient not found");
        return nullptr;
    }
    if (answer.code != ZAuthenticatorGUIClient::OKCode)
        throw ZException(ZUserAbortException, QStringLiteral("Cancel"));
    return ZPasswordInfo::passwordInfoWithUserName(userName(), answer.password,
                                                   answer.savesPassword);
}

void ZSimpleAuthenticator::abortPasswordInfo()
{
    if (ZAuthenticatorGUIClient *client = authenticatorGUIClient())
        client->abortPasswordQuestion();
}
