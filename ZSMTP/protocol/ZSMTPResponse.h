#pragma once
// ZSMTPResponse: one line of an SMTP reply. It reads the reply code at the
// start of the line, whether the line is the last of its reply (the character
// after the code is not "-"), and the status the engine judges: 200-399 OK,
// 421 BYE, 500-509 BAD, other 4xx and 5xx NO, anything else none. The text
// of the line begins right after the character that follows the code.
// Belongs to the thread that read it.

#include "ZMessage/service/ZResponse.h"

class ZSMTPResponse : public ZResponse {
    Z_OBJECT(ZSMTPResponse)
public:
    ZSMTPResponse();
    ~ZSMTPResponse() override;

    // The reply code; -1 when the line does not begin with one (after
    // spaces), when it is 2^31 or more, and for a synthetic reply.
    qint64 code() const override { return _code; }

    // The status bits for a reply code.
    static qint64 statusForCode(qint64 code);

protected:
    // Reads the code and the separator. A line without a code has no status
    // and is not last; its read position stays at the start of the line.
    void parseWithContext(void *context) override;

private:
    qint64 _code = -1;
};
