#pragma once
// The script that hands a page's document over as the node tree the
// quote-depth walk reads (ZAppKit/text/ZQuoteNodeTree.h has the form), run
// in the application world: it reads the document and changes nothing. It
// walks iteratively and stops at the tree's bounds, answering then "!" and
// the reason; a selection it cannot place (none, or inside something not
// shown) is answered with "?".

#include <QString>

namespace zwk {

enum class ZWKQuoteTreeRange { Document, Selection };

QString quoteTreeScript(ZWKQuoteTreeRange range);

} // namespace zwk
