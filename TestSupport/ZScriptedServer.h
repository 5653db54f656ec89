#pragma once
// A scripted fake server for protocol transcript tests: a loopback listener
// whose one connection plays a script (see zPlayScript: "S:", "C:", "R:",
// "L:", "W:", "X") and then records anything more the client sends as
// unexpected, until the client closes.

#include <QString>
#include <QStringList>
#include <memory>
#include <mutex>

#include "TestSupport/ZLoopbackServer.h"

class ZScriptedServer {
public:
    explicit ZScriptedServer(QStringList script, ZLoopbackServer::Options options = {});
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
    mutable std::mutex m_mutex;
    QString m_failure;   // guarded by m_mutex
    bool m_done = false; // guarded by m_mutex
    std::unique_ptr<ZLoopbackServer> m_server;
};
