#pragma once
// ZSMTPProtocol: the command layer of the SMTP client (RFC 5321) over the
// line-protocol engine. It reads the greeting (noting "ESMTP"), says HELO or
// EHLO (keeping the extensions the server lists), upgrades to TLS through
// the engine's one upgrade step, authenticates (CRAM-MD5, PLAIN, LOGIN), and
// sends MAIL, RCPT, DATA with the message, RSET, NOOP and QUIT. Refusals come
// back as the engine's protocol exceptions, carrying the reply line as their
// reason and the reply code under "ResponseCode".
//
// One object serves one connection and is used by one job thread; abort()
// of the engine may come from another. It does not check the order of
// commands: the transport calls them in the order of the dialogue. The
// monitor delegate is not owned and is called on the sending thread.

#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "ZMessage/service/ZProtocol.h"
#include "ZSMTP/protocol/ZSMTPExtensions.h"

class ZSMTPMessageSource;

// Authentication types.
inline constexpr quint64 ZSMTPAuthNone = 0;
inline constexpr quint64 ZSMTPAuthAutomatic = 1; // CRAM-MD5, then PLAIN, then LOGIN, as offered
inline constexpr quint64 ZSMTPAuthPlain = 2;
inline constexpr quint64 ZSMTPAuthLogin = 4;
inline constexpr quint64 ZSMTPAuthCramMD5 = 8;

// User info of a ZAuthNotSupportedException raised because the only ways
// offered would send the password in the clear: true.
extern const QString ZSMTPClearTextLoginRefusedKey; // "ClearTextLoginRefused"

// What a refused AUTH says about the login (RFC 4954 and RFC 3463 codes).
enum class ZSMTPAuthRefusal {
    Mechanism,   // 504, 534, 538, other 5xx: this mechanism; the next may do
    Credentials, // 535 (or 5.7.8): the user name or password
    Server,      // 4xx (454 4.7.0): a temporary failure, whatever the way
};
namespace zsmtp {
// The refusal a ZProtocolCommandFailedException or ZProtocolBadCommandException
// of an AUTH exchange stands for.
ZSMTPAuthRefusal authRefusal(const ZException &refusal);
} // namespace zsmtp

class ZSMTPProtocol : public ZProtocol {
    Z_OBJECT(ZSMTPProtocol)
public:
    ZSMTPProtocol();
    ~ZSMTPProtocol() override;

    // Set when the greeting announced ESMTP and after a successful EHLO;
    // cleared by STARTTLS.
    bool supportsEHLO() const { return _supportsEHLO; }
    // The extensions of the last successful EHLO; none before the first and
    // none after STARTTLS until the next (only what the server says over
    // TLS counts then).
    const std::optional<ZSMTPExtensions> &extensions() const { return _extMap; }
    // False for a null keyword and while there are no extensions.
    bool supportsExtension(const QString &keyword) const;
    // Whether AUTH lists PLAIN (2), LOGIN (4) or CRAM-MD5 (8); false for any other type.
    bool supportsAuth(quint64 type) const;

    // A null domain is sent as nothing after the space. A domain holding CR,
    // LF or NUL raises NSInvalidArgumentException before anything is written.
    void helo(const QString &domain);
    void ehlo(const QString &domain);
    // STARTTLS, then the TLS handshake (the certificate checked when
    // verifyCertificate, against hostName when it is not empty). Its
    // failures pass unchanged.
    void startTLS(bool verifyCertificate, const QString &hostName);
    // Whether the connection runs under TLS (from the start or after STARTTLS).
    bool isSecure() const;

    // Types as the ZSMTPAuth constants; null names are empty. Type 0 does
    // nothing; 2, 4 and 8 run their mechanism whether offered or not; 1
    // tries the offered ones in turn while each is refused as a mechanism,
    // and raises the first refusal when all fail; a refusal of the
    // credentials or a temporary one raises at once, so a wrong password
    // costs one failed AUTH. ZAuthNotSupportedException for another type, for no offered
    // mechanism (type 1), and without TLS for PLAIN or LOGIN when clear-text
    // login is not allowed (then before anything is sent). The exchange is
    // hidden in the trace.
    void authWithAuthType(quint64 type, const QString &userName, const QString &password);

    // "MAIL FROM:" and the path as given (with its brackets), then " RET="
    // and " ENVID=" for the values given (not null). A path or value holding
    // CR, LF or NUL raises NSInvalidArgumentException before anything is
    // written.
    void mail(const QString &path, const QString &ret = QString(),
              const QString &envid = QString());
    // "RCPT TO:" and the path, then " NOTIFY=" and " ORCPT=" as for mail.
    void rcpt(const QString &path, const QString &notify = QString(),
              const QString &orcpt = QString());
    // DATA, the message with its long header lines folded, through the
    // SMTP stream (dot-stuffed, CR LF, lines within 998 octets), CR LF when
    // it did not end with a line end, and ".". When writing the message
    // fails other than by a broken connection (a header that cannot be
    // folded, a source that fails), the connection is closed at once, so
    // the server never takes the part already sent for a whole message, and
    // the failure passes.
    void dataWithMessage(const ZSMTPMessageSource &message, const QStringList &ignoringHeaders);
    void rset();
    void noop();
    // QUIT and close. A server that went away first, or answered 421, is not
    // reported; a user abort is.
    void quit();

    // Progress of the DATA phase: with a delegate that implements
    // ZMonitorOutputStreamDelegate and a non-zero increment, the delegate
    // hears each time another increment of message bytes went out.
    std::shared_ptr<ZObject> monitorDelegate() const { return _monitorDelegate.lock(); }
    void setMonitorDelegate(const std::shared_ptr<ZObject> &delegate)
    {
        _monitorDelegate = delegate;
    }
    quint64 monitorIncrements() const { return _monitorIncrements; }
    void setMonitorIncrements(quint64 bytes) { _monitorIncrements = bytes; }

protected:
    std::shared_ptr<ZResponse> createResponse() override;
    // Reads the greeting line by line; the first line that is not OK raises
    // ZProtocolConnectionException at once (a line without a reply code
    // included: the peer is not an SMTP server, and waiting for the rest of
    // its "reply" would hang).
    void processGreeting() override;

private:
    bool supportsMechanism(const QString &mechanism) const;
    bool mayUseClearText() const;
    void runMechanism(quint64 type, const QString &userName, const QString &password);
    void authPlain(const QString &userName, const QString &password);
    void authLogin(const QString &userName, const QString &password);
    void authCramMD5(const QString &userName, const QString &password);
    // AUTH and the mechanism; the reply judged. True when the server asks
    // for more (334).
    bool startMechanism(const QString &mechanism);
    // One line of the exchange, hidden from the trace, and its reply,
    // judged. A broken connection becomes the synthetic BYE.
    std::shared_ptr<ZResponse> sendAuthLine(const QByteArray &line);
    // sendAuthLine for a line that holds a credential; the line is
    // overwritten afterwards, whatever happened.
    void sendSecretLine(QByteArray &line);
    [[noreturn]] void raiseClearTextRefused(const QString &mechanism) const;

    bool _supportsEHLO = false;
    std::optional<ZSMTPExtensions> _extMap;
    std::weak_ptr<ZObject> _monitorDelegate;
    quint64 _monitorIncrements = 0;
};
