#pragma once
// ZFlagsTerm: matches a message whose flags hold all of the term's flags
// (set true) or none of them (set false). Empty term flags are contained in
// no message, so with set true they match nothing and with set false every
// message that has flags. A message without flags, or a term without flags,
// matches nothing. Archived after the base as "c" the set flag and "@" the
// flags. The label term of the application derives from it. Immutable; any
// thread.

#include "ZMessage/search/ZSearchTerm.h"

class ZFlags;

class ZFlagsTerm : public ZSearchTerm {
    Z_OBJECT(ZFlagsTerm)
public:
    ZFlagsTerm() = default;
    // The flags are copied (immutable flags are shared).
    ZFlagsTerm(const std::shared_ptr<ZFlags> &flags, bool set);
    static std::shared_ptr<ZFlagsTerm> termWithFlags(const std::shared_ptr<ZFlags> &flags, bool set);

    bool set() const { return _set; }
    const std::shared_ptr<ZFlags> &flags() const { return _flags; }

    bool matchesMessage(const std::shared_ptr<ZMessage> &message) const override;
    void encodeWithCoder(ZArchiver &coder) const override;
    void initWithCoder(ZUnarchiver &coder) override;

private:
    bool _set = false;
    std::shared_ptr<ZFlags> _flags;
};
