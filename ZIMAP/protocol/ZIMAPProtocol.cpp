/*
 * Runs the IMAP side of one connection: it sends commands through the base protocol, reads the
 * replies, and tracks the session state, the capabilities and the highest message count seen.
 * Replies pass through readResponse, which ends the connection on an impossible mailbox count.
 * FETCH replies can go straight to a consumer while the rest is still being read. The greeting
 * must be processed first, as it sets the starting state. STARTTLS empties the capability list,
 * and login replaces it when the server's answer names a new one.
 */
#include "ZIMAP/protocol/ZIMAPProtocol.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/streams/ZLineInputStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/text/ZUTF7Extensions.h"
#include "ZIMAP/fetch/ZIMAPFetchData.h"
#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPResponseInputStream.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZService.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZSecureTCPSocket.h"

Z_DEFINE_CLASS(ZIMAPProtocol, ZProtocol, 0) {}

namespace {
// Tagged responses do not match, so a command's final status line is not taken for data.
bool isKey(const ZIMAPResponse &response, const char *key)
{
    return response.isUntagged() && response.key().compare(QLatin1String(key), Qt::CaseInsensitive) == 0;
}
} // namespace

void zimap::addMailbox(ZArgument &argument, const QString &mailbox)
{
    // IMAP mailbox names travel in modified UTF-7. A null name is sent as an empty string, so the
    // argument keeps its place in the command.
    argument.addAString(zb::modifiedUTF7Data(mailbox.isNull() ? QStringLiteral("") : mailbox));
}

ZIMAPProtocol::ZIMAPProtocol()
{
    // CRAM-MD5 needs the digests.
    static const bool digests = [] {
        // The static initializer runs once per process, however many protocols are made.
        zb::initializeZBasicMessageDigests();
        return true;
    }();
    Q_UNUSED(digests);
    setTagCounter(0);
}

ZIMAPProtocol::~ZIMAPProtocol() = default;

namespace {
// An EXISTS whose count no mailbox has: above the bound, or too large for
// the response's number (which then reads -1).
bool claimsTooManyMessages(const ZIMAPResponse &response)
{
    if (!isKey(response, "EXISTS"))
        return false;
    if (response.number() > ZIMAPMaxMessageCount)
        return true;
    if (response.number() != -1)
        return false;
    const QByteArray &line = response.buffer();
    // Starts behind the "*". For "* 99999999999999999999 EXISTS" the number reads -1, but a digit
    // follows the spaces, so the count was too large. With no digit there, the line is no claim at
    // all.
    qsizetype at = 1;
    while (at < line.size() && line[at] == ' ')
        ++at;
    return at < line.size() && line[at] >= '0' && line[at] <= '9';
}
} // namespace

std::shared_ptr<ZResponse> ZIMAPProtocol::readResponse()
{
    std::shared_ptr<ZResponse> response = ZProtocol::readResponse();
    auto *imap = dynamic_cast<ZIMAPResponse *>(response.get());
    if (!imap)
        return response;
    if (claimsTooManyMessages(*imap)) {
        // Every later command would size its bounds by this count: the
        // connection ends here.
        disconnect();
        // The caller gets a made-up BYE carrying the reason, so it can handle this like a server
        // that closes the session.
        return byeResponseWithReason(
            zFormat(ZLocalizedString("Protocol", "The server claimed more than %ld messages in one mailbox"),
                    ZIMAPMaxMessageCount));
    }
    imap->fetchDataItems();
    return response;
}

// True means the response is used up here; false leaves it to the normal reading path. Data that
// cannot be read as fetch data is left there too.
bool ZIMAPProtocol::takeResponseWhileReading(const std::shared_ptr<ZResponse> &response)
{
    if (!_fetchConsumer)
        return false;
    auto &imap = static_cast<ZIMAPResponse &>(*response);
    if (!isKey(imap, "FETCH"))
        return false;
    const std::shared_ptr<ZIMAPFetchData> data = ZIMAPFetchData::fetchDataWithResponse(imap);
    if (!data)
        return false;
    // After a failure the remaining FETCH replies are still taken, but the consumer is not called
    // again.
    if (_fetchFailure)
        return true;
    try {
        (*_fetchConsumer)(data);
    } catch (const ZException &) {
        // The rest of the reply is still on its way: read it, then raise.
        _fetchFailure = std::current_exception();
    }
    return true;
}

std::shared_ptr<ZResponse> ZIMAPProtocol::createResponse()
{
    return std::make_shared<ZIMAPResponse>();
}

std::shared_ptr<ZResponseInputStream> ZIMAPProtocol::createResponseInputStream(std::shared_ptr<ZStream> input)
{
    return std::make_shared<ZIMAPResponseInputStream>(std::move(input));
}

// Leaving the selected state forgets the mailbox and its count. Entering it changes neither, so
// whoever selects a mailbox must set both.
void ZIMAPProtocol::enterState(qint64 state)
{
    _state = state;
    if (state != SelectedState) {
        _selectedMailbox = QString();
        _knownExists = 0;
    }
}

void ZIMAPProtocol::processGreeting()
{
    auto greeting = std::static_pointer_cast<ZIMAPResponse>(readResponse());
    // OK means that a login is still needed, PREAUTH that the server has already accepted the
    // user. Anything else ends the connection and raises.
    if (greeting->isOK()) {
        _capabilities.setWithResponseCode(*greeting);
        enterState(NotAuthenticatedState);
    } else if (isKey(*greeting, "PREAUTH")) {
        _capabilities.setWithResponseCode(*greeting);
        enterState(AuthenticatedState);
    } else {
        enterState(LoggedOutState);
        disconnect();
        zm::raiseProtocolException(ZProtocolConnectionException, greeting.get());
    }
    if (!_capabilities.isEmpty()) {
        // The cursor stands at the end of the capability code.
        if (greeting->peekByte() == ']')
            greeting->readByte();
    } else {
        // The search for a capability code may have moved the cursor, so the text is read again
        // from the start.
        greeting->reset();
    }
    greeting->skipSpaces();
    _greetingMessage = greeting->remainingStringByTrimmingNewline(true);
    // After a greeting the message is not null, even when the server sent no text.
    if (_greetingMessage.isNull())
        _greetingMessage = QStringLiteral("");
}

bool ZIMAPProtocol::hasCapability(const QString &name) const
{
    const QString upper = name.toUpper();
    if (!_capabilities.contains(upper))
        return false;
    // A disabled capability counts as absent even though the server announced it. The disabled
    // names may be in any case.
    for (const QString &disabled : _disabledCapabilities)
        if (disabled.compare(upper, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

bool ZIMAPProtocol::supportsAuthType(const QString &name) const
{
    // The list holds bare mechanism names, so ask for "PLAIN", not "AUTH=PLAIN".
    return _capabilities.authTypes().contains(name, Qt::CaseInsensitive);
}

bool ZIMAPProtocol::isSecure() const
{
    auto secure = std::dynamic_pointer_cast<ZSecureTCPSocket>(socket());
    return secure && secure->SSL() && secure->isConnected();
}

void ZIMAPProtocol::capability()
{
    const ZResponseList responses = responsesForCommand(QStringLiteral("CAPABILITY"));
    // Comes before the clearing, so that a failure raised here leaves the old list in place.
    handleResult(responses.last());
    _capabilities.clear();
    for (const auto &r : responses) {
        auto &response = static_cast<ZIMAPResponse &>(*r);
        if (isKey(response, "CAPABILITY"))
            _capabilities.addWithResponse(response);
    }
}

void ZIMAPProtocol::noop()
{
    sendCommand(QStringLiteral("NOOP"));
}

void ZIMAPProtocol::check()
{
    sendCommand(QStringLiteral("CHECK"));
}

void ZIMAPProtocol::expunge()
{
    sendCommand(QStringLiteral("EXPUNGE"));
}

void ZIMAPProtocol::close()
{
    sendCommand(QStringLiteral("CLOSE"));
    // Reached only when the command did not raise; after a failure the mailbox still counts as
    // selected.
    enterState(AuthenticatedState);
}

void ZIMAPProtocol::unselect()
{
    // Unlike CLOSE, UNSELECT leaves the mailbox without expunging the messages marked deleted.
    sendCommand(QStringLiteral("UNSELECT"));
    enterState(AuthenticatedState);
}

void ZIMAPProtocol::logout()
{
    try {
        const ZResponseList responses = responsesForCommand(QStringLiteral("LOGOUT"));
        notifyHandlersOfResponses(responses);
        disconnect();
        enterState(LoggedOutState);
    } catch (const ZException &e) {
        if (!zb::isName(e, ZProtocolConnectionException))
            disconnect();
        if (zb::isName(e, ZUserAbortException))
            throw;
        // A connection lost during LOGOUT has the result that was wanted, so these two count as
        // success. Other socket errors are raised again below as a ZProtocolConnectionException.
        if (zb::isName(e, ZSocketReadFailedException) || zb::isName(e, ZProtocolConnectionException)) {
            enterState(LoggedOutState);
            return;
        }
        if (znet::isSocketException(e))
            zm::raiseProtocolException(ZProtocolConnectionException, byeResponseWithSocketException(e).get());
        throw;
    }
}

void ZIMAPProtocol::startTLS(bool verifyCertificate, const QString &hostName)
{
    startTLSWithCommand(QStringLiteral("STARTTLS"), verifyCertificate, hostName);
    // What was announced before TLS no longer holds. hasCapability answers false until the list is
    // read again, so capability() has to follow.
    _capabilities.clear();
}

void ZIMAPProtocol::refuseClearTextLogin(const QString &mechanism) const
{
    if (allowsClearTextLogin() || isSecure())
        return;
    ZException::raise(ZAuthNotSupportedException, "%@",
                      zFormat(ZLocalizedString("Protocol", "%@ would send the password in the clear over a "
                                                           "connection without TLS, and clear-text login "
                                                           "is not allowed for this account"),
                              mechanism));
}

void ZIMAPProtocol::login(const QString &user, const QString &password)
{
    // Must stay ahead of sendCommand: once the command is out, the password has left in the clear.
    refuseClearTextLogin(QStringLiteral("LOGIN"));
    auto argument = ZArgument::argument();
    argument->addAString(user.isNull() ? QStringLiteral("") : user);
    argument->addAString(password.isNull() ? QStringLiteral("") : password);
    const ZResponseList responses = sendCommand(QStringLiteral("LOGIN"), argument, ZCommandTrace::Hidden);
    // Servers may name the capabilities of the logged-in session here.
    _capabilities.setWithResponseCode(static_cast<ZIMAPResponse &>(*responses.last()));
    enterState(AuthenticatedState);
}

// Raises the known count but does not lower it: with 10 known, EXISTS 12 and then 11 leave 12. An
// unreadable number, -1, changes nothing. enterState sets the count back to 0.
void ZIMAPProtocol::noteExists(const ZResponseList &responses)
{
    for (const auto &r : responses) {
        const auto &response = static_cast<const ZIMAPResponse &>(*r);
        if (isKey(response, "EXISTS") && response.number() > _knownExists)
            _knownExists = response.number();
    }
}
