#pragma once
// ZAKProgressIndicator: a progress bar that can be clicked like a button: a
// click released inside it sends its action (to its target, or along the
// responder chain when there is none) as long as it is visible, that is
// animating or displayed when stopped. It keeps its own record of animating:
// a start while animating and a stop while stopped are ignored. While
// animating it shows Qt's busy bar; stopped and not displayed when stopped it
// draws nothing and clicks go to the bar itself. While it can be clicked it
// is also reached with Tab (not by clicking, which leaves the focus where it
// was) and Space, Return or Enter click it; the focus is drawn around it.
// Screen readers see a progress bar, busy while animating, that can be
// pressed (ZAKProgressIndicatorAccessible). Main thread only.

#include <QPointer>
#include <QProgressBar>

#include "Platform/runtime/ZSelector.h"

class ZAKProgressIndicator : public QProgressBar {
    Q_OBJECT
public:
    explicit ZAKProgressIndicator(QWidget *parent = nullptr);

    QObject *target() const { return _target; }
    void setTarget(QObject *target) { _target = target; }
    ZSelector action() const { return _action; }
    void setAction(ZSelector action);

    bool isAnimating() const { return _isAnimating; }
    // Animating, or else displayed when stopped.
    bool isIndicatorVisible() const { return _isAnimating || m_displayedWhenStopped; }
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed);
    // Visible and with an action: a click would send it.
    bool isClickable() const { return isIndicatorVisible() && _action; }
    // What a click released inside does: sends the action when clickable.
    // True when it was sent.
    bool performClick();

public Q_SLOTS:
    void startAnimation(QObject *sender = nullptr);
    void stopAnimation(QObject *sender = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Tab reaches the indicator only while it can be clicked.
    void updateFocusPolicy();

    QPointer<QObject> _target;
    ZSelector _action;
    bool _isAnimating = false;
    bool m_displayedWhenStopped = true;
    bool m_tracking = false;
};
