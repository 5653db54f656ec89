#pragma once
// Folding a whole header line to the line limit of RFC 5322 before it is
// sent: a header line is never cut in two, because the second half would
// read as a header of its own (or as the start of the body). Pure function;
// any thread.

#include <QByteArray>

namespace zm {
// The line (name, colon, value; continuation lines joined by a line break
// before a blank) with every physical line longer than maxOctets broken
// with CR LF before a blank, so unfolding gives the same value. A break is
// never put where it would leave a line of blanks alone. The line itself
// (shared) when nothing is too long; null when a line has no blank where
// it could be broken (a word longer than the limit) or maxOctets < 1.
QByteArray foldedHeaderLine(const QByteArray &line, qsizetype maxOctets);
} // namespace zm
