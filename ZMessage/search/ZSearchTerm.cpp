#include "ZMessage/search/ZSearchTerm.h"

#include "Platform/runtime/ZClass.h"
#include "ZBasic/support/ZObjectExtensions.h"

const QString ZSearchException = QStringLiteral("ZSearchException");

Z_DEFINE_CLASS(ZSearchTerm, ZObject, 0) {}

bool ZSearchTerm::matchesMessage(const std::shared_ptr<ZMessage> &) const
{
    zb::subclassResponsibility(this, zsel("matchesMessage:"));
}

void ZSearchTerm::encodeWithCoder(ZArchiver &) const {}

void ZSearchTerm::initWithCoder(ZUnarchiver &) {}

Z_DEFINE_CLASS(ZAllTerm, ZSearchTerm, 0) {}

std::shared_ptr<ZAllTerm> ZAllTerm::term()
{
    return std::make_shared<ZAllTerm>();
}

bool ZAllTerm::matchesMessage(const std::shared_ptr<ZMessage> &) const
{
    return true;
}
