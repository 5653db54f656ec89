/*
 * Keeps one pasteboard object for the process in a static slot and owns the data put in it,
 * deleting the old contents on replacement, clearing or release.
 */
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"

#include <QMimeData>
#include <memory>

namespace ostrel {

const char *const ZQuotePasteboardName = "ZQuotePboard";

namespace {
std::unique_ptr<ZQuotePasteboard> &quotePasteboardSlot()
{
    static std::unique_ptr<ZQuotePasteboard> slot;
    return slot;
}
} // namespace

ZQuotePasteboard &ZQuotePasteboard::quotePasteboard()
{
    auto &slot = quotePasteboardSlot();
    if (!slot)
        slot.reset(new ZQuotePasteboard);
    return *slot;
}

void ZQuotePasteboard::releaseQuotePasteboardGlobally()
{
    // References from quotePasteboard and pointers from contents dangle after this.
    quotePasteboardSlot().reset();
}

ZQuotePasteboard::~ZQuotePasteboard()
{
    delete m_contents;
}

const QMimeData *ZQuotePasteboard::contents() const
{
    return m_contents;
}

void ZQuotePasteboard::setContents(QMimeData *data)
{
    // Setting the same pointer again must do nothing, or the data would be deleted and then kept.
    if (data == m_contents)
        return;
    delete m_contents;
    m_contents = data;
}

void ZQuotePasteboard::clearContents()
{
    setContents(nullptr);
}

} // namespace ostrel
