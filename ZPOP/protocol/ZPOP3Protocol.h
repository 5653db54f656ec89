#pragma once
// ZPOP3Protocol: the POP3 command layer (RFC 1939 with APOP, TOP and UIDL,
// and STLS as in RFC 2595) over the line-protocol engine. Each operation
// writes one command line without a tag, reads its reply and returns a typed
// result; a "-ERR" raises ZProtocolCommandFailedException (the reason is the
// whole reply line) and leaves the connection usable; a BYE, the end of the
// input or a reply past its bound ends the connection and raises
// ZProtocolConnectionException.
//
// Passwords: USER and PASS go out only over TLS (from the first byte, or
// after STLS) unless clear-text login was allowed; APOP only digests a
// greeting time stamp that is a well-formed msg-id. Message data of TOP and
// RETR is bounded by a multiple of the size LIST gave for the message.
//
// One protocol object per connection, driven by its store's job thread;
// abort() (of the engine) may come from another thread. The delegate is
// not owned.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <functional>
#include <memory>

#include "ZMessage/service/ZProtocol.h"
#include "ZPOP/protocol/ZPOP3Infos.h"
#include "ZPOP/protocol/ZPOP3ReplyReader.h"

class ZPOP3Protocol;
class ZPOP3Response;

// A delegate that wants RETR progress implements this.
class ZPOP3RetrieveProgress {
public:
    virtual ~ZPOP3RetrieveProgress() = default;
    // The message bytes received so far for the current RETR.
    virtual void protocolDidRetrieveDataOfLength(ZPOP3Protocol &protocol, quint64 length) = 0;
};

// TOP and RETR data may reach this many times the LIST size of the message,
// plus the slack (line ends counted as one byte, stuffed dots, sizes a
// server only estimates); without a LIST size the engine's reply bound holds.
inline constexpr qint64 ZPOP3MaxDataPerListOctet = 4;
inline constexpr qint64 ZPOP3DataSlackBytes = qint64(1) << 20;

class ZPOP3Protocol : public ZProtocol {
    Z_OBJECT(ZPOP3Protocol)
public:
    ZPOP3Protocol();
    ~ZPOP3Protocol() override;

    // STLS on a connection made for it (TLS type 2): a refusal raises and
    // changes nothing; then the handshake (the certificate checked when
    // verifyCertificate, against hostName when not empty). The greeting is
    // not read again.
    void stls(bool verifyCertificate, const QString &hostName);

    // USER and PASS (a null text goes out as an empty argument). Over a
    // connection without TLS both raise ZAuthNotSupportedException, sending
    // nothing, unless clear-text login is allowed.
    void user(const QString &name);
    void pass(const QString &password);
    // APOP with the MD5 digest of the time stamp and the password (the stamp
    // alone for a null password). Raises NSInternalInconsistencyException,
    // sending nothing, when the greeting had no usable time stamp.
    void apop(const QString &name, const QString &password);
    // Whether the greeting carried a well-formed time stamp.
    bool supportsAPOP() const { return !_APOPTimestamp.isNull(); }
    // The greeting's time stamp with its angle brackets; null when none.
    const QString &APOPTimestamp() const { return _APOPTimestamp; }

    // Whether the connection runs over TLS.
    bool isSecure() const;

    std::shared_ptr<ZPOP3MailboxInfo> stat();
    std::shared_ptr<ZPOP3ListInfo> listWithMessageNumber(qint64 number);
    ZPOP3ListInfoList list();
    std::shared_ptr<ZPOP3UIDInfo> uidlWithMessageNumber(qint64 number);
    ZPOP3UIDInfoList uidl();
    // The header and lineCount body lines, line ends as the server sent them.
    QByteArray topWithMessageNumber(qint64 number, qint64 lineCount);
    // The whole message, line ends as the server sent them.
    QByteArray retrWithMessageNumber(qint64 number);
    void deleWithMessageNumber(qint64 number);
    void noop();
    void rset();
    // QUIT, then the socket is closed. A server that drops the connection
    // instead of answering is no failure; a "-ERR" is raised after closing.
    void quit();

    // The next body line; a synthetic BYE at the end of the input.
    std::shared_ptr<ZPOP3Response> readMultilineResponse();

    std::shared_ptr<ZObject> delegate() const { return _delegate.lock(); }
    // Whether it implements ZPOP3RetrieveProgress is asked here, once.
    void setDelegate(const std::shared_ptr<ZObject> &delegate);
    // Bytes between progress reports during RETR; 0: only the final report.
    quint64 monitorIncrements() const { return _monitorIncrements; }
    void setMonitorIncrements(quint64 bytes) { _monitorIncrements = bytes; }

protected:
    std::shared_ptr<ZResponse> createResponse() override;
    // Reads the greeting (not "+OK": ZProtocolConnectionException) and keeps
    // its time stamp when it is a well-formed msg-id.
    void processGreeting() override;

private:
    void sendSimpleCommand(const QString &command, const std::shared_ptr<ZArgument> &argument = nullptr,
                           ZCommandTrace trace = ZCommandTrace::Shown);
    // The reply's status line (the cursor behind "+OK").
    std::shared_ptr<ZPOP3Response> sendStatusCommand(const QString &command,
                                                     const std::shared_ptr<ZArgument> &argument);
    void refuseClearTextLogin() const;
    // Runs the body reader over the body lines and maps how it ended onto
    // the connection: the terminator returns; the end of the input, a
    // broken socket or a passed bound end the connection and raise
    // ZProtocolConnectionException (number -1 for the lists).
    void readBody(const QString &command, qint64 number,
                  const std::function<ZPOP3ReplyReader::End(ZPOP3ReplyReader &)> &read);
    QByteArray readMessageData(const QString &command, const std::shared_ptr<ZArgument> &argument,
                               qint64 number, bool reportsProgress);
    qint64 maxDataBytesForMessage(qint64 number) const;
    void rememberListSize(qint64 number, qint64 size);
    void reportProgress(quint64 length);

    QString _APOPTimestamp;
    std::weak_ptr<ZObject> _delegate;
    bool _delRespondsToDidRetrieve = false;
    quint64 _monitorIncrements = 0;
    // LIST sizes seen on this connection, by message number: they bound the
    // data of TOP and RETR.
    QHash<qint64, qint64> _listSizes;
};
