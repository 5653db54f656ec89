#pragma once
// A scripted fake server for protocol transcript tests: a loopback listener
// whose one connection plays a script (see zPlayScript: "S:", "C:", "R:",
// "L:", "W:", "T", "X") and then records anything more the client sends as
// unexpected, until the client closes.

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

#include "TestSupport/ZLoopbackServer.h"

class ZScriptedServer {
public:
    // startTLS: the context of the script's "T" steps (kept up-referenced).
    explicit ZScriptedServer(QStringList script, ZLoopbackServer::Options options = {},
                             SSL_CTX *startTLS = nullptr);
    ~ZScriptedServer();
    ZScriptedServer(const ZScriptedServer &) = delete;
    ZScriptedServer &operator=(const ZScriptedServer &) = delete;

    quint16 port() const { return m_server->port(); }
    // Waits (bounded) until the script was played and the client went; true
    // when every step matched and nothing else arrived. Close the client first.
    bool finish(int timeoutMs = 5000);
    // What went wrong, for the failure message.
    QString failure() const;

private:
    QStringList m_script;
    SSL_CTX *m_startTLS = nullptr;
    mutable std::mutex m_mutex;
    QString m_failure;   // guarded by m_mutex
    bool m_done = false; // guarded by m_mutex
    std::unique_ptr<ZLoopbackServer> m_server;
};
