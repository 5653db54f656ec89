#pragma once
// ZAKProgressIndicator: a progress bar that can be clicked like a button: a
// click released inside it sends its action (to its target, or along the
// responder chain when there is none) as long as it is visible, that is
// animating or displayed when stopped. It keeps its own record of animating:
// a start while animating and a stop while stopped are ignored. While
// animating it shows Qt's busy bar; stopped and not displayed when stopped it
// draws nothing and clicks go to the bar itself. Main thread only.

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
    void setAction(ZSelector action) { _action = action; }

    bool isAnimating() const { return _isAnimating; }
    // Animating, or else displayed when stopped.
    bool isIndicatorVisible() const { return _isAnimating || m_displayedWhenStopped; }
    bool isDisplayedWhenStopped() const { return m_displayedWhenStopped; }
    void setDisplayedWhenStopped(bool displayed);

public Q_SLOTS:
    void startAnimation(QObject *sender = nullptr);
    void stopAnimation(QObject *sender = nullptr);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QPointer<QObject> _target;
    ZSelector _action;
    bool _isAnimating = false;
    bool m_displayedWhenStopped = true;
    bool m_tracking = false;
};
