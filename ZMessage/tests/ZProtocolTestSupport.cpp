/*
 * Implements the small line protocol and the recording handler that the transcript tests run the
 * engine with. The engine obtains an empty response from createResponse, and parsing sorts the
 * line by its first byte and then by its status word. For "* OK hello" the type becomes
 * KindUntagged | StatusOK and the message "hello".
 */
#include "ZProtocolTestSupport.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/service/ZProtocolException.h"

Z_DEFINE_CLASS(ZTestResponse, ZResponse, 0) {}
Z_DEFINE_CLASS(ZTestProtocol, ZProtocol, 0) {}
Z_DEFINE_CLASS(ZRecordingHandler, ZObject, 0) {}

void ZTestResponse::parseWithContext(void *)
{
    qint64 kind = KindTagged;
    if (peekByte() == '+') {
        readByte();
        // Returns before a message is set, so it stays null and getResponseCode reports false for
        // a continuation.
        setType(KindContinuation);
        return;
    }
    if (peekByte() == '*') {
        readByte();
        kind = KindUntagged;
    } else {
        m_tag = readAtom();
    }
    const QString status = readAtom();
    qint64 bits = 0;
    if (status == QLatin1String("OK"))
        bits = StatusOK;
    else if (status == QLatin1String("NO"))
        bits = StatusError;
    else if (status == QLatin1String("BAD"))
        bits = StatusBad;
    else if (status == QLatin1String("BYE"))
        bits = StatusBye;
    if (!bits)
        reset(); // untagged data: the rest starts after the star
    skipSpaces();
    m_message = remainingStringByTrimmingNewline(true);
    setType(kind | bits);
}

bool ZTestResponse::getResponseCode(QString *, QString *message) const
{
    if (m_message.isNull())
        return false;
    if (message)
        *message = m_message;
    return true;
}

ZTestProtocol::ZTestProtocol(bool tagged)
{
    if (tagged)
        setTagCounter(0);
}

std::shared_ptr<ZResponse> ZTestProtocol::createResponse()
{
    return std::make_shared<ZTestResponse>();
}

void ZTestProtocol::processGreeting()
{
    std::shared_ptr<ZResponse> greeting = readResponse();
    // NO, BAD and BYE are passed on as they are; a greeting of another kind, such as "* 3 EXISTS",
    // goes in as null.
    if (!greeting->isOK())
        handleResult(greeting->isBye() || greeting->isError() || greeting->isBad() ? greeting : nullptr);
}

void ZRecordingHandler::protocolHandleResponse(ZProtocol &, const std::shared_ptr<ZResponse> &r)
{
    // Recorded before raising, so tests can count the calls that failed.
    seen << r->responseString();
    if (raises)
        throw ZException(QStringLiteral("ZTestException"), QStringLiteral("handler failed"));
}
