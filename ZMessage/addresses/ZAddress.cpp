/*
 * Publishes the type, string and data queries under their names and has the base raise for each of
 * them; description() answers through the virtual string(), so it raises too until a subclass
 * overrides that.
 */
#include "ZMessage/addresses/ZAddress.h"

#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"

Z_DEFINE_CLASS(ZAddress, ZObject, 0)
{
    cls.addMethod("type", &ZAddress::type);
    cls.addMethod("string", &ZAddress::string);
    cls.addMethod("data", &ZAddress::data);
}

qint32 ZAddress::type() const
{
    zb::subclassResponsibility(this, ZSelector("type"));
}

QString ZAddress::string() const
{
    zb::subclassResponsibility(this, ZSelector("string"));
}

QByteArray ZAddress::data() const
{
    zb::subclassResponsibility(this, ZSelector("data"));
}

QString ZAddress::description() const
{
    return string();
}

std::shared_ptr<ZAddress> ZAddress::copy() const
{
    // The const is cast away and the same object is handed back.
    return std::const_pointer_cast<ZAddress>(std::static_pointer_cast<const ZAddress>(sharedSelf()));
}

void ZAddress::encodeWithCoder(ZArchiver &) const {}

void ZAddress::initWithCoder(ZUnarchiver &) {}
