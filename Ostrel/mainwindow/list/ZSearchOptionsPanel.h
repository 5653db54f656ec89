#pragma once
// ZSearchOptionsPanel: what the message list's custom search target needs of
// the search-options panel: a modal run on a term that answers whether the
// user accepted, the term then built and a description of it for the search
// field. The program registers its panel; until one is registered the list
// uses a plain one of its own (one text, searched in the whole message).
// Main thread only.

#include <QString>
#include <memory>

class QWidget;
class ZSearchTerm;

class ZSearchOptionsPanel {
public:
    struct Result {
        bool accepted = false;
        std::shared_ptr<ZSearchTerm> searchTerm;
        QString description;
    };

    virtual ~ZSearchOptionsPanel();
    virtual Result runModalForSearchTerm(const std::shared_ptr<ZSearchTerm> &term, QWidget *parent) = 0;

    // The registered panel, else the plain one.
    static std::shared_ptr<ZSearchOptionsPanel> sharedPanel();
    // Null goes back to the plain one.
    static void setSharedPanel(std::shared_ptr<ZSearchOptionsPanel> panel);
};
