#pragma once
// Colours as the settings store them: "#rrggbb" in lower-case hexadecimal,
// and the alternating row colours of lists. Any thread (the row colours:
// main thread).

#include <QColor>
#include <QList>
#include <QString>

namespace zak {

// "#%02x%02x%02x" of the colour's RGB components (each times 255.99998,
// truncated, so 1.0 is ff and 0.5 is 7f); alpha is not written. Null for an
// invalid colour.
QString ZAK_hexadecimalCode(const QColor &color);
// The opaque colour of "#" and six hexadecimal digits (either case); an
// invalid colour for anything else.
QColor ZAK_colorWithHexadecimalCode(const QString &code);
// The two background colours of alternating rows in the current style.
QList<QColor> ZAK_controlAlternatingRowBackgroundColors();

} // namespace zak
