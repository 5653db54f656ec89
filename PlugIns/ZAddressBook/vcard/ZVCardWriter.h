#pragma once
// ZVCardWriter: writes cards as vCard text: CR LF line ends, lines folded
// at 75 bytes (never inside a UTF-8 sequence), values as the card keeps them
// (already escaped). A card without a version is written as 4.0. Parameter
// values are quoted when they hold "," ";" or ":"; a 4.0 card writes line
// ends, carets and double quotes in them with caret escapes, a 3.0 card
// (which has none) writes a line end as a space and a double quote as an
// apostrophe. Pure functions; any thread.

#include <QByteArray>
#include <QList>

class ZVCard;

namespace ZVCardWriter {

// Longest line written, in bytes, without its CR LF.
inline constexpr qsizetype maxLineBytes = 75;

QByteArray data(const ZVCard &card);
QByteArray data(const QList<ZVCard> &cards);

} // namespace ZVCardWriter
