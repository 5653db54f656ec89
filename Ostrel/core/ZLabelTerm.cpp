/*
 * Builds a flags term from a label number and reads the number back out of the term's flags, which
 * are its only state.
 */
#include "Ostrel/core/ZLabelTerm.h"

#include "Ostrel/core/ZFlagsExtensions.h"
#include "Platform/runtime/ZClass.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"

Z_DEFINE_CLASS(ZLabelTerm, ZFlagsTerm, 0) {}

ZLabelTerm::ZLabelTerm(qint64 number, bool set)
    : ZFlagsTerm(ostrel::flagsWithLabelNumber(number), set)
{
}

std::shared_ptr<ZLabelTerm> ZLabelTerm::termWithNumber(qint64 number, bool set)
{
    return std::make_shared<ZLabelTerm>(number, set);
}

qint64 ZLabelTerm::number() const
{
    return ostrel::labelNumber(flags().get());
}

bool ZLabelTerm::matchesMessage(const std::shared_ptr<ZMessage> &message) const
{
    // Label 0 is judged by the message's own label number; a null message then matches neither
    // way.
    if (number() != 0) return ZFlagsTerm::matchesMessage(message);
    if (!message) return false;
    const bool unlabelled = ostrel::labelNumber(message->flags().get()) == 0;
    return set() ? unlabelled : !unlabelled;
}
