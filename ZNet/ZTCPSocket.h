#pragma once
// ZTCPSocket: a TCP stream socket: blocking reads and writes with the
// socket's time-outs, listening and accepting. Writes never raise SIGPIPE
// (the signal is also ignored process-wide from the first TCP socket on).
// Threads as ZInetSocket.

#include "ZNet/ZInetSocket.h"

class ZTCPSocket : public ZInetSocket {
    Z_OBJECT(ZTCPSocket)
public:
    ZTCPSocket();
    ZTCPSocket(int fd, bool connected, bool closeOnDealloc);
    ~ZTCPSocket() override;

    static std::shared_ptr<ZTCPSocket> socket();

    int socketType() const override;     // SOCK_STREAM
    int socketProtocol() const override; // IPPROTO_TCP

    // One read of at most length bytes; 0 when the peer closed the connection
    // (the socket is then closed) or length is 0 or less. A listening socket
    // first accepts a connection. Raises ZUserAbortException "Reading data
    // aborted", ZSocketWouldBlockException (also the end of a receive
    // time-out), or ZSocketReadFailedException (also when the socket is not
    // or no longer connected).
    qint64 readBytes(void *bytes, qint64 length) override;
    // Writes every byte. Raises ZUserAbortException "Writing data aborted",
    // ZSocketWouldBlockException (send time-out), ZSocketWriteFailedException
    // (also when the socket is not or no longer connected).
    void writeBytes(const void *bytes, qint64 length) override;

    // Binds the wildcard address with the port and listens (backlog 5).
    void startListeningOnLocalPort(quint16 port);
    // Waits for a connection; this object then is that connection.
    void acceptConnection();
    // Waits for a connection and returns it as a new socket of this class;
    // this socket keeps listening.
    std::shared_ptr<ZTCPSocket> socketForAcceptedConnection();

protected:
    // A socket of the receiver's class holding an accepted descriptor.
    virtual std::shared_ptr<ZTCPSocket> newSocketWithDescriptor(int fd);
    qint64 plainReadBytes(void *bytes, qint64 length);
    void plainWriteBytes(const void *bytes, qint64 length);
    enum class Direction { Reading, Writing };
    // Accepts first on a listening socket; otherwise raises, when the socket
    // is not connected, as raiseNotConnected does.
    void checkConnected(Direction direction);
    // A closed connection is reported in the socket's own exception family,
    // so that callers sort it with every other broken connection:
    // ZUserAbortException after an abort, else ZSocketReadFailedException or
    // ZSocketWriteFailedException with the system's text for ENOTCONN.
    [[noreturn]] void raiseNotConnected(Direction direction) const;

private:
    int acceptDescriptor();
};
