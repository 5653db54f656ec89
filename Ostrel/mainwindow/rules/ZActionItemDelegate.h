#pragma once
// What the host of action rows (the rule sheet) hears from each row and
// answers it, with the row as the argument. The host is a QObject
// implementing this interface; the row holds it weakly and calls it on the
// main thread. A host that frees a row from one of these calls (the delete
// button's) frees it with deleteLater: the call comes from inside the row's
// own button.

#include <QtGlobal>

class ZActionItem;
class ZCompletionController;

class ZActionItemDelegate {
public:
    virtual ~ZActionItemDelegate();

    // The row's box shows another view.
    virtual void actionItemChangedLayout(ZActionItem *item) = 0;
    // Another action was chosen.
    virtual void actionItemChangedAction(ZActionItem *item) = 0;
    // The action's value may have changed.
    virtual void actionItemChangedValue(ZActionItem *item) = 0;
    virtual void actionItemAddButtonClicked(ZActionItem *item) = 0;
    virtual void actionItemDeleteButtonClicked(ZActionItem *item) = 0;
    // The controller to attach to the recipients fields when their editing
    // begins, or null for none; the host keeps it.
    virtual ZCompletionController *actionItemWillReturnCompletionController(ZActionItem *item) = 0;
    // Whether the row's pop-up may offer the action of that tag where the
    // row stands.
    virtual bool actionItemValidateMenuItem(ZActionItem *item, qint64 tag) = 0;
};
