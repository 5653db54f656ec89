/*
 * Passes a rule's action, together with the message, to the installed performer, and archives
 * actions. A filter action is never performed through an override of its own: it carries type
 * bits, which are written and read back after the base's part.
 */
#include "Ostrel/rules/model/ZAction.h"

#include "Ostrel/rules/model/ZActionPerformer.h"
#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/runtime/ZClass.h"
#include "Platform/core/ZException.h"
#include "ZBasic/support/ZObjectExtensions.h"
#include "ZMessage/mime/ZMessage.h"

Z_DEFINE_CLASS(ZAction, ZObject, 0) {}
Z_DEFINE_CLASS(ZRuleAction, ZAction, 0) {}
Z_DEFINE_CLASS(ZFilterAction, ZAction, 0) {}

void ZAction::performActionWithObject(const std::shared_ptr<ZObject> &, const std::shared_ptr<ZObject> &)
{
    zb::subclassResponsibility(this, ZSelector("performActionWithObject:withObject:"));
}

void ZRuleAction::performActionWithObject(const std::shared_ptr<ZObject> &object,
                                          const std::shared_ptr<ZObject> &other)
{
    // The cast gives null for a null object as well as for one of another class, so a null message
    // can reach the performer.
    std::shared_ptr<ZMessage> message = std::dynamic_pointer_cast<ZMessage>(object);
    if (!message)
        message = std::dynamic_pointer_cast<ZMessage>(other);
    // This reference keeps the performer alive during the call even if another thread installs a
    // different one.
    const std::shared_ptr<ZActionPerformer> performer = ZActionPerformer::sharedPerformer();
    if (!performer)
        ZException::raise(NSInternalInconsistencyException, "%@: no rule action performer is installed",
                          className());
    performer->performAction(*this, message);
}

void ZAction::encodeWithCoder(ZArchiver &) const {}

void ZAction::initWithCoder(ZUnarchiver &) {}

std::shared_ptr<ZFilterAction> ZFilterAction::actionWithType(qint64 type)
{
    return std::make_shared<ZFilterAction>(type);
}

void ZFilterAction::encodeWithCoder(ZArchiver &coder) const
{
    ZAction::encodeWithCoder(coder);
    // The type is 64 bits wide in memory but 32 in the file, so only values that fit in 32 bits
    // survive a round trip.
    coder.encodeInt(qint32(_type));
}

void ZFilterAction::initWithCoder(ZUnarchiver &coder)
{
    ZAction::initWithCoder(coder);
    _type = coder.decodeInt();
}
