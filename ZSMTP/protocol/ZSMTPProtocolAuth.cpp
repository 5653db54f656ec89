// The authentication exchanges of ZSMTPProtocol (RFC 4954).
#include "ZSMTP/protocol/ZSMTPProtocol.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/streams/ZBase64.h"
#include "ZBasic/streams/ZLineInputStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZResponse.h"
#include "ZMessage/service/ZService.h"
#include "ZNet/ZNetExceptions.h"

namespace {
// The reply that asks for the next line of an exchange.
constexpr qint64 continueReply = 334;

// Overwrites a buffer that held a credential.
void wipe(QByteArray &bytes)
{
    // The array must not be shared: with a second QByteArray on the same data, fill would detach
    // and overwrite only its own new copy.
    if (!bytes.isEmpty()) bytes.fill('\0');
    bytes.clear();
}

const char *mechanismName(quint64 type)
{
    switch (type) {
    case ZSMTPAuthPlain:
        return "PLAIN";
    case ZSMTPAuthLogin:
        return "LOGIN";
    default:
        return "CRAM-MD5";
    }
}
} // namespace

namespace zsmtp {

ZSMTPAuthRefusal authRefusal(const ZException &refusal)
{
    // A command the server rejects as bad counts against the mechanism, so an automatic login goes
    // on to the next one.
    if (!zb::isName(refusal, ZProtocolCommandFailedException))
        return ZSMTPAuthRefusal::Mechanism;
    // The text is tested before the 4xx range, so a 454 reply carrying 5.7.8 is a matter of
    // credentials and stops the attempts. The blanks around the enhanced code keep 5.7.80 from
    // matching.
    const qint64 code = zm::protocolResponseCode(refusal);
    // "535 5.7.8 Authentication credentials invalid"; some servers put the
    // enhanced code behind another reply code.
    if (code == 535 || zm::protocolResponseString(refusal).contains(QLatin1String(" 5.7.8 ")))
        return ZSMTPAuthRefusal::Credentials;
    if (code >= 400 && code < 500)
        return ZSMTPAuthRefusal::Server;
    return ZSMTPAuthRefusal::Mechanism;
}

} // namespace zsmtp

bool ZSMTPProtocol::mayUseClearText() const
{
    // Worked out at each use, because STARTTLS can change the answer during a connection.
    return allowsClearTextLogin() || isSecure();
}

void ZSMTPProtocol::raiseClearTextRefused(const QString &mechanism) const
{
    QVariantMap info;
    // This entry tells the refusal apart from the other ZAuthNotSupportedExceptions raised here,
    // which carry no user info.
    info.insert(ZSMTPClearTextLoginRefusedKey, true);
    throw ZException(
        ZAuthNotSupportedException,
        zFormat(ZLocalizedString("Protocol", "AUTH %@ would send the password in the clear over a "
                                             "connection without TLS, and clear-text login is not "
                                             "allowed for this account"),
                mechanism),
        info);
}

// A named type goes straight to runMechanism; the automatic type walks the offered mechanisms and
// returns at the first success. Say the server lists CRAM-MD5 and PLAIN and the connection is
// under TLS: a 504 to CRAM-MD5 is remembered and PLAIN is tried. If PLAIN gets 535, that failure
// is raised and the 504 is only logged; if PLAIN gets 504 too, the first one is raised.
void ZSMTPProtocol::authWithAuthType(quint64 type, const QString &userName, const QString &password)
{
    const QString user = userName.isNull() ? QStringLiteral("") : userName;
    const QString pass = password.isNull() ? QStringLiteral("") : password;
    if (type == ZSMTPAuthNone) return;
    if (type == ZSMTPAuthPlain || type == ZSMTPAuthLogin || type == ZSMTPAuthCramMD5) {
        runMechanism(type, user, pass);
        return;
    }
    // The type is compared as a whole, not bit by bit: 6 is not PLAIN and LOGIN together but an
    // unsupported type.
    if (type != ZSMTPAuthAutomatic)
        throw ZException(ZAuthNotSupportedException, QStringLiteral(""));

    std::optional<ZException> firstFailure;
    bool offered = false;
    bool clearTextWithheld = false;
    for (quint64 mechanism : {ZSMTPAuthCramMD5, ZSMTPAuthPlain, ZSMTPAuthLogin}) {
        if (!supportsAuth(mechanism)) continue;
        if (mechanism != ZSMTPAuthCramMD5 && !mayUseClearText()) {
            // Only noted here, since raising would hide the result of a CRAM-MD5 attempt made
            // before.
            clearTextWithheld = true;
            continue;
        }
        offered = true;
        try {
            runMechanism(mechanism, user, pass);
            return;
        } catch (const ZException &e) {
            // A user abort, or a failure that is no protocol exception, says nothing about the
            // mechanism, so no other one is tried.
            if (zb::isName(e, ZUserAbortException) || !zm::isProtocolException(e)) throw;
            if (zb::isName(e, ZProtocolConnectionException)) {
                // The connection is gone: an earlier refusal says more about
                // why logging in failed than the broken line does.
                if (mechanism != ZSMTPAuthCramMD5 && firstFailure) throw *firstFailure;
                throw;
            }
            // The next mechanism only when this one was refused as such:
            // another would send the same refused password again.
            if (zsmtp::authRefusal(e) != ZSMTPAuthRefusal::Mechanism) {
                if (firstFailure)
                    ZLog("%@: %@", "-[ZSMTPProtocol authWithAuthType:userName:password:]", *firstFailure);
                throw;
            }
            if (!firstFailure)
                firstFailure = e;
            else
                ZLog("%@: %@", "-[ZSMTPProtocol authWithAuthType:userName:password:]", e);
        }
    }
    // The order matters: when CRAM-MD5 was refused and PLAIN withheld, the caller gets the
    // server's refusal, not the clear-text one. The last throw is left for a server that offered
    // none of the three.
    if (firstFailure) throw *firstFailure;
    if (!offered && clearTextWithheld)
        raiseClearTextRefused(supportsAuth(ZSMTPAuthPlain) ? QStringLiteral("PLAIN")
                                                           : QStringLiteral("LOGIN"));
    throw ZException(ZAuthNotSupportedException, QStringLiteral(""));
}

void ZSMTPProtocol::runMechanism(quint64 type, const QString &userName, const QString &password)
{
    // The automatic path has already tested this; here it covers a type asked for by name, before
    // AUTH is sent.
    if (type != ZSMTPAuthCramMD5 && !mayUseClearText())
        raiseClearTextRefused(QLatin1String(mechanismName(type)));
    switch (type) {
    case ZSMTPAuthPlain:
        authPlain(userName, password);
        break;
    case ZSMTPAuthLogin:
        authLogin(userName, password);
        break;
    default:
        authCramMD5(userName, password);
        break;
    }
}

// False makes authPlain and authLogin return without sending the user name or password.
bool ZSMTPProtocol::startMechanism(const QString &mechanism)
{
    auto argument = ZArgument::argument();
    argument->addAtom(mechanism);
    const ZResponseList reply = sendCommand(QStringLiteral("AUTH"), argument);
    // Anything but "go on" ends the exchange here: credentials sent after
    // another reply would be read as a command (and logged as one).
    return !reply.isEmpty() && reply.last()->code() == continueReply;
}

std::shared_ptr<ZResponse> ZSMTPProtocol::sendAuthLine(const QByteArray &line)
{
    ZResponseList reply;
    try {
        writeContinuationLine(line, ZCommandTrace::Hidden);
        reply = readResponses();
    } catch (const ZException &e) {
        if (zb::isName(e, ZUserAbortException)) throw;
        // This failure is not a socket exception, so the connection is closed here before the
        // failure takes the same form as a broken one.
        if (zb::isName(e, ZLineTooLongException)) {
            disconnect();
            reply = ZResponseList{byeResponseWithSocketException(e)};
        } else if (znet::isSocketException(e)) {
            reply = ZResponseList{byeResponseWithSocketException(e)};
        } else {
            throw;
        }
    }
    std::shared_ptr<ZResponse> last = reply.isEmpty() ? nullptr : reply.last();
    // Real and synthetic replies are judged in the same place, and an empty list arrives as null,
    // so callers must check the returned pointer.
    handleResult(last);
    return last;
}

void ZSMTPProtocol::sendSecretLine(QByteArray &line)
{
    try {
        sendAuthLine(line);
    } catch (...) {
        wipe(line);
        throw;
    }
    wipe(line);
}

void ZSMTPProtocol::authPlain(const QString &userName, const QString &password)
{
    if (!startMechanism(QStringLiteral("PLAIN"))) return;
    // No authorisation identity: NUL, user, NUL, password.
    QByteArray message = '\0' + userName.toUtf8() + '\0';
    // Kept in a variable of its own so that it can be wiped; a temporary would be released with
    // the password still in it.
    QByteArray secret = password.toUtf8();
    message += secret;
    wipe(secret);
    // For user "a" and password "b" the message is the four bytes 00 61 00 62. The Base64 must
    // have no line breaks, because one would end the line early and leave the rest to be read as
    // another.
    QByteArray line = zb::base64DataWithoutLineBreaks(message);
    wipe(message);
    sendSecretLine(line);
}

// The exchange has two steps, each opened by a 334: the first asks for the user name, the second
// for the password. The prompt's text is not looked at, only its code.
void ZSMTPProtocol::authLogin(const QString &userName, const QString &password)
{
    if (!startMechanism(QStringLiteral("LOGIN"))) return;
    const std::shared_ptr<ZResponse> afterUser =
        sendAuthLine(zb::base64DataWithoutLineBreaks(userName.toUtf8()));
    // Without a second 334 the password is neither encoded nor sent.
    if (!afterUser || afterUser->code() != continueReply) return;
    QByteArray secret = password.toUtf8();
    QByteArray line = zb::base64DataWithoutLineBreaks(secret);
    wipe(secret);
    sendSecretLine(line);
}

// Sends AUTH itself instead of through startMechanism, because it needs the text of the 334 reply,
// which holds the challenge, and not just its code.
void ZSMTPProtocol::authCramMD5(const QString &userName, const QString &password)
{
    auto argument = ZArgument::argument();
    argument->addAtom(QStringLiteral("CRAM-MD5"));
    const ZResponseList reply = sendCommand(QStringLiteral("AUTH"), argument);
    const std::shared_ptr<ZResponse> last = reply.isEmpty() ? nullptr : reply.last();
    if (!last || last->code() != continueReply) return;
    // The challenge is read from the cursor onwards, so the cursor has to be placed first.
    last->reset();
    last->skipSpaces();
    // A challenge that is not Base64 is answered all the same: the server
    // then refuses, and says why.
    const QByteArray challenge = zb::initWithBase64Data(last->remainingDataByTrimmingNewline(true),
                                                        ZBase64UnpaddedTail::Keep);
    QByteArray key = password.toUtf8();
    // The password is the HMAC key and the decoded challenge the data; a null challenge is
    // replaced by an empty one so that there is still an answer to send.
    const QString digest = zb::hexHMACWithKey(challenge.isNull() ? QByteArray("") : challenge, key,
                                              QStringLiteral("md5"));
    wipe(key);
    // The answer is the user name, a blank and the hex digest, in Base64. The password itself does
    // not go over the line, which is why runMechanism asks for no TLS here.
    QByteArray answer =
        zb::base64DataWithoutLineBreaks(zFormat("%@ %@", userName, digest).toUtf8());
    sendSecretLine(answer);
}
