#pragma once
// What the message-row tests share: in-memory messages made from a few
// header lines, and a stand-in for a store message that can be removed from
// its folder (its headers, size and flags then raise
// ZMessageRemovedException, as the stores' messages do).

#include "Platform/core/ZException.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

#include <QByteArray>
#include <QString>
#include <memory>

class ZRemovableMessage : public ZMessage {
public:
    using ZMessage::ZMessage;
    bool removed = false;

    std::shared_ptr<ZHeaders> headers() override
    {
        raiseIfRemoved();
        return ZMessage::headers();
    }
    QList<QByteArray> headersForName(const QString &name) override
    {
        raiseIfRemoved();
        return ZMessage::headersForName(name);
    }
    QByteArray headerForName(const QString &name, const QString &delimiter = QString()) override
    {
        raiseIfRemoved();
        return ZMessage::headerForName(name, delimiter);
    }
    qint64 size() override
    {
        raiseIfRemoved();
        return ZMessage::size();
    }
    std::shared_ptr<ZFlags> flags() override
    {
        raiseIfRemoved();
        return ZMessage::flags();
    }

private:
    void raiseIfRemoved() const
    {
        if (removed)
            throw ZException(ZMessageRemovedException,
                             QStringLiteral("This message already removed"));
    }
};

// A message of the header lines ("Name: value", joined by CRLF) and a short
// body, numbered, with the system flags and user flags given.
inline std::shared_ptr<ZRemovableMessage> zRowMessage(const QByteArray &headerLines,
                                                      qint64 number = 1,
                                                      quint32 systemFlags = ZFlags::Seen,
                                                      const QStringList &userFlags = {})
{
    QByteArray data = headerLines;
    if (!data.isEmpty() && !data.endsWith("\r\n")) data += "\r\n";
    data += "\r\nbody\r\n";
    auto message = std::make_shared<ZRemovableMessage>(nullptr, data);
    message->setMessageNumber(number);
    message->setFlags(ZFlags::flagsWithSystemFlags(systemFlags, userFlags));
    return message;
}
