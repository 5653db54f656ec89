/*
 * Keeps the two process-wide instances, the composer and the redirect panel, each in a
 * function-local static that its getter and setter share. Both start out null and are reached on
 * the main thread only, which each accessor asserts.
 */
#include "Ostrel/composer/ZComposerDocuments.h"
#include "Ostrel/composer/ZRedirectPanel.h"

#include "Platform/core/ZThread.h"

namespace {

std::shared_ptr<ZComposerDocuments> &composerSlot()
{
    static std::shared_ptr<ZComposerDocuments> composer;
    return composer;
}

std::shared_ptr<ZRedirectPanel> &panelSlot()
{
    static std::shared_ptr<ZRedirectPanel> panel;
    return panel;
}

} // namespace

ZComposerDocuments::~ZComposerDocuments() = default;

std::shared_ptr<ZComposerDocuments> ZComposerDocuments::sharedComposer()
{
    zAssertMainThread("ZComposerDocuments::sharedComposer");
    // Returns a copy of the pointer, so a caller's composer stays alive even if another is
    // installed meanwhile.
    return composerSlot();
}

void ZComposerDocuments::setSharedComposer(std::shared_ptr<ZComposerDocuments> composer)
{
    zAssertMainThread("ZComposerDocuments::setSharedComposer");
    composerSlot() = std::move(composer);
}

ZRedirectPanel::~ZRedirectPanel() = default;

std::shared_ptr<ZRedirectPanel> ZRedirectPanel::redirectPanel()
{
    zAssertMainThread("ZRedirectPanel::redirectPanel");
    return panelSlot();
}

void ZRedirectPanel::setRedirectPanel(std::shared_ptr<ZRedirectPanel> panel)
{
    zAssertMainThread("ZRedirectPanel::setRedirectPanel");
    panelSlot() = std::move(panel);
}
