/*
 * Gives tests a small ZProtocol subclass whose connectedTo() returns an instance already connected
 * to a scripted server's port on 127.0.0.1.
 */
#include "ZIMAPTestProtocol.h"

#include "Platform/runtime/ZClass.h"
#include "TestSupport/ZScriptedServer.h"

Z_DEFINE_CLASS(ZIMAPTestProtocol, ZProtocol, 0) {}

std::shared_ptr<ZIMAPTestProtocol> ZIMAPTestProtocol::connectedTo(const ZScriptedServer &server)
{
    auto protocol = std::make_shared<ZIMAPTestProtocol>();
    protocol->connectToHostName(QStringLiteral("127.0.0.1"), server.port(), 0, false, false, false);
    return protocol;
}
