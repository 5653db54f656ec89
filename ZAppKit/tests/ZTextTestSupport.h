#pragma once
// What the text tests share.

#include <QFont>

// A fixed-pitch font of a set pixel size, so that widths hold on any machine
// the same way.
inline QFont zTestFixedFont()
{
    QFont font(QStringLiteral("DejaVu Sans Mono"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(12);
    return font;
}
