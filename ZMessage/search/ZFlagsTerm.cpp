/*
 * Tests a message's flags against a stored set, asking for all of them or for none. The
 * constructor and initWithCoder both store the result of copy, and a null set stays null.
 */
#include "ZMessage/search/ZFlagsTerm.h"

#include "Platform/archive/ZArchiver.h"
#include "Platform/archive/ZUnarchiver.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZSearchTermCoding.h"

Z_DEFINE_CLASS(ZFlagsTerm, ZSearchTerm, 0) {}

ZFlagsTerm::ZFlagsTerm(const std::shared_ptr<ZFlags> &flags, bool set)
    : _set(set), _flags(flags ? flags->copy() : nullptr)
{
}

std::shared_ptr<ZFlagsTerm> ZFlagsTerm::termWithFlags(const std::shared_ptr<ZFlags> &flags, bool set)
{
    return std::make_shared<ZFlagsTerm>(flags, set);
}

bool ZFlagsTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    if (!message || !_flags)
        return false;
    const auto flags = message->flags();
    if (!flags)
        return false;
    // The two modes are not opposites: if the term holds two flags and the message has one of
    // them, containsFlags fails and intersectsFlags succeeds, so neither mode matches.
    return _set ? flags->containsFlags(_flags.get()) : !flags->intersectsFlags(_flags.get());
}

void ZFlagsTerm::encodeWithCoder(ZArchiver &coder) const
{
    ZSearchTerm::encodeWithCoder(coder);
    coder.encodeChar(_set ? 1 : 0);
    coder.encodeObject(_flags);
}

void ZFlagsTerm::initWithCoder(ZUnarchiver &coder)
{
    ZSearchTerm::initWithCoder(coder);
    _set = coder.decodeChar() != 0;
    const auto flags = zm::decodeTerm<ZFlags>(coder, *this, "the flags are not flags");
    _flags = flags ? flags->copy() : nullptr;
}
