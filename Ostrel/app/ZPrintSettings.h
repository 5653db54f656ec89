#pragma once
// ZPrintSettings: the application's print settings, which the composer's and
// the viewer's documents print with. Made on first use: the paper of the
// locale (Letter where the measurement system is the US one, else A4),
// pages fitted to the paper's width, not centred either way, margins of 72
// points on all four sides. Main thread only.

#include <QPageLayout>
#include <QSizeF>

struct ZPrintInfo {
    QPageLayout layout;
    bool fitsWidth = true;
    bool centredHorizontally = false;
    bool centredVertically = false;
};

namespace ostrel {

inline constexpr double defaultPrintMargin = 72.0;

// The settings, made on first use.
ZPrintInfo &printInfo();
// Replaces them.
void setPrintInfo(const ZPrintInfo &info);
// The paper size less the left and right margins in width and the top and
// bottom margins in height, in points.
QSizeF documentSize();

} // namespace ostrel
