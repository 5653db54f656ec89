/*
 * Runs the SMTP side of a connection: greeting, STARTTLS, login and QUIT, on a ZSMTPProtocol that
 * protocolConnect installs. The greeting comes first because the extensions the server offers
 * decide whether TLS or AUTH can go ahead. Settings such as the sender, the local domain and the
 * notification options are turned into the text the commands carry. Protocol errors that the
 * caller must tell apart are translated into exceptions naming the host, and others pass through
 * unchanged.
 */
#include "ZSMTP/transport/ZSMTPTransport.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZHeaderNames.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZTransportNames.h"
#include "ZNet/ZInetSocket.h"
#include "ZSMTP/protocol/ZSMTPProtocol.h"

#include <arpa/inet.h>
#include <netinet/in.h>

const QString ZSMTPTransportLocalDomain = QStringLiteral("ZSMTPTransportLocalDomain");

Z_DEFINE_CLASS(ZSMTPTransport, ZTransport, 0) {}

namespace {
QString localized(const char *text)
{
    return ZLocalizedString("Service", text);
}

QString noMechanismsText()
{
    // The placeholder stays in the looked-up text, so the key is constant; the callers fill in the
    // host name afterwards.
    return localized("No authentication mechanisms are supported by the server \"%@\".");
}
} // namespace

ZSMTPTransport::ZSMTPTransport() = default;

ZSMTPTransport::~ZSMTPTransport()
{
    clearCache();
}

std::shared_ptr<ZSMTPTransport>
ZSMTPTransport::transportWithSession(const std::shared_ptr<ZSession> &session, const ZURL &url)
{
    return ZService::serviceWithSession<ZSMTPTransport>(session, url);
}

std::shared_ptr<ZSMTPProtocol> ZSMTPTransport::smtpProtocol() const
{
    // Null when there is no protocol or it is of another kind. The greeting and login methods use
    // the result unchecked, so they need protocolConnect to have run.
    return std::dynamic_pointer_cast<ZSMTPProtocol>(protocol());
}

QString ZSMTPTransport::domainName() const
{
    // A name set on this transport wins over the user default. Null means neither exists, and the
    // callers then choose their own fallback.
    if (!_domainName.isNull()) return _domainName;
    const QVariant configured =
        ZUserDefaults::standardUserDefaults().objectForKey(ZSMTPTransportLocalDomain);
    return configured.isValid()
               ? ZUserDefaults::standardUserDefaults().stringForKey(ZSMTPTransportLocalDomain)
               : QString();
}

void ZSMTPTransport::setAddrSpec(const QString &addrSpec)
{
    if (addrSpec.trimmed().isEmpty()) {
        _addrSpec = QString();
        return;
    }
    // The member is assigned only after encoding and checking succeed, so a rejected address
    // leaves the previous sender in place.
    const QByteArray wire =
        ZInetAddress::initMailboxWithAddrSpec(addrSpec.trimmed(), QString())->encodedAddrSpec();
    if (!zsmtp::isUsableAddrSpec(wire))
        throw ZException(ZInvalidAddressException,
                         zFormat("\"%@\" cannot be the sender of a message", addrSpec));
    // Lossless, because the check above let only printable ASCII through.
    _addrSpec = QString::fromLatin1(wire);
}

QString ZSMTPTransport::DSNNotify() const
{
    if (_notifyOptions == 0) return QString();
    // NEVER is reported only when it is the whole option value, as it may not be combined with
    // other keywords. Success and delay together give "SUCCESS,DELAY".
    if (_notifyOptions == ZSMTPNotifyNever) return QStringLiteral("NEVER");
    QStringList names;
    if (_notifyOptions & ZSMTPNotifySuccess) names << QStringLiteral("SUCCESS");
    if (_notifyOptions & ZSMTPNotifyFailure) names << QStringLiteral("FAILURE");
    if (_notifyOptions & ZSMTPNotifyDelay) names << QStringLiteral("DELAY");
    return names.isEmpty() ? QString() : names.join(QLatin1Char(','));
}

QString ZSMTPTransport::DSNRet() const
{
    if (_returnOption == ZSMTPReturnFull) return QStringLiteral("FULL");
    if (_returnOption == ZSMTPReturnHeaders) return QStringLiteral("HDRS");
    return QString();
}

QStringList ZSMTPTransport::ignoringHeaders(bool isResent) const
{
    // For a resend only Resent-Bcc is left out; a Bcc header of the original message is not in the
    // list.
    QStringList names{isResent ? ZStrResentBcc : ZStrBcc, ZStrContentLength};
    if (_sendsWithoutMessageID) names << ZStrMessageID;
    return names;
}

QString ZSMTPTransport::addressLiteral() const
{
    std::shared_ptr<ZProtocol> p = protocol();
    if (!p || !p->socket()) return QString();
    QByteArray address;
    try {
        address = p->socket()->localAddress();
    } catch (const ZException &e) {
        return QString(); // no literal; the caller falls back to "localhost"
    }
    char text[INET6_ADDRSTRLEN] = {};
    sa_family_t family = 0;
    // The bytes hold a raw socket address. Its family is copied out first to choose the structure,
    // and a buffer too short for it leaves the family at 0, which yields null.
    if (address.size() >= qsizetype(sizeof family))
        std::memcpy(&family, address.constData(), sizeof family);
    if (family == AF_INET && address.size() >= qsizetype(sizeof(sockaddr_in))) {
        sockaddr_in in;
        // Copied into a local structure because the byte buffer promises no alignment for
        // sockaddr_in; the size test above keeps the copy inside the buffer.
        std::memcpy(&in, address.constData(), sizeof in);
        if (inet_ntop(AF_INET, &in.sin_addr, text, sizeof text))
            return QStringLiteral("[%1]").arg(QLatin1String(text));
    } else if (family == AF_INET6 && address.size() >= qsizetype(sizeof(sockaddr_in6))) {
        sockaddr_in6 in6;
        std::memcpy(&in6, address.constData(), sizeof in6);
        if (inet_ntop(AF_INET6, &in6.sin6_addr, text, sizeof text))
            return QStringLiteral("[IPv6:%1]").arg(QLatin1String(text));
    }
    return QString();
}

QString ZSMTPTransport::ehloName() const
{
    QString name = domainName();
    if (name.isNull()) name = addressLiteral();
    return name.isNull() ? QStringLiteral("localhost") : name;
}

void ZSMTPTransport::protocolConnect()
{
    connectProtocol(std::make_shared<ZSMTPProtocol>());
}

bool ZSMTPTransport::sayEHLO()
{
    try {
        smtpProtocol()->ehlo(ehloName());
        return true;
    } catch (const ZException &e) {
        // Only a rejected command means that the server does not know EHLO. Any other failure,
        // such as a lost connection, goes on to the caller.
        if (!zb::isName(e, ZProtocolBadCommandException)) throw;
        return false;
    }
}

void ZSMTPTransport::startTLS()
{
    std::shared_ptr<ZSMTPProtocol> p = smtpProtocol();
    // The order matters: supportsExtension can answer only from the EHLO reply, and a refused EHLO
    // ends the test before it is asked.
    if (!sayEHLO() || !p->supportsExtension(QStringLiteral("STARTTLS")))
        throw ZException(
            ZTLSNotSupportedException,
            zFormat(localized("STARTTLS is not supported by the server \"%@\"."), hostName()));
    // The certificate check and the host name check are separate settings; an empty name is passed
    // when the second is off.
    p->startTLS(verifiesCertificate(), checksHostName() ? hostName() : QString());
}

void ZSMTPTransport::protocolAuthenticate()
{
    std::shared_ptr<ZSMTPProtocol> p = smtpProtocol();
    // Login and delivery notification options both rely on extensions, so either forces an EHLO
    // attempt even when the protocol does not report support for it.
    const bool wantsEHLO =
        p->supportsEHLO() || usesAuth() || _notifyOptions != 0 || _returnOption != 0;
    const bool saidEHLO = wantsEHLO && sayEHLO();
    // Without a login the greeting is all that is needed. If EHLO was refused or not wanted,
    // control runs on to HELO below, even when notification options are set.
    if (saidEHLO && !usesAuth()) return;
    if (usesAuth()) {
        // There is no HELO fallback with a login, because AUTH is an extension announced in the
        // EHLO reply.
        if (!saidEHLO || !p->supportsExtension(QStringLiteral("AUTH")))
            throw ZException(ZAuthNotSupportedException, zFormat(noMechanismsText(), hostName()));
        authenticate();
        return;
    }
    // HELO never names the address literal: only a name, or "localhost".
    const QString name = domainName();
    p->helo(name.isNull() ? QStringLiteral("localhost") : name);
}

void ZSMTPTransport::authenticate()
{
    std::shared_ptr<ZSMTPProtocol> p = smtpProtocol();
    loginWithPassword(
        [&](const QString &user, const QString &pass) {
            // Has to be set before the attempt, since it limits which mechanisms authWithAuthType
            // may use.
            p->setAllowsClearTextLogin(allowsClearTextLogin());
            try {
                p->authWithAuthType(_authType, user, pass);
            } catch (const ZException &e) {
                // A temporary refusal is the server's state, not the password's:
                // it stays a protocol error rather than a password question.
                if (zb::isName(e, ZProtocolCommandFailedException) &&
                    zsmtp::authRefusal(e) != ZSMTPAuthRefusal::Server)
                    zb::raise(
                        ZAuthenticateFailedException, &e, "%@",
                        zFormat(localized("Failed in authentication for user \"%@\" on \"%@\": %@"),
                                user, hostName(), e.reason()));
                // One exception name covers two causes, told apart by a flag in its user info.
                // When clear-text login was the obstacle, the user info is passed along so that
                // callers can still see the flag.
                if (zb::isName(e, ZAuthNotSupportedException)) {
                    if (e.userInfo().value(ZSMTPClearTextLoginRefusedKey).toBool())
                        throw ZException(
                            ZAuthNotSupportedException,
                            zFormat(
                                localized(
                                    "The server \"%@\" offers no way to log in without sending "
                                    "the password in the clear, and this account does not allow "
                                    "a clear-text login."),
                                hostName()),
                            e.userInfo());
                    throw ZException(ZAuthNotSupportedException,
                                     zFormat(noMechanismsText(), hostName()));
                }
                throw;
            }
        },
        UnansweredLogin::ClearsUser);
}

void ZSMTPTransport::protocolClose()
{
    std::shared_ptr<ZSMTPProtocol> p = smtpProtocol();
    // Nothing to close, so a second call after the protocol was released does nothing.
    if (!p) return;
    // A failed QUIT is held back until the protocol has been released, then thrown. Throwing at
    // once would leave the dead connection installed.
    std::optional<ZException> failure;
    try {
        p->quit();
    } catch (const ZException &e) {
        failure = e;
    }
    setProtocol(nullptr);
    if (failure) throw *failure;
}

void ZSMTPTransport::clearCache()
{
    // Drops only what belongs to a single send; the sender, login and notification settings stay
    // for the next one.
    _message = QVariant();
    _validSentAddr.clear();
    _validUnsentAddr.clear();
    _invalidAddr.clear();
    _isResent = false;
    _isMDN = false;
}

void ZSMTPTransport::closeIgnoringFailures()
{
    try {
        close();
    } catch (const std::exception &) {
        // The send already failed; that failure is the one the caller needs.
    }
}
