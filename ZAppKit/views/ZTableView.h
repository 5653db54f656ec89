#pragma once
// ZTableView: the table of the application's lists (the message list, the
// address history, the address picker). Over Qt's table it adds a text
// antialiasing switch of its own, alternating row colours drawn beneath a
// per-row background hook, a flag telling whether an acceptable drag hovers
// over it, the context-click rule (a click beside the rows clears the
// selection; one on an unselected row selects it alone), the column layout
// kept in the user defaults under an autosave name, and the optional hooks
// of its delegate (ZTableViewDelegate.h). Rows are whole: the view selects
// rows and has no row header. The model is the data source; the view never
// holds a widget per cell.
//
// The delegate and the view's own menu are QObjects the view does not own;
// the hooks are tested once, when the delegate is set. Main thread only.

#include <QPointer>
#include <QTableView>

class QMenu;
class ZColumnAutosave;
class ZTableViewContextMenu;
class ZTableViewDragImage;
class ZTableViewDrawBackgroundForRow;
class ZTableViewHandleKeyDownEvent;
class ZTableViewShouldSelectRow;

class ZTableView : public QTableView {
    Q_OBJECT
public:
    explicit ZTableView(QWidget *parent = nullptr);
    ~ZTableView() override;

    bool usesAntialiasText() const { return _usesAntialiasText; }
    // A change repaints the rows.
    void setUsesAntialiasText(bool antialias);
    bool usesAlternatingRowBackgroundColors() const { return _usesAlternatingRows; }
    void setUsesAlternatingRowBackgroundColors(bool alternate);
    // True while a drag that the view accepts is over it.
    bool isDraggingEntered() const { return _draggingEntered; }

    void setDelegate(QObject *delegate);
    QObject *delegate() const { return m_delegate; }
    // The menu of a context click when the delegate gives none of its own.
    void setMenu(QMenu *menu);
    QMenu *menu() const;

    // The column layout in the user defaults (ZColumnAutosave): naming the
    // view or turning the autosave on restores it.
    QString autosaveName() const;
    void setAutosaveName(const QString &name);
    bool autosaveTableColumns() const;
    void setAutosaveTableColumns(bool autosave);
    // Stores the column layout now, when the view autosaves it.
    void forceSaveTableColumns();

    // The menu for a context click at the event's position (viewport
    // coordinates), after the selection rule has run; null for none.
    virtual QMenu *menuForEvent(QContextMenuEvent *event);
    // The image of a drag of the rows: the delegate's, else a picture of the
    // rows as shown. hotSpot comes in as the point under the mouse.
    QPixmap dragImageForRows(const QList<qint64> &rows, const QList<int> &columns, QPoint *hotSpot);

protected:
    void initViewItemOption(QStyleOptionViewItem *option) const override;
    void paintEvent(QPaintEvent *event) override;
    // Alternating colours and the delegate's per-row backgrounds.
    virtual void drawBackgroundInClipRect(QPainter *painter, const QRect &clip);
    void contextMenuEvent(QContextMenuEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dragLeaveEvent(QDragLeaveEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    void abortEditing();
    // The autosave of the current horizontal header (made on first use).
    ZColumnAutosave *columnAutosave();
    template <typename Hook> Hook *hook(Hook *cached) const { return m_delegate ? cached : nullptr; }

    bool _usesAntialiasText = true;
    bool _usesAlternatingRows = false;
    bool _draggingEntered = false;
    struct {
        ZTableViewShouldSelectRow *shouldSelectRow = nullptr;
        ZTableViewDragImage *dragImage = nullptr;
        ZTableViewHandleKeyDownEvent *handleKeyDownEvent = nullptr;
        ZTableViewContextMenu *contextMenu = nullptr;
        ZTableViewDrawBackgroundForRow *drawBackgroundForRow = nullptr;
    } _hooks;
    QPointer<QObject> m_delegate;
    QPointer<QMenu> m_menu;
    QString m_autosaveName;
    bool m_autosaveColumns = false;
    QPoint m_pressPosition;
};
