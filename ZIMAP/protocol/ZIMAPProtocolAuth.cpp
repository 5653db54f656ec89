// The AUTHENTICATE exchanges of ZIMAPProtocol (RFC 3501 6.2.2 with the
// mechanisms of RFC 4616, RFC 2195 and RFC 4422 EXTERNAL).
#include "ZIMAP/protocol/ZIMAPProtocol.h"

#include <functional>

#include "Platform/bundle/ZBundle.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/streams/ZBase64.h"
#include "ZBasic/streams/ZLineInputStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZNet/ZNetExceptions.h"

namespace {
// A server that keeps asking gets this many answers; then the connection ends.
constexpr int maxAuthenticationRounds = 16;

// Overwrites a buffer that held a credential.
void wipe(QByteArray &bytes)
{
    if (!bytes.isEmpty())
        bytes.fill('\0');
    bytes.clear();
}

// A null string becomes an empty but non-null array, so the mechanisms below can join fields
// without treating a missing value apart.
QByteArray utf8(const QString &text)
{
    return text.isNull() ? QByteArray("") : text.toUtf8();
}
} // namespace

// The client's side of one mechanism: the answer to each continuation.
class ZIMAPProtocol::Authenticator {
public:
    // round counts from 0; the continuation's cursor stands after the "+".
    using Answer = std::function<QByteArray(int round, ZIMAPResponse &continuation)>;
    explicit Authenticator(Answer answer) : m_answer(std::move(answer)) {}
    QByteArray answer(int round, ZIMAPResponse &continuation) { return m_answer(round, continuation); }

private:
    Answer m_answer;
};

// Sends the command, then loops over responses until one ends the exchange: each continuation is
// answered through the authenticator, other responses are kept for the handlers, and the tagged
// completion or a BYE becomes the final one. A lost connection or a passed limit also yields a
// final response, a synthetic BYE, so these endings too reach handleResult.
void ZIMAPProtocol::authenticate(const QString &mechanism, Authenticator &authenticator)
{
    const QString command = QStringLiteral("AUTHENTICATE ") + mechanism;
    QString tag;
    std::shared_ptr<ZResponse> final;
    try {
        writeCommand(command, nullptr, &tag);
    } catch (const ZException &e) {
        // The abort test comes first so that a user's abort leaves as the exception it is and is
        // not turned into a BYE.
        if (zb::isName(e, ZUserAbortException) || !znet::isSocketException(e))
            throw;
        final = byeResponseWithSocketException(e);
    }

    ZResponseList kept;
    int round = 0;
    while (!final) {
        try {
            std::shared_ptr<ZResponse> r = readResponse();
            if (r->isContinuation()) {
                // Rounds 0 to 15 are answered; the seventeenth continuation closes the connection.
                if (round >= maxAuthenticationRounds) {
                    disconnect();
                    final = byeResponseWithReason(zFormat(
                        ZLocalizedString("Protocol", "The server asked more than %d times during %@"),
                        maxAuthenticationRounds, command));
                    break;
                }
                // The continuation's cursor stands after the "+", so a mechanism that needs the
                // challenge can read on from there; round goes up with each answer given.
                QByteArray answer = authenticator.answer(round++, static_cast<ZIMAPResponse &>(*r));
                QByteArray line = zb::base64DataWithoutLineBreaks(answer);
                wipe(answer);
                // The encoded line holds the credential as much as the plain answer does, so it is
                // wiped whether or not the write succeeds. A socket failure rethrown here is
                // caught below and ends as a BYE.
                try {
                    writeContinuationLine(line, ZCommandTrace::Hidden);
                } catch (...) {
                    wipe(line);
                    throw;
                }
                wipe(line);
                continue;
            }
            if ((r->isTagged() && r->tag() == tag) || r->isBye()) {
                final = r;
                updateTimestamp();
                break;
            }
            // Counts untagged responses alone, and is tested before adding, so kept never grows
            // past the bound.
            if (kept.size() >= maxResponsesPerReply()) {
                disconnect();
                final = byeResponseWithReason(zFormat(
                    ZLocalizedString("Protocol", "The server sent more than %ld responses in reply to one command"),
                    maxResponsesPerReply()));
                break;
            }
            kept << r;
        } catch (const ZException &e) {
            if (zb::isName(e, ZUserAbortException))
                throw;
            // After an overlong line the rest of the stream cannot be read in step, so the socket
            // is closed here; a socket exception needs no such step.
            if (zb::isName(e, ZLineTooLongException)) {
                disconnect();
                final = byeResponseWithSocketException(e);
            } else if (znet::isSocketException(e)) {
                final = byeResponseWithSocketException(e);
            } else {
                throw;
            }
        }
    }
    notifyHandlersOfResponses(kept);
    handleResult(final);
    // Reached when handleResult did not raise, so a refused login changes neither the capabilities
    // nor the state.
    _capabilities.setWithResponseCode(static_cast<ZIMAPResponse &>(*final));
    enterState(AuthenticatedState);
}

void ZIMAPProtocol::authLogin(const QString &user, const QString &password)
{
    refuseClearTextLogin(QStringLiteral("AUTHENTICATE LOGIN"));
    // The server's prompts are not read: the first is taken to ask for the user name and each
    // later one for the password.
    Authenticator login([&](int round, ZIMAPResponse &) {
        if (round == 0)
            return user.isNull() ? QByteArray() : user.toUtf8();
        return utf8(password);
    });
    authenticate(QStringLiteral("LOGIN"), login);
}

void ZIMAPProtocol::authPlain(const QString &authorizationID, const QString &authenticationID,
                              const QString &password)
{
    refuseClearTextLogin(QStringLiteral("AUTHENTICATE PLAIN"));
    Authenticator plain([&](int, ZIMAPResponse &) {
        QByteArray secret = utf8(password);
        // The three fields are parted by NUL bytes. With no authorization ID, user "ann" and
        // password "pw" the message is NUL, "ann", NUL, "pw", 7 bytes in all.
        QByteArray message = utf8(authorizationID) + '\0' + utf8(authenticationID) + '\0' + secret;
        wipe(secret);
        return message;
    });
    authenticate(QStringLiteral("PLAIN"), plain);
}

// Has no check for TLS, unlike authLogin and authPlain, because the password itself is not sent:
// it serves as the key of an HMAC over the server's challenge.
void ZIMAPProtocol::authCRAM_MD5(const QString &user, const QString &password)
{
    Authenticator cram([&](int, ZIMAPResponse &continuation) {
        continuation.skipSpaces();
        const QByteArray encoded = continuation.remainingDataByTrimmingNewline(true);
        const QByteArray challenge = zb::dataWithBase64Data(encoded.isNull() ? QByteArray("") : encoded);
        QString digest = QStringLiteral("");
        if (!challenge.isNull()) {
            QByteArray key = utf8(password);
            digest = zb::hexHMACWithKey(challenge, key, QStringLiteral("md5"));
            wipe(key);
        }
        // The answer is the user name, one space and the digest in hex, 32 digits for MD5. A
        // challenge that decodes to null leaves the digest empty.
        return utf8(user) + ' ' + digest.toUtf8();
    });
    authenticate(QStringLiteral("CRAM-MD5"), cram);
}

void ZIMAPProtocol::authExternal(const QString &authorizationID)
{
    // Sends no password, as EXTERNAL relies on an identity established outside this exchange. A
    // null authorization ID goes out as an empty answer.
    Authenticator external([&](int, ZIMAPResponse &) { return utf8(authorizationID); });
    authenticate(QStringLiteral("EXTERNAL"), external);
}
