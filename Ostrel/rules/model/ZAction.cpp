#include "Ostrel/rules/model/ZAction.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"

Z_DEFINE_CLASS(ZAction, ZObject, 0) {}
Z_DEFINE_CLASS(ZRuleAction, ZAction, 0) {}
Z_DEFINE_CLASS(ZFilterAction, ZAction, 0) {}

void ZAction::performActionWithObject(const std::shared_ptr<ZObject> &, const std::shared_ptr<ZObject> &)
{
    zb::subclassResponsibility(this, ZSelector("performActionWithObject:withObject:"));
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
    coder.encodeInt(qint32(_type));
}

void ZFilterAction::initWithCoder(ZUnarchiver &coder)
{
    ZAction::initWithCoder(coder);
    _type = coder.decodeInt();
}
