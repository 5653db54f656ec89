#pragma once
// ZLabelTerm: a search term that tests a message's label. It is a flags term
// over the flags of its label number (no flags for label 0) and is archived
// exactly as one. For labels 1 to 7 it matches as a flags term: with set the
// message bears the label, without it the message does not. For label 0 it
// asks whether the message has no label at all (set) or has one (not set);
// a message without flags has no label. Immutable; any thread.

#include <memory>

#include "ZMessage/search/ZFlagsTerm.h"

class ZLabelTerm : public ZFlagsTerm {
    Z_OBJECT(ZLabelTerm)
public:
    ZLabelTerm() = default;
    ZLabelTerm(qint64 number, bool set);
    static std::shared_ptr<ZLabelTerm> termWithNumber(qint64 number, bool set);

    // The label number of the term's flags.
    qint64 number() const;

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
};
