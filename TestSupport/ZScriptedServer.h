#pragma once
// A scripted fake server on 127.0.0.1 for protocol transcript tests. It
// listens on a free port, accepts one connection and plays its script:
//   "S: text"   sends text + CR LF
//   "C: text"   expects exactly that line from the client (CR LF stripped)
//   "R: bytes"  sends the bytes as they stand (no line end added)
//   "L: n"      expects n raw bytes from the client (a literal's body)
//   "W: ms"     waits (a stalling server)
//   "X"         closes the connection
// After the script it keeps reading until the client closes and records
// anything more the client sent as unexpected. Runs on a thread of its own.

#include <QByteArray>
#include <QStringList>
#include <atomic>
#include <mutex>
#include <thread>

class ZScriptedServer {
public:
    explicit ZScriptedServer(QStringList script);
    ~ZScriptedServer();
    ZScriptedServer(const ZScriptedServer &) = delete;
    ZScriptedServer &operator=(const ZScriptedServer &) = delete;

    quint16 port() const { return m_port; }
    // Waits (bounded) for the script to end and the client to go; true when
    // every line was played and matched and nothing else arrived.
    bool finish(int timeoutMs = 5000);
    // What went wrong, for the failure message.
    QString failure() const;
    // Every byte the client sent.
    QByteArray received() const;

private:
    void run();
    bool readLine(QByteArray *line, int timeoutMs);
    bool readExactly(qsizetype count, QByteArray *bytes, int timeoutMs);
    void fail(const QString &why);

    QStringList m_script;
    int m_listenFd = -1;
    int m_fd = -1;
    quint16 m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_done{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finishing{false};
    mutable std::mutex m_mutex;
    QString m_failure;     // guarded by m_mutex
    QByteArray m_received; // guarded by m_mutex
    QByteArray m_pending;  // server thread only
};
