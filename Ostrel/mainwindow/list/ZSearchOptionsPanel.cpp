/*
 * Asks for one text in an input dialog and turns it into a search term with a description. One
 * panel object is held in a function's static pointer: sharedPanel fills it with the plain panel
 * on first need, and setSharedPanel replaces it. Both assert the main thread, as the pointer has
 * no lock.
 */
#include "Ostrel/mainwindow/list/ZSearchOptionsPanel.h"

#include <QInputDialog>

#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZThread.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZStringTerm.h"

namespace {

// One text, searched in the whole message; the term given shows its
// pattern when it has one.
class ZPlainSearchOptionsPanel : public ZSearchOptionsPanel {
public:
    Result runModalForSearchTerm(const std::shared_ptr<ZSearchTerm> &term, QWidget *parent) override
    {
        // The cast gives null for a null term or one of another class, and the field then starts
        // empty.
        const auto *string = dynamic_cast<const ZStringTerm *>(term.get());
        bool ok = false;
        const QString text = QInputDialog::getText(parent, ZLocalizedString("MessageTable", "Search Options"),
                                                   ZLocalizedString("MessageTable", "Entire message contains:"),
                                                   QLineEdit::Normal, string ? string->pattern() : QString(), &ok);
        Result result;
        // An empty text counts as a cancel: accepted stays false and the term stays null.
        if (!ok || text.isEmpty())
            return result;
        result.accepted = true;
        result.searchTerm = ZTextTerm::termWithPattern(text, 0);
        result.description = zFormat(ZLocalizedString("MessageTable", "Entire message contains \"%@\""), text);
        return result;
    }
};

std::shared_ptr<ZSearchOptionsPanel> &registeredPanel()
{
    static std::shared_ptr<ZSearchOptionsPanel> panel;
    return panel;
}

} // namespace

ZSearchOptionsPanel::~ZSearchOptionsPanel() = default;

std::shared_ptr<ZSearchOptionsPanel> ZSearchOptionsPanel::sharedPanel()
{
    zAssertMainThread("ZSearchOptionsPanel");
    if (!registeredPanel())
        registeredPanel() = std::make_shared<ZPlainSearchOptionsPanel>();
    return registeredPanel();
}

void ZSearchOptionsPanel::setSharedPanel(std::shared_ptr<ZSearchOptionsPanel> panel)
{
    zAssertMainThread("ZSearchOptionsPanel");
    // A caller that still holds the earlier panel keeps it alive through its own shared pointer.
    registeredPanel() = std::move(panel);
}
