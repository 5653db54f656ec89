/*
 * A progress bar that doubles as a button. The animating flag, the displayed-when-stopped flag and
 * the action together decide whether it can be clicked, and changes to them go through setters
 * that recompute the focus policy. Mouse clicks run from press to release under m_tracking, while
 * keys and the accessibility interface go through performClick.
 */
#include "ZAppKit/controls/ZAKProgressIndicator.h"

#include "ZAppKit/application/ZActionTargets.h"
#include "ZAppKit/controls/ZAKProgressIndicatorAccessible.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleOptionFocusRect>

namespace {

// The event names only which state changed, not its new value, so it must be sent after
// _isAnimating is updated: a client then reads the current value back.
void announceBusy(ZAKProgressIndicator *indicator)
{
    QAccessible::State changed;
    changed.busy = true;
    QAccessibleStateChangeEvent event(indicator, changed);
    QAccessible::updateAccessibility(&event);
}

} // namespace

ZAKProgressIndicator::ZAKProgressIndicator(QWidget *parent)
    : QProgressBar(parent)
{
    // Runs for each indicator, but Qt keeps a factory only once however often it is installed.
    QAccessible::installFactory(zak::progressIndicatorAccessibleFactory);
    // 0..1 at value 0 draws an empty bar; 0..0 would show the busy bar.
    setRange(0, 1);
    setValue(0);
    setTextVisible(false);
    setFocusPolicy(Qt::NoFocus);
}

void ZAKProgressIndicator::setAction(ZSelector action)
{
    _action = action;
    updateFocusPolicy();
}

void ZAKProgressIndicator::setDisplayedWhenStopped(bool displayed)
{
    m_displayedWhenStopped = displayed;
    updateFocusPolicy();
    update();
}

void ZAKProgressIndicator::updateFocusPolicy()
{
    setFocusPolicy(isClickable() ? Qt::TabFocus : Qt::NoFocus);
}

bool ZAKProgressIndicator::performClick()
{
    if (!isClickable())
        return false;
    zak::sendAction(_action, _target, this);
    return true;
}

void ZAKProgressIndicator::startAnimation(QObject *)
{
    if (_isAnimating)
        return;
    // Set before updateFocusPolicy, which reads it: an indicator hidden while stopped becomes
    // reachable with Tab at this point, if it has an action.
    _isAnimating = true;
    // A range of 0..0 is Qt's busy bar, animated by the style.
    setRange(0, 0);
    updateFocusPolicy();
    update();
    announceBusy(this);
}

void ZAKProgressIndicator::stopAnimation(QObject *)
{
    if (!_isAnimating)
        return;
    _isAnimating = false;
    setRange(0, 1);
    setValue(0);
    updateFocusPolicy();
    update();
    announceBusy(this);
}

void ZAKProgressIndicator::mousePressEvent(QMouseEvent *event)
{
    if (!isIndicatorVisible() || !_action || event->button() != Qt::LeftButton) {
        QProgressBar::mousePressEvent(event);
        return;
    }
    // The widget grabs the mouse from the press on: drags are consumed and
    // only the release decides.
    m_tracking = true;
    event->accept();
}

void ZAKProgressIndicator::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_tracking) {
        QProgressBar::mouseMoveEvent(event);
        return;
    }
    event->accept();
}

void ZAKProgressIndicator::mouseReleaseEvent(QMouseEvent *event)
{
    // Releasing another button during a left-button click goes to the base class and leaves the
    // tracking on, so the click is still decided by the left release.
    if (!m_tracking || event->button() != Qt::LeftButton) {
        QProgressBar::mouseReleaseEvent(event);
        return;
    }
    // Cleared before the action is sent, so code run by the action finds no click in progress.
    m_tracking = false;
    event->accept();
    // toPoint rounds to whole pixels: in a bar 100 wide, x = 99.4 becomes 99 and is inside, 99.6
    // becomes 100 and is outside.
    if (rect().contains(event->position().toPoint()))
        zak::sendAction(_action, _target, this);
}

void ZAKProgressIndicator::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    // The keypad flag is masked out so that the keypad's Enter works; with Shift or another
    // modifier the key goes to the base class. performClick stands last because it sends the
    // action, and its false also passes the key on.
    if (press && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && performClick()) {
        event->accept();
        return;
    }
    QProgressBar::keyPressEvent(event);
}

void ZAKProgressIndicator::paintEvent(QPaintEvent *event)
{
    if (!isIndicatorVisible())
        return;
    QProgressBar::paintEvent(event);
    if (hasFocus()) {
        // Created only after the base class has finished painting, since a widget takes one active
        // painter at a time; the focus frame thus lies on top of the bar.
        QPainter painter(this);
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.backgroundColor = palette().color(QPalette::Window);
        style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
    }
}
