#pragma once
// ZMessageContext tells what message a part belongs to: walking up from a
// body part through its multipart to the part that holds the multipart,
// until a ZMessage is met. The corrected charset and the session of that
// message apply to everything inside it.
//
// Refers to its part weakly. Used by one thread at a time.

#include <memory>

#include "Platform/runtime/ZObject.h"

class ZMessage;
class ZPart;
class ZSession;

class ZMessageContext : public ZObject {
    Z_OBJECT(ZMessageContext)
public:
    ZMessageContext() = default;
    explicit ZMessageContext(const std::shared_ptr<ZPart> &part);
    static std::shared_ptr<ZMessageContext>
    messageContextWithPart(const std::shared_ptr<ZPart> &part);

    std::shared_ptr<ZPart> part() const { return _part.lock(); }
    std::shared_ptr<ZMessage> message() const { return messageWithPart(_part.lock()); }
    // The message's session; null outside a message or without one.
    std::shared_ptr<ZSession> session() const;

    // The part itself when it is a message; for a body part, the message of
    // the part that holds its multipart; null for any other part, for null,
    // and where a link up is gone.
    static std::shared_ptr<ZMessage> messageWithPart(const std::shared_ptr<ZPart> &part);

private:
    std::weak_ptr<ZPart> _part;
};
