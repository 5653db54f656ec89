#pragma once
// ZSearchOptionsRunner: what the message list's custom search target needs
// of the search options panel: a modal run on a term that answers whether
// the user accepted, the term then built and a description of it for the
// search field. The program's runner is the shared ZSearchOptionsPanel;
// tests register their own. Main thread only.

#include <QString>
#include <memory>

class QWidget;
class ZSearchTerm;

class ZSearchOptionsRunner {
public:
    struct Result {
        bool accepted = false;
        std::shared_ptr<ZSearchTerm> searchTerm;
        QString description;
    };

    virtual ~ZSearchOptionsRunner();
    virtual Result runModalForSearchTerm(const std::shared_ptr<ZSearchTerm> &term, QWidget *parent) = 0;

    // The registered runner, else the program's.
    static std::shared_ptr<ZSearchOptionsRunner> sharedRunner();
    // Null goes back to the program's.
    static void setSharedRunner(std::shared_ptr<ZSearchOptionsRunner> runner);
};
