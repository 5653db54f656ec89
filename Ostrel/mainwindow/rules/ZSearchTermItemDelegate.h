#pragma once
// What the host of criteria rows (a rule or filter sheet, the search
// options panel) hears from each row, with the row as the argument. The
// host is a QObject implementing this interface; the row holds it weakly
// and calls it on the main thread. A host that frees a row from one of
// these calls (the delete button's) frees it with deleteLater: the call
// comes from inside the row's own button.

class ZCompletionController;
class ZSearchTermItem;

class ZSearchTermItemDelegate {
public:
    virtual ~ZSearchTermItemDelegate();

    // The row's controls were shown, hidden or resized.
    virtual void searchTermItemChangedLayout(ZSearchTermItem *item) = 0;
    // The target or the header name changed.
    virtual void searchTermItemChangedTarget(ZSearchTermItem *item) = 0;
    // The criterion's value may have changed.
    virtual void searchTermItemChangedValue(ZSearchTermItem *item) = 0;
    virtual void searchTermItemAddButtonClicked(ZSearchTermItem *item) = 0;
    virtual void searchTermItemDeleteButtonClicked(ZSearchTermItem *item) = 0;
    // The controller to attach to the row's address field when its editing
    // begins, or null for none; the host keeps it.
    virtual ZCompletionController *searchTermItemWillReturnCompletionController(ZSearchTermItem *item) = 0;
};
