#pragma once
// Loopback peers for network tests: a listener on 127.0.0.1 or ::1 (a free
// port) that runs a handler for each accepted connection on a thread of its
// own, plain or TLS from the first byte; a connection object with time-bound
// reads, STARTTLS and the two ways of closing; a script player for fake
// protocol servers; and helpers for a refusing port and a black-holed
// listener. Everything stays on loopback. Stopped (and joined) by the
// destructor; handlers blocked in a read are woken by shutting their
// connection down.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

class ZTestConnection {
public:
    explicit ZTestConnection(int fd);
    ~ZTestConnection();
    ZTestConnection(const ZTestConnection &) = delete;
    ZTestConnection &operator=(const ZTestConnection &) = delete;

    int fd() const { return m_fd; }
    // One line with its "\n"; what arrived before the end of input or the
    // time-out otherwise (possibly empty).
    QByteArray readLine(int timeoutMs = 5000);
    // At least one byte and at most max; empty at the end of input or time-out.
    QByteArray read(qsizetype max = 65536, int timeoutMs = 5000);
    // Everything until the peer closes (or the time-out).
    QByteArray readUntilClosed(int timeoutMs = 5000);
    // The bytes already received and not yet read (a relay takes them over).
    QByteArray takeBuffered();
    bool write(const QByteArray &data);
    // Server side of a TLS handshake on this connection (the context is
    // not taken over). False when it fails or times out.
    bool startTLS(SSL_CTX *ctx, int timeoutMs = 5000);
    bool isTLS() const { return m_ssl != nullptr; }
    // The server name the client sent in its TLS hello; empty when none.
    QString serverName() const { return m_serverName; }
    // Closes; with TLS the close alert goes first.
    void close();
    // Closes the TCP connection without a TLS close alert.
    void drop();
    // True when the peer closed within the time-out.
    bool waitForPeerClose(int timeoutMs = 5000);
    // Wakes a blocked read from another thread.
    void shutdown();
    // Frees the TLS state and closes the descriptor.
    void release();

private:
    bool fill(int timeoutMs);
    int m_fd;
    SSL *m_ssl = nullptr;
    QString m_serverName;
    QByteArray m_buffer;
    bool m_eof = false;
};

// Plays a script against a connection: "R: bytes" sends the bytes as they
// stand, "L: n" expects n raw bytes (a literal's body), "W: ms" stalls for that
// long (or until the peer closes), and "C: text" expects exactly that line
// from the client (CRLF or LF), "S: text" sends the text with CRLF, "T" runs
// the server side of a TLS handshake with startTLS (a STARTTLS upgrade; the
// steps after it go over TLS), "X" closes. Returns an empty string when the
// whole script was played, else what went wrong.
QString zPlayScript(ZTestConnection &connection, const QStringList &script, int timeoutMs = 5000,
                    SSL_CTX *startTLS = nullptr);

class ZLoopbackServer {
public:
    enum class Family { IPv4, IPv6 };
    using Handler = std::function<void(ZTestConnection &)>;
    struct Options {
        Family family = Family::IPv4;
        // TLS from the first byte with this context (kept up-referenced).
        SSL_CTX *tls = nullptr;
        // 0 picks a free port.
        quint16 port = 0;
    };

    explicit ZLoopbackServer(Handler handler);
    ZLoopbackServer(Handler handler, Options options);
    ~ZLoopbackServer();
    ZLoopbackServer(const ZLoopbackServer &) = delete;
    ZLoopbackServer &operator=(const ZLoopbackServer &) = delete;

    // 0 when the listener could not be bound.
    quint16 port() const { return m_port; }
    // The listener's address as an address buffer (sockaddr bytes, port 0).
    QByteArray address() const;
    int acceptedCount() const { return m_accepted; }
    // Handler failures (exceptions, failed TLS handshakes), one line each.
    QStringList failures() const;
    // Stops accepting, wakes and joins every handler. Idempotent.
    void stop();

private:
    void acceptLoop();
    Handler m_handler;
    Options m_options;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    quint16 m_port = 0;
    std::atomic<int> m_accepted{0};
    std::thread m_acceptThread;
    mutable std::mutex m_mutex;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> m_workers;                        // guarded by m_mutex
    std::vector<std::shared_ptr<ZTestConnection>> m_live; // guarded by m_mutex
    QStringList m_failures;                               // guarded by m_mutex
    bool m_stopped = false;                               // guarded by m_mutex
};

// A loopback port nothing listens on (connects are refused).
quint16 zRefusingLoopbackPort();

// A listener on 127.0.0.1 whose accept queue is full, so a new connect to it
// neither completes nor fails: it waits as for a host that drops packets.
class ZBlackHoleListener {
public:
    ZBlackHoleListener();
    ~ZBlackHoleListener();
    ZBlackHoleListener(const ZBlackHoleListener &) = delete;
    ZBlackHoleListener &operator=(const ZBlackHoleListener &) = delete;
    quint16 port() const { return m_port; }

private:
    int m_listenFd = -1;
    std::vector<int> m_fillers;
    quint16 m_port = 0;
};

// An address buffer (sockaddr bytes, port 0) for a numeric IPv4 or IPv6 text.
QByteArray zTestAddress(const char *numeric);
