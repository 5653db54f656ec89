#pragma once
// Search terms of the message model as IMAP SEARCH keys (RFC 3501 6.4.4):
// whether a term's texts can be written in a charset, and the key argument
// of a term in that charset. A term IMAP cannot express raises
// ZSearchException, which tells the folder to search locally instead; the
// exception comes before anything is sent. Pure functions; any thread.

#include <memory>

#include "Platform/text/ZStringEncoding.h"

class ZArgument;
class ZSearchTerm;

namespace zimap {
// Terms may nest this deep in one SEARCH; deeper ones are searched locally.
inline constexpr int maxSearchKeyDepth = 64;

// True when every text of the term converts to the encoding without loss.
bool canBeConvertedToEncoding(const ZSearchTerm &term, ZStringEncoding encoding);
// The key's items: words as atoms, texts (converted, losses allowed) as
// astrings. Raises ZSearchException for a term without an IMAP form (a
// keyword that is no IMAP atom among them, as the flag lists refuse it), and
// NSInternalInconsistencyException for a date comparison outside 1 to 6.
std::shared_ptr<ZArgument> searchKeyArgumentUsingEncoding(const ZSearchTerm &term, ZStringEncoding encoding);
} // namespace zimap
