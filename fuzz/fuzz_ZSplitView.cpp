// Reads the input (UTF-8) as a stored pane frame, "{{x, y}, {w, h}}", as the
// split views find it in the settings file. Anything may come back as "no
// frame"; a frame that reads must be finite, and writing it and reading the
// text again must give the same frame.
#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "ZAppKit/views/ZSplitView.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QRectF> frame = ZSplitView::frameFromString(text);
    if (!frame)
        return 0;
    for (double value : {frame->x(), frame->y(), frame->width(), frame->height()})
        if (!std::isfinite(value))
            std::abort();
    const std::optional<QRectF> again = ZSplitView::frameFromString(ZSplitView::stringFromFrame(*frame));
    if (!again || again->x() != frame->x() || again->y() != frame->y() || again->width() != frame->width() ||
        again->height() != frame->height())
        std::abort();
    return 0;
}
