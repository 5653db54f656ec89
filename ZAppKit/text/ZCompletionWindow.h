#pragma once
// The one pop-up list of completion candidates: a frameless window that never
// takes the focus (the keys stay with the field), holding a one-column table
// without header. Main thread only.

#include <QFrame>
#include <QPointer>

class ZTableView;

class ZCompletionWindow : public QFrame {
    Q_OBJECT
public:
    // The shared window; made on the first call that asks for it (create),
    // else null until then. Made again if something destroyed it.
    static ZCompletionWindow *defaultWindow(bool create);

    ZTableView *tableView() const { return _tableView; }
    // The height of that many rows; 0 for none.
    int heightWithNumberOfVisibleItems(qint64 count) const;
    // Hides the window, clears the table's selection and detaches its model.
    void closeWindow();

private:
    ZCompletionWindow();
    ZTableView *_tableView;
};
