#pragma once
// A real TLS peer for tests: `openssl s_server` on 127.0.0.1 and a free
// port, presenting a test identity (with its chain), started by the
// constructor and stopped by its process id in the destructor. It answers
// every line it receives with that line reversed ("-rev"), so a test can
// script a reply by sending it backwards. It serves one connection at a
// time: a test that needs two at once starts two servers.

#include <QString>
#include <memory>

class ZTempDir;
class ZTestIdentity;
class ZTestProcess;

class ZOpenSSLServer {
public:
    explicit ZOpenSSLServer(const ZTestIdentity &identity);
    ~ZOpenSSLServer();
    ZOpenSSLServer(const ZOpenSSLServer &) = delete;
    ZOpenSSLServer &operator=(const ZOpenSSLServer &) = delete;

    // True when the server said it accepts connections.
    bool isRunning() const;
    quint16 port() const { return m_port; }
    // What the server printed, for failure messages.
    QString output() const;

private:
    bool start(const QString &cert, const QString &key, const QString &chain);
    void stop();

    std::unique_ptr<ZTempDir> m_dir;
    std::unique_ptr<ZTestProcess> m_process;
    QString m_log;
    quint16 m_port = 0;
};
