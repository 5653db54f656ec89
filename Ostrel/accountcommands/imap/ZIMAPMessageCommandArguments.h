#pragma once
// What the IMAP message commands do with their arguments: keep their own
// copies of UID sets and flags, and compare them for the commands'
// equality (two missing values are the same; values compare by content).
// Stateless; any thread.

#include <memory>

#include "ZIMAP/wire/ZSequenceSet.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"

namespace ZIMAPMessageCommandArguments {

inline std::shared_ptr<ZSequenceSet> copyOfSet(const std::shared_ptr<const ZSequenceSet> &set)
{
    return set ? std::make_shared<ZSequenceSet>(set.get()) : nullptr;
}

inline std::shared_ptr<ZFlags> copyOfFlags(const std::shared_ptr<ZFlags> &flags)
{
    return flags ? ZFlags::flagsWithFlags(flags.get()) : nullptr;
}

inline bool sameSet(const std::shared_ptr<ZSequenceSet> &one, const std::shared_ptr<ZSequenceSet> &other)
{
    return one == other || (one && other && one->isEqualToSequenceSet(other.get()));
}

inline bool sameFlags(const std::shared_ptr<ZFlags> &one, const std::shared_ptr<ZFlags> &other)
{
    return one == other || (one && other && one->isEqualToFlags(other.get()));
}

// The flags a selected folder keeps: its PERMANENTFLAGS, or every flag
// when the server named none (RFC 3501, 7.1: the client then assumes all
// flags are kept), so that such a server still gets the flags stored.
inline std::shared_ptr<ZFlags> keptFlagsOf(const std::shared_ptr<ZFlags> &permanentFlags)
{
    if (permanentFlags)
        return permanentFlags;
    return ZFlags::flagsWithSystemFlags(ZFlags::Answered | ZFlags::Deleted | ZFlags::Draft | ZFlags::Flagged
                                        | ZFlags::Seen | ZFlags::AnyKeyword);
}

// Element by element, with the messages' equality.
inline bool sameMessages(const ZMessageList &one, const ZMessageList &other)
{
    if (one.size() != other.size())
        return false;
    for (qsizetype i = 0; i < one.size(); ++i) {
        const auto &a = one.at(i);
        const auto &b = other.at(i);
        if (a != b && !(a && b && a->isEqual(*b)))
            return false;
    }
    return true;
}

} // namespace ZIMAPMessageCommandArguments
