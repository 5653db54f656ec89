#pragma once
// What a message's page may load, decided from the address alone: its own
// part (our scheme), about:blank, and files inside the message's related-parts
// directory pass; http and https go out only when the message view allows
// remote content; other schemes count as remote requests and never load;
// other files never load. Any thread; no state.

#include <QString>

class QUrl;

namespace zwk {

// The scheme the parts are served under; a view's page is
// "<scheme>://v<number>/".
extern const QString partScheme;

enum class ZWKRequestDecision {
    Pass,        // local: the part, about:blank, a related file
    PassRemote,  // remote, allowed: counted and fetched
    BlockRemote, // remote, not allowed (or not http/https): counted, nothing fetched
    Block,       // never loads (another local file, another scheme)
};

// canonicalRelatedDirectory: the directory's canonical path (empty: the
// message has none, so no file passes). A file passes only when its own
// canonical path lies inside it, so links and ".." cannot lead out.
ZWKRequestDecision decideRequest(const QUrl &url, const QString &canonicalRelatedDirectory, bool allowsRemote);

// Whether the decision goes to the view's count of remote requests.
inline bool isRemote(ZWKRequestDecision decision)
{
    return decision == ZWKRequestDecision::PassRemote || decision == ZWKRequestDecision::BlockRemote;
}

} // namespace zwk
