#pragma once
// The compose settings that quoting and outgoing text parts read: the
// message format, the wrapping column and, only while Japanese hyphenation
// is on, the kinsoku sets. A value; fromComposeProperty reads the shared
// ZComposeProperty (any thread).

#include <optional>

#include "Platform/text/ZCharacterSet.h"

namespace ostrel {

struct ZComposeTextSettings {
    // 1 format=flowed, anything else fixed lines.
    qint64 messageFormat = 1;
    qint64 wrappingLineWidth = 72;
    std::optional<ZCharacterSet> headKinsokuCharacterSet;
    std::optional<ZCharacterSet> endKinsokuCharacterSet;

    // The sets as the wrapping functions take them: null for none.
    const ZCharacterSet *headKinsoku() const
    {
        return headKinsokuCharacterSet ? &*headKinsokuCharacterSet : nullptr;
    }
    const ZCharacterSet *endKinsoku() const
    {
        return endKinsokuCharacterSet ? &*endKinsokuCharacterSet : nullptr;
    }

    static ZComposeTextSettings fromComposeProperty();
};

} // namespace ostrel
