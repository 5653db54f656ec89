// Reads the input as a stored pane frame "{{x, y}, {w, h}}", as a split view
// reads its pane sizes back from the user defaults. Nothing may raise; a frame
// read must have finite numbers and must read back unchanged from its own text.
#include "ZAppKit/views/ZSplitView.h"

#include <QString>
#include <cmath>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));
    const std::optional<QRectF> frame = ZSplitView::frameFromString(text);
    if (!frame)
        return 0;
    for (const double value : {frame->x(), frame->y(), frame->width(), frame->height()}) {
        if (!std::isfinite(value))
            std::abort();
    }
    const std::optional<QRectF> again = ZSplitView::frameFromString(ZSplitView::stringFromFrame(*frame));
    if (!again || *again != *frame)
        std::abort();
    return 0;
}
