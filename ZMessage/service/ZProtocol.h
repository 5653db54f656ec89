#pragma once
// ZProtocol: the line-protocol engine under every network service. It builds
// the socket and stream stack of a connection (plain, TLS from the start, or
// TLS started later), writes command lines with an optional tag and an
// argument, reads responses through the subclass's response class, hands
// untagged responses to handlers, and turns a final NO, BAD or BYE into a
// protocol exception. A broken connection never escapes a command as a raw
// socket error: it comes back as a synthetic BYE.
//
// Driven by one thread at a time (its service's job thread); abort() is the
// one operation for another thread. Owns its stream stack; handlers are held
// weakly.

#include <QList>
#include <QString>
#include <memory>
#include <mutex>
#include <vector>

#include "Platform/runtime/ZObject.h"

class ZArgument;
class ZException;
class ZBufferedOutputStream;
class ZInetSocket;
class ZResponse;
class ZReplyDeadlineStream;
class ZResponseInputStream;
class ZSSL;
class ZStream;
class ZTraceStream;

extern const QString ZProtocolTimeout;   // "ZProtocolTimeout": seconds, absent or <= 0: none
extern const QString ZSSLv23EnabledKey;  // "ZSSLv23Enabled"

// What one command's reply may make the engine hold: responses, and bytes of
// their buffers (room for one literal at ZMaxLiteralBytes and the responses
// around it). Past either bound the connection ends as a synthetic BYE.
inline constexpr qint64 ZMaxResponsesPerReply = 100000;
inline constexpr qint64 ZMaxReplyBytes = qint64(1) << 30;

class ZProtocol;

// A response handler (a store, a folder) implements this.
class ZProtocolResponseHandler {
public:
    virtual ~ZProtocolResponseHandler() = default;
    virtual void protocolHandleResponse(ZProtocol &protocol,
                                        const std::shared_ptr<ZResponse> &response) = 0;
};

// Whether a command line may show in the protocol trace.
enum class ZCommandTrace { Shown, Hidden };

using ZResponseList = QList<std::shared_ptr<ZResponse>>;

class ZProtocol : public ZObject {
    Z_OBJECT(ZProtocol)
public:
    // Reads the time-out from "ZProtocolTimeout" (-1 when absent); no tags.
    ZProtocol();
    ~ZProtocol() override;

    // Builds the stack, connects (the TLS handshake runs here for TLS type 1)
    // and reads the greeting. sslType: 0 none, 1 TLS on connect, 2 STARTTLS.
    void connectToHostName(const QString &hostName, quint16 port, qint64 sslType,
                           bool verifyCertificate, bool checkHostName, bool trace);

    // Whether a login that shows the password to anyone on the line may
    // be used on a connection without TLS. Off unless the account
    // explicitly allows a clear-text login.
    bool allowsClearTextLogin() const { return _allowsClearTextLogin; }
    void setAllowsClearTextLogin(bool allows) { _allowsClearTextLogin = allows; }

    const std::shared_ptr<ZInetSocket> &socket() const { return _socket; }
    const std::shared_ptr<ZTraceStream> &traceStream() const { return _trace; }
    const std::shared_ptr<ZStream> &inputStream() const { return _input; }
    const std::shared_ptr<ZStream> &outputStream() const { return _output; }
    const std::shared_ptr<ZResponseInputStream> &responseInputStream() const
    {
        return _responseInputStream;
    }
    double timeout() const { return _timeout; }
    // Applies at once to a connected socket; 0 or less means no limit. It
    // bounds each wait for the server, and every reply must also bring at
    // least ZMinReplyBytesPerTimeout bytes per time-out until it is whole
    // (ZReplyDeadlineStream), so a trickle cannot hold a command.
    void setTimeout(double seconds);
    double timestamp() const { return _timestamp; }
    void updateTimestamp();

    // Handlers must derive from ZProtocolResponseHandler; others are never called.
    void addHandler(const std::shared_ptr<ZObject> &handler);
    void removeHandler(const ZObject *handler);

    // Writes the command (tagged when tags are on) and reads its reply.
    // ZUserAbortException passes; a socket failure becomes one synthetic BYE.
    ZResponseList responsesForCommand(const QString &command,
                                      const std::shared_ptr<ZArgument> &argument = nullptr,
                                      ZCommandTrace trace = ZCommandTrace::Shown);
    // responsesForCommand, every response to the handlers, then handleResult
    // on the last one. Answers the responses.
    ZResponseList sendCommand(const QString &command,
                              const std::shared_ptr<ZArgument> &argument = nullptr,
                              ZCommandTrace trace = ZCommandTrace::Shown);

    // The one TLS upgrade of every client (IMAP and SMTP STARTTLS, POP3
    // STLS) on a connection made with TLS type 2. Sends the command and
    // judges its reply as sendCommand does (a refusal raises and changes
    // nothing). When the server sent anything after its acceptance, those
    // bytes are dropped unread and the connection ends as a synthetic BYE
    // (ZProtocolConnectionException): they came in plaintext and would
    // otherwise be read as if they had come over TLS. Then a session is made
    // (method type from "ZSSLv23Enabled"; the certificate checked when
    // verifyCertificate, against hostName when it is not empty), the
    // handshake runs within the protocol time-out (its failures pass as the
    // socket raises them), and the input and output streams are built anew
    // over the secure socket. Answers the command's responses.
    ZResponseList startTLSWithCommand(const QString &command, bool verifyCertificate,
                                      const QString &hostName);

    // Safe from another thread: blocked reads and writes end with ZUserAbortException.
    void abort();

    // Literals: "{N}" CR LF and the wait for the continuation, or "{N+}" CR
    // LF without waiting when non-synchronising literals are supported.
    virtual bool supportsNonSyncLiterals() const { return false; }
    void startLiteralOfLength(quint64 length);

    // Writes the command line and flushes; the tag (null without tags)
    // through tagOut. Refuses command text and atoms holding CR, LF or NUL
    // before writing. A write that fails drops what it left in the output
    // buffer, so nothing of it goes out later.
    void writeCommand(const QString &command, const std::shared_ptr<ZArgument> &argument,
                      QString *tagOut = nullptr, ZCommandTrace trace = ZCommandTrace::Shown);
    // One client line answering a continuation request (an authentication
    // exchange), written whole with CR LF and flushed; Hidden keeps it out
    // of the trace, flush included. Refuses a line holding CR, LF or NUL
    // before writing. Socket failures pass (the exchange that reads the
    // answer turns them into a BYE); the output buffer is dropped then.
    void writeContinuationLine(const QByteArray &line, ZCommandTrace trace = ZCommandTrace::Shown);
    // One response; an engine may do work on it as it arrives.
    virtual std::shared_ptr<ZResponse> readResponse();
    ZResponseList readResponses() { return readResponsesWithTag(QString()); }
    // The responses up to a BYE, a last response or a tagged one (with this
    // tag, when one is given). A reply past the bounds (replyLimits) is
    // dropped, the socket closed, and the one synthetic BYE returned.
    ZResponseList readResponsesWithTag(const QString &tag);
    qint64 maxResponsesPerReply() const { return _maxResponsesPerReply; }
    qint64 maxReplyBytes() const { return _maxReplyBytes; }
    // OK passes; NO, BAD raise; BYE closes the socket and raises.
    void handleResult(const std::shared_ptr<ZResponse> &response);
    void notifyHandlersOfResponses(const ZResponseList &responses);

    // A synthetic BYE: "Communication Error: <reason>".
    std::shared_ptr<ZResponse> byeResponseWithSocketException(const ZException &e);
    std::shared_ptr<ZResponse> byeResponseWithReason(const QString &reason);
    // What the user reads when the server ends the connection mid-exchange.
    static QString connectionClosedReason();

protected:
    // The socket for a TLS type, with a session for type 1 (the host name
    // given only when the certificate must match it).
    virtual std::shared_ptr<ZInetSocket> createSocket(qint64 sslType, bool verifyCertificate,
                                                      const QString &hostName);
    static std::shared_ptr<ZSSL> createSSL(int methodType, bool verifyCertificate,
                                           const QString &hostName);
    // 2 (any version) when "ZSSLv23Enabled" is on, else 5 (TLS client).
    static int tlsMethodType();
    virtual std::shared_ptr<ZResponseInputStream>
    createResponseInputStream(std::shared_ptr<ZStream> input);
    // A new, unparsed response of the protocol's response class (abstract).
    virtual std::shared_ptr<ZResponse> createResponse();
    // Reads and checks the server's greeting (abstract).
    virtual void processGreeting();
    // Closes the socket.
    void disconnect();
    void setTagCounter(qint64 counter) { _tagCounter = counter; }
    // Bounds of one reply, at least 1 each (ZMaxResponsesPerReply and
    // ZMaxReplyBytes by default). A client raises the count for a command
    // whose reply it knows to be larger (a FETCH over a mailbox of more
    // messages) and lowers it back after.
    void setReplyLimits(qint64 maxResponses, qint64 maxBytes);
    qint64 tagCounter() const { return _tagCounter; }
    // Offered each untagged response of a reply as it arrives: true takes
    // it (a client hands it on at once), and the reply does not keep it. It
    // still counts against the reply's bounds. The default takes none.
    virtual bool takeResponseWhileReading(const std::shared_ptr<ZResponse> &response);

private:
    class OutputGuard;
    void notifyHandlersOfResponse(const std::shared_ptr<ZResponse> &response);
    // Drops what waits in the output buffer.
    void discardOutput();
    // New, empty input and output streams over the trace stream.
    void buildStreamsOverTrace();
    // Input received and not yet read: in the input streams and the socket.
    quint64 unreadInputBytes() const;
    std::shared_ptr<ZResponse> replyTooLargeResponse(bool byBytes);
    void writeLine(const QByteArray &line);

    std::mutex _socketMutex;              // guards _socket against abort() from another thread
    std::shared_ptr<ZInetSocket> _socket; // written by the engine's thread under _socketMutex
    std::shared_ptr<ZReplyDeadlineStream> _deadline; // under the trace: keeps replies from trickling
    std::shared_ptr<ZTraceStream> _trace;
    std::shared_ptr<ZStream> _input;
    std::shared_ptr<ZStream> _output;
    std::shared_ptr<ZResponseInputStream> _responseInputStream;
    double _timeout = -1;
    qint64 _tagCounter = -1;
    qint64 _maxResponsesPerReply = ZMaxResponsesPerReply;
    qint64 _maxReplyBytes = ZMaxReplyBytes;
    std::vector<std::weak_ptr<ZObject>> _handlers;
    double _timestamp = 0;
    bool _allowsClearTextLogin = false;
};
