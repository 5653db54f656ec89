#include "ZAppKit/controls/ZAKProgressIndicator.h"

#include "ZAppKit/application/ZActionTargets.h"

#include <QMouseEvent>

ZAKProgressIndicator::ZAKProgressIndicator(QWidget *parent)
    : QProgressBar(parent)
{
    setRange(0, 1);
    setValue(0);
    setTextVisible(false);
}

void ZAKProgressIndicator::setDisplayedWhenStopped(bool displayed)
{
    m_displayedWhenStopped = displayed;
    update();
}

void ZAKProgressIndicator::startAnimation(QObject *)
{
    if (_isAnimating)
        return;
    _isAnimating = true;
    // A range of 0..0 is Qt's busy bar, animated by the style.
    setRange(0, 0);
    update();
}

void ZAKProgressIndicator::stopAnimation(QObject *)
{
    if (!_isAnimating)
        return;
    _isAnimating = false;
    setRange(0, 1);
    setValue(0);
    update();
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
    if (!m_tracking || event->button() != Qt::LeftButton) {
        QProgressBar::mouseReleaseEvent(event);
        return;
    }
    m_tracking = false;
    event->accept();
    if (rect().contains(event->position().toPoint()))
        zak::sendAction(_action, _target, this);
}

void ZAKProgressIndicator::paintEvent(QPaintEvent *event)
{
    if (!isIndicatorVisible())
        return;
    QProgressBar::paintEvent(event);
}
