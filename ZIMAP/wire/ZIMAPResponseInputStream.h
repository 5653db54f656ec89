#pragma once
// ZIMAPResponseInputStream: cuts an IMAP connection's input into whole
// responses. A response is one line, unless the line ends with a literal
// announcement "{n}" CR LF: then the n literal bytes and the next line belong
// to the same response, as often as lines end so. While it reads a literal it
// reports progress to a delegate (long downloads show their progress).
//
// Bounds (framing errors end the connection: the engine turns
// ZLineTooLongException into a synthetic BYE and closes the socket): a
// literal may announce at most ZMaxLiteralBytes; the lines of one response,
// literal bytes not counted, may hold at most maxLineBytes() together; the
// whole response at most maxResponseBytes(). Memory grows with the bytes that
// arrive, never with the length a server announces.
//
// One thread at a time (its connection's). The delegate is not owned and is
// called on that thread; its exceptions reach the caller.

#include <QByteArray>
#include <memory>

#include "ZMessage/service/ZResponseInputStream.h"

class ZIMAPResponseInputStream;

// Optional delegate messages, one interface each.
class ZIMAPLiteralWillBeginDelegate {
public:
    virtual ~ZIMAPLiteralWillBeginDelegate() = default;
    // Before the first byte of a literal of the announced length.
    virtual void streamWillBeginReadingLiteralOfLength(ZIMAPResponseInputStream &stream,
                                                       quint64 length) = 0;
};

class ZIMAPLiteralProgressDelegate {
public:
    virtual ~ZIMAPLiteralProgressDelegate() = default;
    // During a literal, each time another monitorIncrements bytes have been
    // read and more remain.
    virtual void streamDidReadLiteralOfLength(ZIMAPResponseInputStream &stream, quint64 length,
                                              quint64 remainingLength) = 0;
};

class ZIMAPLiteralDidFinishDelegate {
public:
    virtual ~ZIMAPLiteralDidFinishDelegate() = default;
    // After a literal; length is the number of bytes actually read.
    virtual void streamDidFinishReadingLiteralOfLength(ZIMAPResponseInputStream &stream,
                                                       quint64 length) = 0;
};

class ZIMAPResponseInputStream : public ZResponseInputStream {
    Z_OBJECT(ZIMAPResponseInputStream)
public:
    // Progress reading reads chunks of the increment, kept within these.
    static constexpr quint64 minProgressChunkBytes = 2048;
    static constexpr quint64 maxProgressChunkBytes = 32768;
    // Without progress reports a literal is read in pieces that grow with
    // what has arrived, from the first size to the largest.
    static constexpr quint64 firstLiteralPieceBytes = quint64(64) << 10;
    static constexpr quint64 literalPieceBytes = quint64(1) << 20;

    explicit ZIMAPResponseInputStream(std::shared_ptr<ZStream> stream = nullptr);
    ~ZIMAPResponseInputStream() override;

    // The bytes of the next whole response, line ends and literals included;
    // null at the end of the stream. When the stream ends inside a response,
    // the bytes gathered so far. Raises ZLineTooLongException past a bound.
    QByteArray readResponseData() override;

    std::shared_ptr<ZObject> delegate() const { return _delegate.lock(); }
    // Records which of the three interfaces the delegate implements.
    void setDelegate(const std::shared_ptr<ZObject> &delegate);
    // The progress step in bytes; 0 (the default) reads literals without
    // progress reports.
    quint64 monitorIncrements() const { return _monitorIncrements; }
    void setMonitorIncrements(quint64 increments) { _monitorIncrements = increments; }
    // ZMaxReplyBytes by default: a response may not hold more than the
    // engine keeps for a whole reply.
    quint64 maxResponseBytes() const { return _maxResponseBytes; }
    void setMaxResponseBytes(quint64 bytes) { _maxResponseBytes = qMax<quint64>(bytes, 1); }

private:
    // Appends up to length bytes of the literal to the response; the count read.
    quint64 readLiteral(QByteArray &response, quint64 length);
    quint64 readPiece(QByteArray &response, quint64 length);
    [[noreturn]] void raiseTooLong(const char *format, quint64 value, quint64 bound,
                                   const QString &boundKey) const;

    std::weak_ptr<ZObject> _delegate;
    std::weak_ptr<ZIMAPLiteralWillBeginDelegate> _willBegin;
    std::weak_ptr<ZIMAPLiteralProgressDelegate> _progress;
    std::weak_ptr<ZIMAPLiteralDidFinishDelegate> _didFinish;
    bool _delRespondsToWillBegin = false;
    bool _delRespondsToProgress = false;
    bool _delRespondsToDidFinish = false;
    quint64 _monitorIncrements = 0;
    quint64 _maxResponseBytes;
};
