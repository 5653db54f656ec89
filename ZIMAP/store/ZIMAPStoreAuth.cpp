// How ZIMAPStore logs in: the password's road from the URL or the account,
// and the mechanisms tried in turn until the server refuses the credentials.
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

// What a NO to a login says about it (RFC 5530's response codes).
enum class ZIMAPLoginRefusal {
    Mechanism,   // this way of logging in: the next one may do
    Credentials, // the user name or password: no other way may try them again
    Server,      // the server takes no login now, whatever the way
};

// The response code's atom of a tagged reply line ("A1 NO [CANNOT] ..."),
// upper case; empty when there is none.
QString imapResponseCodeAtom(const QString &line)
{
    const qsizetype afterTag = line.indexOf(QLatin1Char(' '));
    const qsizetype afterStatus = afterTag < 0 ? -1 : line.indexOf(QLatin1Char(' '), afterTag + 1);
    if (afterStatus < 0 || afterStatus + 1 >= line.size() || line.at(afterStatus + 1) != QLatin1Char('['))
        return {};
    qsizetype end = afterStatus + 2;
    while (end < line.size() && line.at(end) != QLatin1Char(']') && line.at(end) != QLatin1Char(' '))
        ++end;
    return line.mid(afterStatus + 2, end - afterStatus - 2).toUpper();
}

ZIMAPLoginRefusal imapLoginRefusal(const ZException &no)
{
    const QString code = imapResponseCodeAtom(zm::protocolResponseString(no));
    // EXPIRED: the password no longer opens the account; the user must give another.
    if (code == QLatin1String("AUTHENTICATIONFAILED") || code == QLatin1String("EXPIRED"))
        return ZIMAPLoginRefusal::Credentials;
    // A subsystem down, a login only over a private connection, an account
    // the administrator closed: another mechanism changes none of them, and
    // asking for the password again would blame the wrong thing.
    if (code == QLatin1String("UNAVAILABLE") || code == QLatin1String("PRIVACYREQUIRED") ||
        code == QLatin1String("CONTACTADMIN"))
        return ZIMAPLoginRefusal::Server;
    // CANNOT, AUTHORIZATIONFAILED (the identity we asked to act as), other
    // codes, or none at all.
    return ZIMAPLoginRefusal::Mechanism;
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
            if (zb::isName(e, ZProtocolCommandFailedException)) {
                // Refused credentials end the attempt: each further mechanism
                // would only count one more failure towards a lock-out.
                const ZIMAPLoginRefusal refusal = imapLoginRefusal(e);
                if (refusal == ZIMAPLoginRefusal::Credentials)
                    raiseAuthenticateFailed(user, e);
                if (refusal == ZIMAPLoginRefusal::Server)
                    throw;
                kept = e;
            } else if (zm::isProtocolException(e))
                ZLog("%@: %@", authenticateMethod, e);
            else
                throw;
        }
    }
    if (kept)
        raiseAuthenticateFailed(user, *kept);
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

void ZIMAPStore::raiseAuthenticateFailed(const QString &user, const ZException &refusal) const
{
    zb::raise(ZAuthenticateFailedException, &refusal, "%@",
              zFormat(localized("Failed in authentication for user \"%@\" on \"%@\": %@"), user, hostName(),
                      refusal.reason()));
    Q_UNREACHABLE();
}
