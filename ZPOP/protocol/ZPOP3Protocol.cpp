/*
 * Turns calls into POP3 command lines for the inherited engine and its replies into records or
 * message bytes. One-line replies are read from the status response that sendCommand returns. For
 * multi-line replies sendCommand comes first, then readBody pulls lines through ZPOP3ReplyReader
 * and readMultilineResponse until the terminator. Two pieces of state link the calls: the
 * greeting's time stamp, which apop needs, and the sizes seen in LIST replies, which tighten the
 * data bound of later TOP and RETR commands.
 */
#include "ZPOP/protocol/ZPOP3Protocol.h"

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/files/ZDataExtensions.h"
#include "ZBasic/streams/ZLineInputStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZResponseInputStream.h"
#include "ZMessage/service/ZService.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZSecureTCPSocket.h"
#include "ZPOP/protocol/ZPOP3ReplyReader.h"
#include "ZPOP/protocol/ZPOP3Response.h"

Z_DEFINE_CLASS(ZPOP3Protocol, ZProtocol, 0) {}

namespace {
// How much of a server's odd time stamp goes into the log line.
constexpr qsizetype maxLoggedTimestampChars = 100;

std::shared_ptr<ZArgument> numberArgument(qint64 number)
{
    auto argument = ZArgument::argument();
    argument->addInteger(number);
    return argument;
}

std::shared_ptr<ZArgument> atomArgument(const QString &text)
{
    auto argument = ZArgument::argument();
    argument->addAtom(text.isNull() ? QStringLiteral("") : text);
    return argument;
}
} // namespace

ZPOP3Protocol::ZPOP3Protocol()
{
    // A function-local static is initialised once and thread-safely, so the digest setup runs with
    // the first protocol object and not again for later ones.
    static const bool digests = [] {
        zb::initializeZBasicMessageDigests();
        return true;
    }();
    Q_UNUSED(digests);
}

ZPOP3Protocol::~ZPOP3Protocol() = default;

std::shared_ptr<ZResponse> ZPOP3Protocol::createResponse()
{
    return std::make_shared<ZPOP3Response>();
}

void ZPOP3Protocol::processGreeting()
{
    const std::shared_ptr<ZResponse> greeting = readResponse();
    if (!greeting->isOK()) {
        // The socket is closed before raising, so a refused greeting leaves no open connection
        // behind.
        disconnect();
        zm::raiseProtocolException(ZProtocolConnectionException, greeting.get());
    }
    const QByteArrayView stamp = static_cast<ZPOP3Response &>(*greeting).readTimestampData();
    // Cleared before the checks, so both early returns leave supportsAPOP() false instead of
    // keeping a stamp from an earlier greeting.
    _APOPTimestamp = QString();
    if (!stamp.data())
        return;
    // The stamp is only a view into the greeting's buffer; this copies it out while greeting still
    // holds those bytes.
    const QString text = QString::fromLatin1(stamp.data(), stamp.size());
    if (!ZPOP3Response::isWellFormedTimestamp(stamp)) {
        ZLog("POP3 greeting time stamp is not a well-formed msg-id; APOP is off for this "
             "connection: %@",
             text.left(maxLoggedTimestampChars));
        return;
    }
    _APOPTimestamp = text;
}

bool ZPOP3Protocol::isSecure() const
{
    // All three conditions must hold: the socket is of the TLS class, its SSL() is set, and it is
    // connected. A null or plain socket fails the cast and gives false.
    auto secure = std::dynamic_pointer_cast<ZSecureTCPSocket>(socket());
    return secure && secure->SSL() && secure->isConnected();
}

void ZPOP3Protocol::stls(bool verifyCertificate, const QString &hostName)
{
    startTLSWithCommand(QStringLiteral("STLS"), verifyCertificate, hostName);
}

void ZPOP3Protocol::refuseClearTextLogin() const
{
    if (allowsClearTextLogin() || isSecure())
        return;
    ZException::raise(ZAuthNotSupportedException, "%@",
                      ZLocalizedString("Protocol", "The password is not sent in clear text over a "
                                                   "connection without TLS: use TLS, or allow "
                                                   "clear-text login for this account"));
}

void ZPOP3Protocol::user(const QString &name)
{
    // Checked before anything is written, so a refused login sends nothing, not even the user
    // name.
    refuseClearTextLogin();
    sendSimpleCommand(QStringLiteral("USER"), atomArgument(name));
}

void ZPOP3Protocol::pass(const QString &password)
{
    refuseClearTextLogin();
    // Said here, naming the argument: the engine's own refusal would be
    // shown to the user, and must not hold any part of a password.
    if (zContainsLineBreakOrNul(password))
        ZException::raise(NSInvalidArgumentException,
                          "-[ZPOP3Protocol pass:]: the password holds a line break or NUL");
    // The argument is the password itself, hence the Hidden trace mode; sendSimpleCommand
    // otherwise defaults to Shown.
    sendSimpleCommand(QStringLiteral("PASS"), atomArgument(password), ZCommandTrace::Hidden);
}

void ZPOP3Protocol::apop(const QString &name, const QString &password)
{
    if (_APOPTimestamp.isNull())
        ZException::raise(NSInternalInconsistencyException,
                          "-[ZPOP3Protocol apop::]: the greeting had no usable time stamp");
    // The digest covers the stamp, angle brackets included, followed directly by the password in
    // UTF-8. An accepted stamp is pure ASCII, so its bytes here equal those the server sent.
    const QByteArray input = (_APOPTimestamp + (password.isNull() ? QString() : password)).toUtf8();
    auto argument = atomArgument(name);
    argument->addAtom(zb::hexDigestUsingAlgorithm(input, QStringLiteral("md5")));
    sendSimpleCommand(QStringLiteral("APOP"), argument, ZCommandTrace::Hidden);
}

void ZPOP3Protocol::sendSimpleCommand(const QString &command,
                                      const std::shared_ptr<ZArgument> &argument,
                                      ZCommandTrace trace)
{
    sendCommand(command, argument, trace);
}

std::shared_ptr<ZPOP3Response> ZPOP3Protocol::sendStatusCommand(const QString &command,
                                                                const std::shared_ptr<ZArgument> &argument)
{
    // The status line is the last response of the list, and last() needs that list to be
    // non-empty. The static cast relies on createResponse making ZPOP3Response objects.
    return std::static_pointer_cast<ZPOP3Response>(sendCommand(command, argument).last());
}

std::shared_ptr<ZPOP3MailboxInfo> ZPOP3Protocol::stat()
{
    const auto reply = sendStatusCommand(QStringLiteral("STAT"), nullptr);
    // Each read moves the cursor, and C++ leaves the evaluation order of function arguments open,
    // so count and size are read in separate statements. Nested in the make_shared call, "+OK 3
    // 4096" could come out as 4096 messages of 3 bytes.
    const qint64 count = reply->readIntegerNumber();
    const qint64 size = reply->readIntegerNumber();
    return std::make_shared<ZPOP3MailboxInfo>(count, size);
}

std::shared_ptr<ZPOP3ListInfo> ZPOP3Protocol::listWithMessageNumber(qint64 number)
{
    const auto reply = sendStatusCommand(QStringLiteral("LIST"), numberArgument(number));
    const qint64 listed = reply->readIntegerNumber();
    const qint64 size = reply->readIntegerNumber();
    // Stored under the number the server answered with, not the one asked for, so a reply without
    // a readable number leaves the table alone.
    rememberListSize(listed, size);
    return std::make_shared<ZPOP3ListInfo>(listed, size);
}

ZPOP3ListInfoList ZPOP3Protocol::list()
{
    sendCommand(QStringLiteral("LIST"));
    ZPOP3ListInfoList infos;
    readBody(QStringLiteral("LIST"), -1,
             [&](ZPOP3ReplyReader &reader) { return reader.readListInfos(&infos); });
    // Runs only after the body ended with its terminator; when readBody raises, no size from the
    // partial list is remembered.
    for (const auto &info : infos)
        rememberListSize(info->messageNumber(), info->size());
    return infos;
}

std::shared_ptr<ZPOP3UIDInfo> ZPOP3Protocol::uidlWithMessageNumber(qint64 number)
{
    const auto reply = sendStatusCommand(QStringLiteral("UIDL"), numberArgument(number));
    const qint64 listed = reply->readIntegerNumber();
    return std::make_shared<ZPOP3UIDInfo>(listed, reply->readUIDString());
}

ZPOP3UIDInfoList ZPOP3Protocol::uidl()
{
    sendCommand(QStringLiteral("UIDL"));
    ZPOP3UIDInfoList infos;
    readBody(QStringLiteral("UIDL"), -1,
             [&](ZPOP3ReplyReader &reader) { return reader.readUIDInfos(&infos); });
    return infos;
}

QByteArray ZPOP3Protocol::topWithMessageNumber(qint64 number, qint64 lineCount)
{
    auto argument = numberArgument(number);
    argument->addInteger(lineCount);
    return readMessageData(QStringLiteral("TOP"), argument, number, false);
}

QByteArray ZPOP3Protocol::retrWithMessageNumber(qint64 number)
{
    return readMessageData(QStringLiteral("RETR"), numberArgument(number), number, true);
}

QByteArray ZPOP3Protocol::readMessageData(const QString &command,
                                          const std::shared_ptr<ZArgument> &argument,
                                          qint64 number, bool reportsProgress)
{
    sendCommand(command, argument);
    // Settled before the first body line, so one limit holds for the whole message.
    const qint64 maxBytes = maxDataBytesForMessage(number);
    // TOP passes false for reportsProgress, so a delegate hears of RETR only.
    const bool progress = reportsProgress && _delRespondsToDidRetrieve;
    QByteArray data;
    quint64 sinceReport = 0;
    readBody(command, number, [&](ZPOP3ReplyReader &reader) {
        return reader.readData(&data, maxBytes, [&](qint64 lineBytes) {
            if (!progress || _monitorIncrements == 0)
                return;
            sinceReport += quint64(lineBytes);
            // The line is already in data when this runs. With increments of 1000 and lines of 400
            // bytes, the third line makes 1200 and reports a total of 1200. Counting restarts at 0
            // without carrying the extra 200, so the next report comes at 2400.
            if (sinceReport > _monitorIncrements) {
                reportProgress(quint64(data.size()));
                sinceReport = 0;
            }
        });
    });
    // Reached only for a complete body. The final length is reported even when the last line has
    // just reported the same total, and an empty body reports 0.
    if (progress)
        reportProgress(quint64(data.size()));
    return data;
}

void ZPOP3Protocol::readBody(const QString &command, qint64 number,
                             const std::function<ZPOP3ReplyReader::End(ZPOP3ReplyReader &)> &read)
{
    ZPOP3ReplyReader reader([this] { return readMultilineResponse(); });
    ZPOP3ReplyReader::End end;
    try {
        end = read(reader);
    } catch (const ZException &e) {
        // User aborts and protocol exceptions already say what callers need, so they pass
        // unchanged and are not recast as a lost connection.
        if (zb::isName(e, ZUserAbortException) || zm::isProtocolException(e))
            throw;
        if (zb::isName(e, ZLineTooLongException)) {
            // Inside an endless line the input is out of step for good.
            disconnect();
            handleResult(byeResponseWithSocketException(e));
        }
        if (znet::isSocketException(e))
            handleResult(byeResponseWithSocketException(e));
        // Passes on exceptions of other kinds. It also rethrows the original one should
        // handleResult return, so end is never read unset below.
        throw;
    }
    switch (end) {
    case ZPOP3ReplyReader::End::Terminator:
        return;
    case ZPOP3ReplyReader::End::Bye:
        // This is the BYE that readMultilineResponse made when the input ended; it carries the
        // reason text.
        handleResult(reader.lastResponse());
        break;
    case ZPOP3ReplyReader::End::TooLarge:
        // The rest of the reply is still on its way; the connection cannot
        // be used again.
        disconnect();
        // A negative number marks LIST and UIDL, whose limits are entries and total bytes; for TOP
        // and RETR the text names the message and its own byte limit.
        if (number < 0)
            handleResult(byeResponseWithReason(zFormat(
                ZLocalizedString("Protocol", "The server sent more than %ld entries or %ld bytes "
                                             "in reply to %@"),
                ZPOP3MaxListEntries, ZPOP3MaxListReplyBytes, command)));
        handleResult(byeResponseWithReason(
            zFormat(ZLocalizedString("Protocol", "The server sent more than %ld bytes of message "
                                                 "%ld in reply to %@"),
                    maxDataBytesForMessage(number), number, command)));
        break;
    }
    // Reached only if handleResult came back without raising. A normal return from readBody
    // therefore means the terminator was read, and callers may treat their list or data as
    // complete.
    ZException::raise(NSInternalInconsistencyException, "-[ZPOP3Protocol readBody]: %@ not ended",
                      command);
}

qint64 ZPOP3Protocol::maxDataBytesForMessage(qint64 number) const
{
    const qint64 replyBound = maxReplyBytes();
    const auto found = _listSizes.constFind(number);
    // A message LIST has not named, or one whose size was unreadable (-1), falls back to the
    // engine's reply bound.
    if (found == _listSizes.constEnd() || *found < 0)
        return replyBound;
    // Compares by division because multiplying a huge listed size by 4 could overflow qint64. A
    // listed size of 10000 gives 10000 * 4 + 1048576 = 1088576 bytes, provided the reply bound
    // leaves room for it; a size of 0 still allows the 1048576 bytes of slack.
    if (*found > (replyBound - ZPOP3DataSlackBytes) / ZPOP3MaxDataPerListOctet)
        return replyBound;
    return *found * ZPOP3MaxDataPerListOctet + ZPOP3DataSlackBytes;
}

void ZPOP3Protocol::rememberListSize(qint64 number, qint64 size)
{
    // Numbers of 0 or -1 name no message and are dropped. A repeated number replaces the earlier
    // size. A size of -1 is stored too, and maxDataBytesForMessage treats it as unknown.
    if (number > 0)
        _listSizes.insert(number, size);
}

void ZPOP3Protocol::deleWithMessageNumber(qint64 number)
{
    sendSimpleCommand(QStringLiteral("DELE"), numberArgument(number));
}

void ZPOP3Protocol::noop()
{
    sendSimpleCommand(QStringLiteral("NOOP"));
}

void ZPOP3Protocol::rset()
{
    sendSimpleCommand(QStringLiteral("RSET"));
}

void ZPOP3Protocol::quit()
{
    try {
        const ZResponseList responses = responsesForCommand(QStringLiteral("QUIT"));
        // An empty response list is handed on as null, since last() must not be called on an empty
        // list.
        handleResult(responses.isEmpty() ? nullptr : responses.last());
        disconnect();
    } catch (const ZException &e) {
        // A BYE or a dropped connection: the session is over either way, and
        // the engine has closed the socket.
        if (zb::isName(e, ZProtocolConnectionException))
            return;
        // Whatever else went wrong, the socket is closed before the exception is sorted. An abort
        // is rethrown, a failed read counts as a server that hung up without answering, and other
        // socket errors become ZProtocolConnectionException. Anything left, such as a refused
        // QUIT, passes on as it was.
        disconnect();
        if (zb::isName(e, ZUserAbortException))
            throw;
        // Tested ahead of the general socket check, so that a dropped connection ends quietly
        // instead of being raised as a connection failure.
        if (zb::isName(e, ZSocketReadFailedException))
            return;
        if (znet::isSocketException(e))
            zm::raiseProtocolException(ZProtocolConnectionException,
                                       byeResponseWithSocketException(e).get());
        throw;
    }
}

std::shared_ptr<ZPOP3Response> ZPOP3Protocol::readMultilineResponse()
{
    const QByteArray data = responseInputStream() ? responseInputStream()->readResponseData()
                                                  : QByteArray();
    // Null data, from the stream or because there is no stream, means the end of the input. It
    // becomes a BYE response, so the reader sees an ending rather than a missing line.
    if (data.isNull())
        return std::static_pointer_cast<ZPOP3Response>(byeResponseWithReason(connectionClosedReason()));
    auto response = std::static_pointer_cast<ZPOP3Response>(createResponse());
    // Parsed in body form, so a message line that happens to begin with "+OK" stays data and is
    // not taken for a status.
    response->initMultilineWithBuffer(data);
    return response;
}

void ZPOP3Protocol::setDelegate(const std::shared_ptr<ZObject> &delegate)
{
    _delegate = delegate;
    // The answer is kept so that readMessageData can skip progress work without a cast for each
    // line.
    _delRespondsToDidRetrieve = dynamic_cast<ZPOP3RetrieveProgress *>(delegate.get()) != nullptr;
}

void ZPOP3Protocol::reportProgress(quint64 length)
{
    // The lock keeps the delegate alive during the call. If it has gone since setDelegate, the
    // pointer is null, the cast gives null and the report is dropped.
    const std::shared_ptr<ZObject> delegate = _delegate.lock();
    if (auto *progress = dynamic_cast<ZPOP3RetrieveProgress *>(delegate.get()))
        progress->protocolDidRetrieveDataOfLength(*this, length);
}
