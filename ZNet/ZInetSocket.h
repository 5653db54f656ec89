#pragma once
// ZInetSocket: an Internet socket over IPv6 or IPv4: its descriptor and
// address family, host lookup, connect, bind, options, time-outs and abort.
//
// Threads: connect, reads, writes and waits of one socket run on one thread at
// a time; close and abort may come from any thread. The socket's lock guards
// creating, closing and aborting the descriptor and the registration of a
// lookup wait; the blocking calls run outside it. A descriptor is never closed
// while another thread is inside a system call on it: abort and close shut it
// down (which wakes that call) and the last call to return closes it, so the
// number cannot be reused under a running call.
//
// Connecting is non-blocking and bounded by the user default
// "ZProtocolTimeout" when it is positive, else by 60 seconds; an abort ends it
// at once. Descriptors are made close-on-exec.

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <vector>

#include "ZNet/ZSocket.h"

class ZConditionLock;

class ZInetSocket : public ZSocket {
    Z_OBJECT(ZInetSocket)
public:
    // No descriptor; the descriptor made later is closed with the socket.
    ZInetSocket();
    // Adopts a descriptor (ZSocketInvalidDescriptor for none).
    ZInetSocket(int fd, bool connected, bool closeOnDealloc);
    ~ZInetSocket() override;

    // The socket type and protocol passed to the system when a descriptor is made.
    virtual int socketType() const;
    virtual int socketProtocol() const;

    int fileDescriptor() const;
    bool isConnected() const { return m_connected; }
    bool isAborted() const { return m_aborted; }
    bool isListening() const { return m_listening; }

    // The address family of the descriptor (AF_INET6 or AF_INET), read from the
    // descriptor when not yet known; 0 without a descriptor. Raises
    // ZSocketGetNameFailedException when the system cannot tell.
    int domain();
    // The local or peer address as an address buffer; empty without a
    // descriptor. Raises ZSocketGetNameFailedException.
    QByteArray localAddress();
    QByteArray remoteAddress();

    // The descriptor's non-blocking flag. Failures are logged; isNonBlocking
    // then answers false.
    bool isNonBlocking();
    void setNonBlocking(bool flag);

    // Binds the wildcard address of the descriptor's family (made now, AF_INET
    // when the family is unknown) with the port. Raises ZSocketBindFailedException.
    void setLocalPort(quint16 port);

    // Looks the host up (IDNA for international names, IPv6 before IPv4 as the
    // user defaults allow, results reused for one second) and tries each address
    // in turn. Raises ZUnknownHostException when the host has no address, the
    // first address's socket exception when none connects, and
    // ZUserAbortException ("Looking up host aborted", "Connecting to host
    // aborted") after an abort. A null host name has no address.
    virtual void connectToHostName(const QString &hostName, quint16 port);
    // Connects to one address buffer; its numeric text names it in messages.
    virtual void connectToHostAddress(const QByteArray &address, quint16 port);

    // Whether input is ready within the time-out (seconds; negative waits
    // without limit). False when the time ran out. Raises ZUserAbortException
    // "Waiting for input aborted", ZSocketReadFailedException when the wait
    // fails or there is no descriptor.
    bool waitForInput() { return waitForInputWithTimeout(-1); }
    bool waitForInputWithTimeout(double timeout);

    // Bytes received and not yet read (FIONREAD); 0 without a descriptor or
    // when the system cannot tell.
    quint64 pendingInputBytes();

    bool isReadable() override;
    bool isWritable() override;
    void close() override;
    void abort() override;

    // Raw socket options; failures raise ZSocketOptionGetFailedException or
    // ZSocketOptionSetFailedException with the option name.
    void getOption(int name, int level, void *value, socklen_t *length);
    void setOption(int name, int level, const void *value, socklen_t length);

    bool keepAlive();
    void setKeepAlive(bool flag);
    int receiveBufferSize();
    void setReceiveBufferSize(int size);
    int sendBufferSize();
    void setSendBufferSize(int size);
    // Seconds. 0 or less, or 2147483647 or more, means no limit (stored as
    // 2147483647 whole seconds). Needs a descriptor, so set it after connecting.
    double receiveTimeout();
    void setReceiveTimeout(double seconds);
    double sendTimeout();
    void setSendTimeout(double seconds);

    // The bound of a connect in seconds: "ZProtocolTimeout" when positive, else 60.
    static double connectTimeout();

protected:
    // Keeps a descriptor open while a system call uses it outside the lock:
    // captures the descriptor on entry; a descriptor dropped meanwhile is
    // closed when the last scope ends.
    class IOScope {
    public:
        explicit IOScope(ZInetSocket &socket);
        ~IOScope();
        IOScope(const IOScope &) = delete;
        IOScope &operator=(const IOScope &) = delete;
        int fd() const { return m_fd; }

    private:
        ZInetSocket &m_socket;
        int m_fd;
    };

    std::mutex &socketLock() const { return m_lock; }
    // Both with the socket's lock held.
    void createSocketWithDomain(int domain);
    void closeSocket();
    // Adopts an accepted descriptor as connected (the lock held).
    void adoptConnectedDescriptor(int fd);
    void setListening(bool flag) { m_listening = flag; }
    // The host name of the last connect by name as the caller gave it, or the
    // numeric text of the last address connected to.
    QString peerName() const;

    QList<QByteArray> hostAddressesWithHostName(const QString &hostName);
    void connectToHostAddressWithDescription(const QByteArray &address, quint16 port,
                                             const QString &hostText);

private:
    int domainLocked();
    double timeoutOption(int name);
    void setTimeoutOption(int name, double seconds);

    mutable std::mutex m_lock;
    int m_fd = -1;                // guarded by m_lock
    int m_domain = 0;             // guarded by m_lock
    bool m_closeOnDealloc = true; // guarded by m_lock
    int m_busy = 0;               // system calls in progress outside the lock; guarded by m_lock
    std::vector<int> m_retired;   // descriptors to close when m_busy falls to 0; guarded by m_lock
    std::shared_ptr<ZConditionLock> m_lookupWait; // guarded by m_lock
    QString m_peerName;                           // guarded by m_lock
    std::atomic<bool> m_listening{false};
    std::atomic<bool> m_connected{false};
    std::atomic<bool> m_aborted{false};
};
