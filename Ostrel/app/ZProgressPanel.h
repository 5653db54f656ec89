#pragma once
// ZProgressPanel: the window that shows one row (ZProgressViewItem) for every
// posted job, stacked in a ZLineLayoutView inside a scroll area. The
// application controller adds a row when it posts a job and removes it when
// the job center refuses the job; the panel removes a row itself when its job
// ends or is cancelled, and refreshes it from the status notices of the
// job's command. "ShowProgressPanel" in the user defaults records whether the
// user wants the window open: the menu command's toggle and the window's
// close button write it, and a panel made while it is on comes up behind the
// frontmost window without taking the focus. The frame is kept under
// "NSWindow Frame ProgressPanel"; a height dragged to within 5 points of a
// row boundary snaps to it.
//
// Main thread only; the job events that arrive on job threads only hop here.
// The shared panel lives until the application object goes; the panel owns
// its window and its rows.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <memory>

#include "Platform/runtime/ZSelector.h"

class QScrollArea;
class QTimer;
class QWidget;
class ZJob;
class ZLineLayoutView;
class ZNotification;
class ZObject;
class ZProgressJobObserver;
class ZProgressViewItem;

extern const QString ZShowProgressPanelKey; // "ShowProgressPanel"

class ZProgressPanel : public QObject {
    Q_OBJECT
public:
    // The program's panel, made on first use.
    static ZProgressPanel *sharedProgressPanel();

    // A panel of its own (the program uses the shared one). When
    // "ShowProgressPanel" is on, its window comes up at once.
    ZProgressPanel();
    ~ZProgressPanel() override;

    // A new row for the job with the title and message, added and animating.
    ZProgressViewItem *addItemWithJob(const std::shared_ptr<ZJob> &job, const QString &title,
                                      const QString &message);
    // Takes the row (null: nothing) and follows its job.
    void addItem(ZProgressViewItem *item);
    // Removes a row of this panel (null or another's row: nothing); it is
    // deleted later. The window goes when the last row does, unless the user
    // wants it open.
    void removeItem(ZProgressViewItem *item);
    // The first row added for that very job, or null.
    ZProgressViewItem *itemWithJob(const ZJob *job) const;
    // The first row whose job's target is equal to the target (asked of the
    // target) and whose selector is sel (a null sel matches any); null for a
    // null target.
    ZProgressViewItem *itemWithTarget(const std::shared_ptr<ZObject> &target, ZSelector sel) const;
    void removeItemWithJob(const ZJob *job);
    QList<ZProgressViewItem *> items() const { return _items; }

    // The window, made on first use.
    QWidget *window();
    ZLineLayoutView *lineLayoutView();
    bool isWindowVisible() const;

    enum class Placement { Front, Behind };
    // Front: to the front while the application is active, else just above
    // its frontmost window. Behind: only a hidden panel, below the key window
    // (or the frontmost one), never taking the focus.
    void show(Placement placement);
    // The menu command: brings a visible panel that is not the active window
    // forward; else hides a visible panel or shows a hidden one, recording
    // the choice in "ShowProgressPanel".
    void toggleShown();

    // The window size for a proposed size while the user drags: the width as
    // proposed; the height snapped to a row boundary within 5 points of it.
    QSize windowWillResize(QSize proposed);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void loadWindow();
    void commandStatusDidChange(const ZNotification &notification);
    // Behind the frontmost visible window, or at the back; the focus stays.
    void showWithoutActivating();
    void restoreFrame();
    void saveFrame();

    QPointer<QWidget> m_window; // owned
    QScrollArea *m_scrollArea = nullptr;
    QWidget *m_viewport = nullptr; // the scroll area's; compared, never called, in the event filter
    ZLineLayoutView *_lineLayoutView = nullptr;
    QTimer *m_frameSaver = nullptr;
    QList<ZProgressViewItem *> _items; // owned
    std::shared_ptr<ZProgressJobObserver> m_jobObserver;
    bool m_restoringFrame = false;
};
