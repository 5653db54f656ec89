/*
 * Paints a capsule with a spinner and an elided text, places a close button on it, and runs the
 * timers behind both. startAnimation either starts at once or arms a single-shot timer that ends
 * in startNow; stopAnimation undoes either state. A second, repeating timer advances the spinner
 * step and repaints the spinner's square. The places of spinner, text and button are computed from
 * the widget's current size, and placeChildren moves, shows or hides the button after a change
 * that affects it.
 */
#include "Ostrel/viewer/view/ZOIndicatorView.h"

#include "Platform/bundle/ZBundle.h"

#include <QFontMetricsF>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QToolButton>
#include <cmath>

namespace {

// Twelve steps of 80 ms make one turn in 960 ms. spinSteps is also the number of spokes in
// paintEvent, so a tick moves the bright spoke by exactly one place.
constexpr int spinStepMs = 80;
constexpr int spinSteps = 12;

} // namespace

ZOIndicatorView::ZOIndicatorView(const QRect &frame, QWidget *parent) : QWidget(parent)
{
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    setAccessibleName(QString());
    m_cancelButton = new QToolButton(this);
    m_cancelButton->setObjectName(QStringLiteral("IndicatorCancelButton"));
    m_cancelButton->setAutoRaise(true);
    m_cancelButton->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    m_cancelButton->setAccessibleName(ZLocalizedString("Command", "Cancel Loading"));
    m_cancelButton->setToolTip(m_cancelButton->accessibleName());
    m_cancelButton->setFocusPolicy(Qt::StrongFocus);
    m_cancelButton->hide();
    connect(m_cancelButton, &QToolButton::clicked, this, &ZOIndicatorView::cancelClicked);
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ZOIndicatorView::startNow);
    m_spinTimer.setInterval(spinStepMs);
    connect(&m_spinTimer, &QTimer::timeout, this, [this] {
        m_spinStep = (m_spinStep + 1) % spinSteps;
        update(progressIndicatorRect().toAlignedRect());
    });
    // The button did not exist yet when setGeometry ran above, so its first place is set here.
    placeChildren();
}

ZOIndicatorView::~ZOIndicatorView() = default;

// Leaves the size alone: a text too long for its place is elided until sizeToFit is called.
void ZOIndicatorView::setText(const QString &text)
{
    m_text = text;
    setAccessibleName(text);
    update(textRect().toAlignedRect());
}

void ZOIndicatorView::sizeToFit()
{
    if (m_text.isEmpty()) {
        resize(44, 22);
        return;
    }
    const QFontMetricsF metrics(font());
    const int height = int(std::ceil(metrics.height())) + 5;
    // Leaves textRect exactly the room the text needs, since its width works out as width() - 2 *
    // height(). With a font height of 16 and an advance of 81, the height is 21 and the width 42 +
    // 81 = 123; then r is 10 and the text gets 123 - 40 - 2 = 81.
    resize(2 * height + int(std::ceil(metrics.horizontalAdvance(m_text))), height);
}

void ZOIndicatorView::startAnimation()
{
    // A second call during the wait keeps the first deadline instead of starting the delay again.
    if (m_timer.isActive())
        return;
    // A capsule that is already on screen has nothing to hold back, so its spinner starts without
    // the delay.
    if (isIndicatorVisible() || m_displayDelay <= 0) {
        startNow();
        return;
    }
    m_timer.start(int(m_displayDelay * 1000));
}

void ZOIndicatorView::startNow()
{
    m_timer.stop();
    if (m_isAnimating)
        return;
    m_isAnimating = true;
    m_spinTimer.start();
    placeChildren();
    update();
}

void ZOIndicatorView::stopAnimation()
{
    // Stopped before the test below, because a start that is still waiting has not set
    // m_isAnimating; otherwise the capsule would appear after the work had ended.
    m_timer.stop();
    if (!m_isAnimating)
        return;
    m_isAnimating = false;
    m_spinTimer.stop();
    placeChildren();
    update();
}

void ZOIndicatorView::setDisplayedWhenStopped(bool displayed)
{
    if (displayed == !m_hideWhenStopped)
        return;
    m_hideWhenStopped = !displayed;
    placeChildren();
    update();
}

void ZOIndicatorView::setShowsCancelButton(bool shows)
{
    if (shows == m_showsCancelButton)
        return;
    m_showsCancelButton = shows;
    placeChildren();
}

double ZOIndicatorView::radius() const
{
    return (height() - 1) / 2.0;
}

double ZOIndicatorView::squareSize() const
{
    // The first case means h < 20. A height of 18 gives 14, and at 20 both formulas give 16, so
    // the size does not jump.
    const double h = height();
    return h / 2 - 2 < 8 ? h - 4 : 16;
}

QRectF ZOIndicatorView::progressIndicatorRect() const
{
    const double r = radius();
    const double s = squareSize();
    return QRectF(r + 0.5 - s / 2, r + 0.5 - s / 2, s, s);
}

QRectF ZOIndicatorView::textRect() const
{
    const double r = radius();
    return QRectF(2 * r + 1, 3, width() - 4 * r - 2, height() - 5);
}

QRectF ZOIndicatorView::cancelButtonRect() const
{
    const double r = radius();
    const double s = squareSize();
    // Mirrors the spinner at the right end: for 100 by 22, r is 10.5 and s is 16, so the centre
    // lies at x = 89 and the square runs from 81 to 97.
    return QRectF(width() - 0.5 - r - s / 2, r + 0.5 - s / 2, s, s);
}

void ZOIndicatorView::placeChildren()
{
    m_cancelButton->setGeometry(cancelButtonRect().toAlignedRect());
    const int s = int(squareSize());
    m_cancelButton->setIconSize(QSize(s, s));
    // Reachable whenever the capsule is there, as a click in its place is.
    m_cancelButton->setVisible(m_showsCancelButton && isIndicatorVisible());
}

void ZOIndicatorView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeChildren();
}

void ZOIndicatorView::cancelClicked()
{
    // Calling an empty std::function would throw, so a missing action ends here.
    if (!isIndicatorVisible() || !m_cancelAction)
        return;
    const auto action = m_cancelAction; // the action may replace it
    action();
}

void ZOIndicatorView::paintEvent(QPaintEvent *event)
{
    if (!isIndicatorVisible())
        return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double r = radius();
    const double w = width();
    QPainterPath capsule;
    // The half-pixel inset puts the one-pixel outline on pixel centres; 2 * r is the height minus
    // 1.
    capsule.addRoundedRect(QRectF(0.5, 0.5, w - 1, 2 * r), r, r);
    painter.fillPath(capsule, palette().color(QPalette::Base));
    painter.setPen(QColor(Qt::lightGray));
    painter.drawPath(capsule);

    const QRectF text = textRect();
    // A spinner tick asks for its own square alone, so the text is usually not laid out again on a
    // tick.
    if (!m_text.isEmpty() && text.intersects(event->rect())) {
        painter.setPen(palette().color(QPalette::Text));
        const QFontMetricsF metrics(font());
        QRectF at = text;
        // Text taller than its place is drawn from the top edge.
        const int vertical = metrics.height() <= text.height() ? Qt::AlignVCenter : Qt::AlignTop;
        painter.drawText(at, Qt::AlignLeft | vertical | Qt::TextSingleLine,
                         metrics.elidedText(m_text, Qt::ElideRight, text.width()));
    }
    if (m_isAnimating) {
        // Twelve spokes, the brightest one turning.
        const QRectF spinner = progressIndicatorRect();
        const QPointF centre = spinner.center();
        const double outer = spinner.width() / 2;
        QPen pen(palette().color(QPalette::Text));
        pen.setWidthF(qMax(1.5, outer / 5));
        pen.setCapStyle(Qt::RoundCap);
        for (int i = 0; i < spinSteps; ++i) {
            // Steps since the spoke was brightest; adding spinSteps keeps the remainder from going
            // negative. With m_spinStep 3, spoke 3 has age 0 and alpha 1, spoke 2 age 1 and alpha
            // 11/12, and spoke 4 age 11 and alpha 1/12.
            const int age = (m_spinStep - i + spinSteps) % spinSteps;
            QColor colour = pen.color();
            colour.setAlphaF(1.0 - age / double(spinSteps));
            pen.setColor(colour);
            painter.setPen(pen);
            const double angle = 2 * M_PI * i / spinSteps;
            // Angle 0 points up because y runs down, and growing angles go clockwise.
            const QPointF dir(std::sin(angle), -std::cos(angle));
            painter.drawLine(centre + dir * outer * 0.45, centre + dir * outer * 0.95);
        }
    }
}
