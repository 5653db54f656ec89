#include "ZMessage/mime/ZMessageContext.h"

#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"

Z_DEFINE_CLASS(ZMessageContext, ZObject, 0) {}

namespace {
// A part tree made by reading mail is never deeper than the nesting bound;
// one built in memory could be, but not this deep. The bound keeps a
// wrongly linked tree from hanging the walk.
constexpr int kMaxStepsUp = 4096;
} // namespace

ZMessageContext::ZMessageContext(const std::shared_ptr<ZPart> &part) : _part(part) {}

std::shared_ptr<ZMessageContext>
ZMessageContext::messageContextWithPart(const std::shared_ptr<ZPart> &part)
{
    return std::make_shared<ZMessageContext>(part);
}

std::shared_ptr<ZSession> ZMessageContext::session() const
{
    const auto found = message();
    return found ? found->session() : nullptr;
}

std::shared_ptr<ZMessage> ZMessageContext::messageWithPart(const std::shared_ptr<ZPart> &part)
{
    std::shared_ptr<ZPart> current = part;
    for (int steps = 0; current && steps < kMaxStepsUp; ++steps) {
        if (auto message = std::dynamic_pointer_cast<ZMessage>(current)) return message;
        const auto bodyPart = std::dynamic_pointer_cast<ZBodyPart>(current);
        if (!bodyPart) return nullptr;
        const auto multipart = bodyPart->parent();
        current = multipart ? multipart->parent() : nullptr;
    }
    return nullptr;
}
