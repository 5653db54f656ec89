#include "Ostrel/app/ZPrintSettings.h"

#include <QLocale>
#include <QMarginsF>
#include <QPageSize>
#include <optional>

namespace {
std::optional<ZPrintInfo> &sharedPrintInfo()
{
    static std::optional<ZPrintInfo> info;
    return info;
}
} // namespace

namespace ostrel {

ZPrintInfo &printInfo()
{
    std::optional<ZPrintInfo> &info = sharedPrintInfo();
    if (!info) {
        const QPageSize paper(QLocale::system().measurementSystem() == QLocale::ImperialUSSystem
                                  ? QPageSize::Letter
                                  : QPageSize::A4);
        const QMarginsF margins(defaultPrintMargin, defaultPrintMargin, defaultPrintMargin, defaultPrintMargin);
        info = ZPrintInfo{QPageLayout(paper, QPageLayout::Portrait, margins, QPageLayout::Point), true, false,
                          false};
    }
    return *info;
}

void setPrintInfo(const ZPrintInfo &info)
{
    sharedPrintInfo() = info;
}

QSizeF documentSize()
{
    const QPageLayout &layout = printInfo().layout;
    const QSizeF paper = layout.fullRectPoints().size();
    const QMarginsF margins = layout.margins(QPageLayout::Point);
    return {paper.width() - margins.left() - margins.right(), paper.height() - margins.top() - margins.bottom()};
}

} // namespace ostrel
