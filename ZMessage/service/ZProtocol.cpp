/*
 * Runs a line-based client protocol over a stack of streams: socket, reply deadline, trace, then
 * separate input and output buffers. A command is checked, written and flushed, its responses are
 * collected up to a final one, handlers see them, and the last one decides whether an exception is
 * raised. Socket failures and exceeded reply bounds are turned into a synthetic BYE, so they take
 * the same path as a BYE from the server. Subclasses supply the response class and the greeting,
 * and connectToHostName must have built the streams before a command is written.
 */
#include "ZMessage/service/ZProtocol.h"

#include "Platform/core/ZDate.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/streams/ZBufferedInputStream.h"
#include "ZBasic/streams/ZBufferedOutputStream.h"
#include "ZBasic/streams/ZLineInputStream.h"
#include "ZBasic/streams/ZLoggingOutputStream.h"
#include "ZBasic/streams/ZTraceStream.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/service/ZArgument.h"
#include "ZMessage/service/ZProtocolException.h"
#include "ZMessage/service/ZReplyDeadlineStream.h"
#include "ZMessage/service/ZResponse.h"
#include "ZMessage/service/ZResponseInputStream.h"
#include "ZNet/ZNetExceptions.h"
#include "ZNet/ZSSL.h"
#include "ZNet/ZSSLContext.h"
#include "ZNet/ZSecureTCPSocket.h"
#include "ZNet/ZSocketStream.h"
#include "ZNet/ZTCPSocket.h"

const QString ZProtocolTimeout = QStringLiteral("ZProtocolTimeout");
const QString ZSSLv23EnabledKey = QStringLiteral("ZSSLv23Enabled");

Z_DEFINE_CLASS(ZProtocol, ZObject, 0) {}

namespace {
// Method types of the shared TLS contexts.
constexpr int anyVersionClientMethod = 2;
constexpr int tlsClientMethod = 5;

// Marks the writes of one command as hidden in the trace, and always ends the mark.
class SensitiveSpan {
public:
    // A Shown command stores a null pointer here, which turns both the constructor and the
    // destructor into no-ops.
    SensitiveSpan(ZTraceStream *trace, ZCommandTrace mode)
        : m_trace(mode == ZCommandTrace::Hidden ? trace : nullptr)
    {
        if (m_trace)
            m_trace->setSensitive(true);
    }
    ~SensitiveSpan()
    {
        if (m_trace)
            m_trace->setSensitive(false);
    }
    // A copy would lift the mark at its own end, while the original span may still be writing.
    SensitiveSpan(const SensitiveSpan &) = delete;
    SensitiveSpan &operator=(const SensitiveSpan &) = delete;

private:
    ZTraceStream *m_trace;
};
} // namespace

// Drops what waits in the output buffer unless the write it guards got
// through: after a failed write those bytes (a line cut short, a login)
// must not go out with the next command's flush.
class ZProtocol::OutputGuard {
public:
    explicit OutputGuard(ZProtocol &protocol) : m_protocol(protocol) {}
    ~OutputGuard()
    {
        if (!m_done)
            m_protocol.discardOutput();
    }
    void done() { m_done = true; }
    OutputGuard(const OutputGuard &) = delete;
    OutputGuard &operator=(const OutputGuard &) = delete;

private:
    ZProtocol &m_protocol;
    bool m_done = false;
};

ZProtocol::ZProtocol()
{
    const QVariant configured = ZUserDefaults::standardUserDefaults().objectForKey(ZProtocolTimeout);
    _timeout = configured.isValid() ? ZUserDefaults::standardUserDefaults().doubleForKey(ZProtocolTimeout)
                                    : -1;
}

ZProtocol::~ZProtocol() = default;

void ZProtocol::connectToHostName(const QString &hostName, quint16 port, qint64 sslType,
                                  bool verifyCertificate, bool checkHostName, bool trace)
{
    // An empty host name makes createSSL skip setHostName, so the certificate can be verified
    // without being matched against a name.
    std::shared_ptr<ZInetSocket> socket =
        createSocket(sslType, verifyCertificate, checkHostName ? hostName : QString());
    // Set before connecting, because with TLS type 1 the handshake already runs inside the connect
    // call below.
    if (auto secure = std::dynamic_pointer_cast<ZSecureTCPSocket>(socket); secure && _timeout > 0)
        secure->setHandshakeTimeout(_timeout);
    auto socketStream = std::make_shared<ZSocketStream>(socket);
    auto deadline = std::make_shared<ZReplyDeadlineStream>(socketStream, socket);
    deadline->setTimeout(_timeout);
    _deadline = deadline;
    auto traceStream = ZTraceStream::streamWithStream(deadline, ZLoggingOutputStream::stream());
    traceStream->setTrace(trace);
    {
        // The socket is published before the connect starts, so abort() on another thread can find
        // it while the connect is still blocking.
        std::lock_guard lock(_socketMutex);
        _socket = socket;
    }
    _trace = traceStream;
    buildStreamsOverTrace();

    socket->connectToHostName(hostName, port);
    if (_timeout > 0) {
        socket->setReceiveTimeout(_timeout);
        socket->setSendTimeout(_timeout);
    }
    processGreeting();
    updateTimestamp();
}

void ZProtocol::setTimeout(double seconds)
{
    // Unlike connectToHostName, this also passes zero and negative values on, so a limit set
    // earlier can be lifted on a live connection.
    _timeout = seconds;
    if (_deadline)
        _deadline->setTimeout(seconds);
    if (_socket) {
        _socket->setReceiveTimeout(seconds);
        _socket->setSendTimeout(seconds);
        if (auto secure = std::dynamic_pointer_cast<ZSecureTCPSocket>(_socket))
            secure->setHandshakeTimeout(seconds);
    }
}

void ZProtocol::buildStreamsOverTrace()
{
    // The trace and everything under it stay in place; only the layers that buffer are replaced.
    // Bytes held by the old layers are therefore no longer read or sent by the engine.
    _input = ZBufferedInputStream::streamWithStream(_trace);
    _responseInputStream = createResponseInputStream(_input);
    _output = ZBufferedOutputStream::streamWithStream(_trace);
}

quint64 ZProtocol::unreadInputBytes() const
{
    // Every stream of the input stack above the trace may hold bytes (the
    // read buffer, a pushed-back byte, a subclass's response buffer); the
    // socket may hold more that arrived since.
    quint64 count = 0;
    // Walks from the top of the input stack down to the trace, or to the first stream that is not
    // a filter. With 3 bytes held by the response stream, 10 in the read buffer and 5 in the
    // socket, the result is 18.
    std::shared_ptr<ZStream> stream = _responseInputStream;
    while (stream && stream != _trace) {
        count += stream->unreadBufferedBytes();
        auto filter = std::dynamic_pointer_cast<ZFilterStream>(stream);
        stream = filter ? filter->stream() : nullptr;
    }
    return count + (_socket ? _socket->pendingInputBytes() : 0);
}

ZResponseList ZProtocol::startTLSWithCommand(const QString &command, bool verifyCertificate,
                                             const QString &hostName)
{
    // The cast gives null for a missing socket as well as for a plain TCP one. An existing session
    // means TLS was already set up, so a second upgrade is refused before the command is sent.
    auto secure = std::dynamic_pointer_cast<ZSecureTCPSocket>(_socket);
    if (!secure || secure->SSL())
        ZException::raise(NSInternalInconsistencyException,
                          "-[ZProtocol startTLS]: the connection was not made for a TLS upgrade");
    ZResponseList responses = sendCommand(command);
    // The reply has been read to its end and the client has sent nothing since, so the count has
    // to be 0 at this moment. Checking later would be useless, since handshake bytes would then be
    // arriving too.
    if (unreadInputBytes() > 0) {
        // Whatever followed the acceptance came in plaintext, possibly from
        // someone in the middle; read after the handshake it would pass for
        // the server's word over TLS. It is dropped unread with the streams
        // that hold it, and the connection ends.
        buildStreamsOverTrace();
        // handleResult closes the socket and raises for a BYE, so the session setup below is not
        // reached.
        handleResult(byeResponseWithReason(zFormat(
            ZLocalizedString("Protocol", "The server sent data after accepting %@ and before the TLS handshake"),
            command)));
    }
    // Session and time-out must both be in place before SSLConnect, which runs the handshake with
    // them.
    secure->setSSL(createSSL(tlsMethodType(), verifyCertificate, hostName));
    if (_timeout > 0)
        secure->setHandshakeTimeout(_timeout);
    secure->SSLConnect();
    // Nothing read or written before the handshake may stay in a buffer.
    buildStreamsOverTrace();
    return responses;
}

void ZProtocol::updateTimestamp()
{
    _timestamp = ZDate::now().timeIntervalSinceReferenceDate();
}

void ZProtocol::addHandler(const std::shared_ptr<ZObject> &handler)
{
    if (!handler)
        return;
    // Dead entries are cleared on each add, so the list does not grow with handlers that are gone.
    // The identity check after it keeps a handler from being called twice for one response.
    std::erase_if(_handlers, [](const std::weak_ptr<ZObject> &h) { return h.expired(); });
    for (const auto &h : _handlers)
        if (h.lock() == handler)
            return;
    _handlers.push_back(handler);
}

void ZProtocol::removeHandler(const ZObject *handler)
{
    if (!handler)
        return;
    // Expired entries go in the same pass; their object is gone, so they could not match a handler
    // any more.
    std::erase_if(_handlers, [handler](const std::weak_ptr<ZObject> &h) {
        auto locked = h.lock();
        return !locked || locked.get() == handler;
    });
}

void ZProtocol::writeLine(const QByteArray &line)
{
    _output->writeData(line);
}

void ZProtocol::writeCommand(const QString &command, const std::shared_ptr<ZArgument> &argument,
                             QString *tagOut, ZCommandTrace trace)
{
    // Nothing a caller passes may end the line early and smuggle in a second command.
    if (zContainsLineBreakOrNul(command))
        ZException::raise(NSInvalidArgumentException,
                          "-[ZProtocol writeCommand:argument:tag:]: the command holds a line break or NUL");
    // Both checks come before a tag is taken, so a refused command uses up no tag number.
    if (argument)
        argument->checkAtoms();
    if (!_output)
        ZException::raise(NSInternalInconsistencyException,
                          "-[ZProtocol writeCommand:argument:tag:]: not connected");

    // The mark covers the flush: the trace sees the bytes when they leave
    // the buffer, not when they are written into it.
    SensitiveSpan span(_trace.get(), trace);
    QString tag;
    QByteArray line;
    // A negative counter means no tags, and the tag stays null. Otherwise the counter keeps rising
    // while the tag shows its last four digits: 7 gives A0007, 10000 gives A0000 and 12345 gives
    // A2345.
    if (_tagCounter >= 0) {
        tag = zFormat("A%04ld", _tagCounter % 10000);
        ++_tagCounter;
        line = tag.toLatin1() + ' ';
    }
    line += command.toUtf8();
    // Declared after the span, so it is destroyed first: after a failed write the buffer is
    // emptied while the trace is still marked sensitive.
    OutputGuard guard(*this);
    // The text before the argument has to be in the output buffer first, because the argument
    // writes itself through this protocol and startLiteralOfLength flushes whatever is waiting.
    // What remains for the final write is then just CR LF.
    if (argument) {
        line += ' ';
        writeLine(line);
        line.clear();
        argument->writeToStreamOfProtocol(*this);
    }
    line += "\r\n";
    writeLine(line);
    _output->flush();
    guard.done();
    if (tagOut)
        *tagOut = tag;
}

void ZProtocol::writeContinuationLine(const QByteArray &line, ZCommandTrace trace)
{
    if (line.contains('\r') || line.contains('\n') || line.contains('\0'))
        ZException::raise(NSInvalidArgumentException,
                          "-[ZProtocol writeContinuationLine:]: the line holds a line break or NUL");
    if (!_output)
        ZException::raise(NSInternalInconsistencyException,
                          "-[ZProtocol writeContinuationLine:]: not connected");
    SensitiveSpan span(_trace.get(), trace);
    OutputGuard guard(*this);
    _output->writeData(line + "\r\n");
    _output->flush();
    guard.done();
}

void ZProtocol::discardOutput()
{
    // Does nothing when there is no output stream yet, since the cast of a null pointer is null.
    if (auto *buffered = dynamic_cast<ZBufferedOutputStream *>(_output.get()))
        buffered->discardWaitingBytes();
}

std::shared_ptr<ZResponse> ZProtocol::readResponse()
{
    const QByteArray data = _responseInputStream ? _responseInputStream->readResponseData()
                                                 : QByteArray();
    // Null, not empty, stands for the end of input or a missing stream. An empty but non-null
    // buffer is still handed to the parser as a response.
    if (data.isNull())
        return byeResponseWithReason(connectionClosedReason());
    std::shared_ptr<ZResponse> response = createResponse();
    response->initWithBuffer(data, nullptr);
    return response;
}

ZResponseList ZProtocol::readResponsesWithTag(const QString &tag)
{
    ZResponseList responses;
    qint64 count = 0;
    qint64 bytes = 0;
    for (;;) {
        std::shared_ptr<ZResponse> r = readResponse();
        bytes += r->buffer().size();
        // Tested after the newest response is added to the byte sum but before it is counted. With
        // a limit of 2 responses, the third one trips it even if it is the final one; with a limit
        // of 100 bytes, 60 plus 40 passes and 60 plus 41 does not.
        if (count >= _maxResponsesPerReply || bytes > _maxReplyBytes) {
            // A server that will not stop cannot make us hold it all; the
            // input is out of step for good, so the connection ends.
            responses.clear();
            disconnect();
            responses << replyTooLargeResponse(bytes > _maxReplyBytes);
            break;
        }
        ++count;
        if (r->isBye() || r->isLast()) {
            responses << r;
            break;
        }
        // Without a tag, any tagged response ends the reply. When waiting for A0007, a response
        // tagged A0006 is kept in the list and reading goes on.
        if (r->isTagged() && (tag.isNull() || r->tag() == tag)) {
            responses << r;
            break;
        }
        if (r->isUntagged() && takeResponseWhileReading(r))
            continue;
        responses << r;
    }
    updateTimestamp();
    return responses;
}

bool ZProtocol::takeResponseWhileReading(const std::shared_ptr<ZResponse> &)
{
    return false;
}

std::shared_ptr<ZResponse> ZProtocol::replyTooLargeResponse(bool byBytes)
{
    if (byBytes)
        return byeResponseWithReason(zFormat(
            ZLocalizedString("Protocol", "The server sent more than %ld bytes in reply to one command"),
            _maxReplyBytes));
    return byeResponseWithReason(zFormat(
        ZLocalizedString("Protocol", "The server sent more than %ld responses in reply to one command"),
        _maxResponsesPerReply));
}

void ZProtocol::setReplyLimits(qint64 maxResponses, qint64 maxBytes)
{
    // A bound of 0 would make the very first response of a reply trip the count check (0 >= 0) and
    // end the connection, so 0 and negative values are stored as 1.
    _maxResponsesPerReply = qMax<qint64>(maxResponses, 1);
    _maxReplyBytes = qMax<qint64>(maxBytes, 1);
}

ZResponseList ZProtocol::responsesForCommand(const QString &command,
                                             const std::shared_ptr<ZArgument> &argument,
                                             ZCommandTrace trace)
{
    try {
        QString tag;
        writeCommand(command, argument, &tag, trace);
        return readResponsesWithTag(tag);
    } catch (const ZException &e) {
        // Tested first, so an abort by the user reaches the caller as itself, whatever the tests
        // below would make of it.
        if (zb::isName(e, ZUserAbortException))
            throw;
        if (zb::isName(e, ZLineTooLongException)) {
            // The input is out of step with the server for good: end the connection.
            disconnect();
            return ZResponseList{byeResponseWithSocketException(e)};
        }
        // Other failures, such as command text refused by writeCommand, say nothing about the
        // connection and pass unchanged.
        if (!znet::isSocketException(e))
            throw;
        // Responses read before the failure are lost; the caller gets this one BYE alone. The
        // socket is not closed here: in sendCommand, handleResult does that when it meets the BYE.
        return ZResponseList{byeResponseWithSocketException(e)};
    }
}

ZResponseList ZProtocol::sendCommand(const QString &command,
                                     const std::shared_ptr<ZArgument> &argument,
                                     ZCommandTrace trace)
{
    ZResponseList responses = responsesForCommand(command, argument, trace);
    // Handlers run before the result is judged, because handleResult may raise. They thus see the
    // untagged data, and the final NO or BAD itself, of a command that failed.
    notifyHandlersOfResponses(responses);
    handleResult(responses.isEmpty() ? nullptr : responses.last());
    return responses;
}

void ZProtocol::handleResult(const std::shared_ptr<ZResponse> &response)
{
    // No response at all counts as success, and so does one that matches none of the four states,
    // since it falls through the tests below.
    if (!response || response->isOK())
        return;
    if (response->isError())
        zm::raiseProtocolException(ZProtocolCommandFailedException, response.get());
    if (response->isBad())
        zm::raiseProtocolException(ZProtocolBadCommandException, response.get());
    if (response->isBye()) {
        // The close has to come first, because the raise leaves the method.
        disconnect();
        zm::raiseProtocolException(ZProtocolConnectionException, response.get());
    }
}

void ZProtocol::notifyHandlersOfResponses(const ZResponseList &responses)
{
    if (responses.isEmpty() || _handlers.empty())
        return;
    for (const auto &r : responses)
        notifyHandlersOfResponse(r);
}

void ZProtocol::notifyHandlersOfResponse(const std::shared_ptr<ZResponse> &response)
{
    // A snapshot: handlers may add or remove handlers while being called.
    std::vector<std::shared_ptr<ZObject>> snapshot;
    for (const auto &h : _handlers)
        if (auto locked = h.lock())
            snapshot.push_back(std::move(locked));
    // The snapshot holds strong references, so each handler stays alive through its call. One
    // removed during the round still gets this response; one added waits for the next.
    for (const auto &h : snapshot) {
        auto *handler = dynamic_cast<ZProtocolResponseHandler *>(h.get());
        if (!handler)
            continue;
        // A handler that throws must not keep the others from the response or break the command
        // being read. This also swallows a ZUserAbortException raised inside a handler.
        try {
            handler->protocolHandleResponse(*this, response);
        } catch (const ZException &e) {
            ZLog("Exception raised during invoking -[%@ protocol:handleResponse:].  Ignored.  "
                 "Exception: %@",
                 h->className(), e);
        } catch (const std::exception &e) {
            ZLog("Exception raised during invoking -[%@ protocol:handleResponse:].  Ignored.  "
                 "Exception: %s",
                 h->className(), e.what());
        }
    }
}

void ZProtocol::startLiteralOfLength(quint64 length)
{
    // A literal of 12 bytes is announced as {12+} and the method returns at once, or as {12}
    // followed by a wait. Either flush also sends the part of the command line that writeCommand
    // left in the buffer.
    QByteArray announce = "{" + QByteArray::number(length);
    if (supportsNonSyncLiterals()) {
        announce += "+}\r\n";
        OutputGuard guard(*this);
        _output->writeData(announce);
        _output->flush();
        guard.done();
        return;
    }
    announce += "}\r\n";
    {
        // The guard ends with this block, before the wait: after a completed flush there is
        // nothing left to drop.
        OutputGuard guard(*this);
        _output->writeData(announce);
        _output->flush();
        guard.done();
    }
    // Nothing is kept while waiting, but a server must not keep the wait
    // going for ever either.
    for (qint64 untagged = 0;; ++untagged) {
        std::shared_ptr<ZResponse> r = readResponse();
        if (r->isContinuation())
            return;
        // A tagged NO or BAD here refuses the literal. handleResult raises through writeCommand,
        // so the rest of the command line is not written.
        if (r->isTagged() || r->isBye()) {
            handleResult(r);
            return;
        }
        // With a limit of 2, the first two responses (0 and 1) go to the handlers and the third
        // ends the wait, as the synthetic BYE makes handleResult raise.
        if (untagged >= _maxResponsesPerReply)
            handleResult(replyTooLargeResponse(false));
        // Handed on right away, because these responses do not appear in the list that
        // readResponsesWithTag returns later.
        notifyHandlersOfResponses(ZResponseList{r});
    }
}

void ZProtocol::abort()
{
    // The copy keeps the socket alive if the engine's thread replaces _socket meanwhile, and lets
    // the lock go before the socket is called.
    std::shared_ptr<ZInetSocket> socket;
    {
        std::lock_guard lock(_socketMutex);
        socket = _socket;
    }
    if (socket)
        socket->abort();
}

void ZProtocol::disconnect()
{
    // Reads _socket without the lock, which is enough on the engine's own thread, the only one
    // that assigns it. The pointer is kept after the close.
    if (_socket)
        _socket->close();
}

std::shared_ptr<ZResponse> ZProtocol::byeResponseWithSocketException(const ZException &e)
{
    return byeResponseWithReason(e.reason());
}

QString ZProtocol::connectionClosedReason()
{
    return ZLocalizedString("Protocol", "The server closed the connection");
}

std::shared_ptr<ZResponse> ZProtocol::byeResponseWithReason(const QString &reason)
{
    // Made by the subclass's factory, so callers can put it through the same isBye and
    // handleResult path as a response that was really read.
    std::shared_ptr<ZResponse> response = createResponse();
    response->initByeResponseWithErrorDescription(
        zFormat(ZLocalizedString("Protocol", "Communication Error: %@"), reason));
    return response;
}

int ZProtocol::tlsMethodType()
{
    return ZUserDefaults::standardUserDefaults().boolForKey(ZSSLv23EnabledKey) ? anyVersionClientMethod
                                                                              : tlsClientMethod;
}

std::shared_ptr<ZInetSocket> ZProtocol::createSocket(qint64 sslType, bool verifyCertificate,
                                                     const QString &hostName)
{
    // Type 1 gets its session now. Type 2 gets a secure socket without one, which is what
    // startTLSWithCommand requires; the certificate settings passed here are not used for it and
    // must be given to that call. Other values, 0 included, give a plain TCP socket.
    if (sslType == 1) {
        auto socket = std::make_shared<ZSecureTCPSocket>();
        socket->setSSL(createSSL(tlsMethodType(), verifyCertificate, hostName));
        return socket;
    }
    if (sslType == 2)
        return std::make_shared<ZSecureTCPSocket>();
    return std::make_shared<ZTCPSocket>();
}

std::shared_ptr<ZSSL> ZProtocol::createSSL(int methodType, bool verifyCertificate,
                                           const QString &hostName)
{
    std::shared_ptr<ZSSL> ssl = ZSSLContext::defaultContextWithMethodType(unsigned(methodType))->createSSL();
    // The host name is applied only together with verification; when verifyCertificate is false, a
    // name passed in is ignored.
    if (verifyCertificate) {
        ssl->setVerifyMode(1);
        if (!hostName.isEmpty())
            ssl->setHostName(hostName);
    }
    return ssl;
}

std::shared_ptr<ZResponseInputStream> ZProtocol::createResponseInputStream(std::shared_ptr<ZStream> input)
{
    return std::make_shared<ZResponseInputStream>(std::move(input));
}

std::shared_ptr<ZResponse> ZProtocol::createResponse()
{
    // A subclass must override this before anything can be read: readResponse needs it for real
    // replies, and byeResponseWithReason needs it even to report a broken connection.
    zb::subclassResponsibility(this, zsel("responseClass"));
}

void ZProtocol::processGreeting()
{
    // Called from connectToHostName once the streams exist and the socket time-outs are set, so an
    // override can read with readResponse. An exception it raises leaves the timestamp unchanged.
    zb::subclassResponsibility(this, zsel("processGreeting"));
}
