#pragma once
// The line-protocol engine with IMAP's responses and response stream, for
// transcript tests of what the wire layer does on a real connection: tagged
// commands, greeting read as one response.

#include "ZIMAP/wire/ZIMAPResponse.h"
#include "ZIMAP/wire/ZIMAPResponseInputStream.h"
#include "ZMessage/service/ZProtocol.h"

class ZScriptedServer;

class ZIMAPTestProtocol : public ZProtocol {
    Z_OBJECT(ZIMAPTestProtocol)
public:
    ZIMAPTestProtocol() { setTagCounter(0); }
    std::shared_ptr<ZIMAPResponseInputStream> imapResponseStream() const
    {
        return std::dynamic_pointer_cast<ZIMAPResponseInputStream>(responseInputStream());
    }
    // Connected to the scripted server on 127.0.0.1, greeting read.
    static std::shared_ptr<ZIMAPTestProtocol> connectedTo(const ZScriptedServer &server);

protected:
    std::shared_ptr<ZResponse> createResponse() override { return std::make_shared<ZIMAPResponse>(); }
    std::shared_ptr<ZResponseInputStream> createResponseInputStream(std::shared_ptr<ZStream> input) override
    {
        return std::make_shared<ZIMAPResponseInputStream>(std::move(input));
    }
    void processGreeting() override { readResponse(); }
};
