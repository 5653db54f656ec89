#pragma once
// Carrying bytes through string operations unchanged: each byte becomes the
// character of the same code (U+0000-U+00FF) and back. The viewer uses it to
// edit HTML bytes as text without choosing a charset. Pure functions; any
// thread.

#include <QByteArray>
#include <QString>

namespace ostrel {

// At most this many "Lossy character" lines are logged per conversion; a
// large text full of such characters would otherwise flood the log.
inline constexpr int maxLossyCharacterLogLines = 16;

// One character per byte; empty or null data gives an empty string.
QString initWithDataNoEncoding(const QByteArray &data);
// One byte per UTF-16 unit, its low eight bits; a unit above U+00FF is
// logged as "Lossy character 0x%04x" and truncated all the same.
QByteArray noEncodingData(const QString &string);

} // namespace ostrel
