#pragma once
// A minimal tagged line protocol over the engine, for transcript tests:
// "* ..." untagged, "+ ..." continuation, "<tag> OK|NO|BAD|BYE text" tagged.

#include <QStringList>

#include "ZMessage/service/ZProtocol.h"
#include "ZMessage/service/ZResponse.h"

class ZTestResponse : public ZResponse {
    Z_OBJECT(ZTestResponse)
public:
    QString tag() const override { return m_tag; }
    bool getResponseCode(QString *code, QString *message) const override;

protected:
    void parseWithContext(void *context) override;

private:
    QString m_tag;
    QString m_message;
};

class ZTestProtocol : public ZProtocol {
    Z_OBJECT(ZTestProtocol)
public:
    explicit ZTestProtocol(bool tagged = true);
    bool nonSyncLiterals = false;
    bool supportsNonSyncLiterals() const override { return nonSyncLiterals; }
    using ZProtocol::setTagCounter;

protected:
    std::shared_ptr<ZResponse> createResponse() override;
    void processGreeting() override;
};

// Records the text of every response it is handed; raises after recording
// when told to.
class ZRecordingHandler : public ZObject, public ZProtocolResponseHandler {
    Z_OBJECT(ZRecordingHandler)
public:
    bool raises = false;
    QStringList seen;
    void protocolHandleResponse(ZProtocol &, const std::shared_ptr<ZResponse> &r) override;
};
