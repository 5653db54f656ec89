#pragma once
// The fallback reader's last try at an HTML part: the address of every
// style-sheet link emptied, so that nothing is fetched for them. Any thread.

#include <QByteArray>

namespace ostrel {

// The bytes with every link tag that mentions "stylesheet" and has an
// href= value given an empty value (an empty pair of quotes when it was
// quoted). Byte-preserving otherwise.
QByteArray ZHTMLDataWithoutStyleSheetLinks(const QByteArray &html);

} // namespace ostrel
