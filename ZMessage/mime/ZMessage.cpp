#include "ZMessage/mime/ZMessage.h"

#include "Platform/runtime/ZClass.h"

Z_DEFINE_CLASS(ZMessage, ZPart, 0) {}

ZMessage::ZMessage(const std::shared_ptr<ZSession> &session, const QByteArray &messageData)
    : ZPart(messageData), _session(session)
{
}
