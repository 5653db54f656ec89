// How ZIMAPStore logs in: the password's road from the URL or the account,
// and the mechanisms tried in turn.
#include "ZIMAP/store/ZIMAPStore.h"

#include <functional>
#include <optional>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/protocol/ZIMAPProtocol.h"
#include "ZMessage/service/ZProtocolException.h"

namespace {
const char *const authenticateMethod = "-[ZIMAPStore(Protected) protocolAuthenticate]";

QString localized(const char *text)
{
    return ZLocalizedString("Service", text);
}
} // namespace

void ZIMAPStore::protocolAuthenticate()
{
    std::shared_ptr<ZIMAPProtocol> p = imapProtocol();
    // A PREAUTH greeting means the server already knows who we are.
    if (p->state() == ZIMAPProtocol::AuthenticatedState)
        return;

    loginWithPassword(
        [&](const QString &user, const QString &pass) { authenticateWith(*p, user, pass); },
        UnansweredLogin::KeepsUser);
}

void ZIMAPStore::authenticateWith(ZIMAPProtocol &p, const QString &user, const QString &pass)
{
    // PLAIN, LOGIN and the LOGIN command carry the password itself.
    const bool clearTextAllowed = allowsClearTextLogin() || p.isSecure();
    struct Attempt {
        bool offered;
        bool clearText;
        std::function<void()> run;
    };
    const Attempt attempts[] = {
        {p.supportsAuthType(QStringLiteral("CRAM-MD5")), false, [&] { p.authCRAM_MD5(user, pass); }},
        {p.supportsAuthType(QStringLiteral("PLAIN")), true, [&] { p.authPlain(user, user, pass); }},
        {p.supportsAuthType(QStringLiteral("LOGIN")), true, [&] { p.authLogin(user, pass); }},
        {!p.hasCapability(QStringLiteral("LOGINDISABLED")), true, [&] { p.login(user, pass); }},
    };

    std::optional<ZException> kept;
    bool attempted = false;
    bool clearTextWithheld = false;
    for (const Attempt &attempt : attempts) {
        if (!attempt.offered)
            continue;
        if (attempt.clearText && !clearTextAllowed) {
            clearTextWithheld = true;
            continue;
        }
        const bool later = attempted;
        attempted = true;
        try {
            attempt.run();
            return;
        } catch (const ZException &e) {
            if (later && kept)
                ZLog("%@: %@", authenticateMethod, *kept);
            if (zb::isName(e, ZUserAbortException) || zb::isName(e, ZProtocolConnectionException))
                throw;
            if (zb::isName(e, ZProtocolCommandFailedException))
                kept = e;
            else if (zm::isProtocolException(e))
                ZLog("%@: %@", authenticateMethod, e);
            else
                throw;
        }
    }
    if (kept)
        zb::raise(ZAuthenticateFailedException, &*kept, "%@",
                  zFormat(localized("Failed in authentication for user \"%@\" on \"%@\": %@"), user, hostName(),
                          kept->reason()));
    if (!attempted && clearTextWithheld)
        throw ZException(ZAuthNotSupportedException,
                         zFormat(localized("The server \"%@\" offers no way to log in without sending the "
                                           "password in the clear, and this account does not allow a "
                                           "clear-text login."),
                                 hostName()));
    throw ZException(ZAuthNotSupportedException,
                     zFormat(localized("No authentication mechanisms are supported by the server \"%@\"."),
                             hostName()));
}
