#pragma once
// ZOIndicatorView: the small capsule laid over the message area while a
// message body is fetched: a spinner at its left end, a text, and at its
// right end a cancel button. It shows only after a delay (2 s at creation),
// so quick fetches show nothing. The geometry is the capsule's: for a height
// h the ends have the radius r = (h - 1) / 2, and the spinner and the button
// are s points square (s = h - 4 when h / 2 - 2 < 8, else 16). Coordinates
// run y-down from the view's top-left corner.
//
// The cancel button is a real button (Tab reaches it, Space presses it; a
// screen reader names it); its click calls the cancel action. The view
// itself is named by its text for a screen reader. Main thread only.

#include <QPointer>
#include <QRectF>
#include <QTimer>
#include <QWidget>
#include <functional>

class QToolButton;

class ZOIndicatorView : public QWidget {
    Q_OBJECT
public:
    static constexpr double defaultDisplayDelaySeconds = 2.0;

    explicit ZOIndicatorView(const QRect &frame = QRect(0, 0, 100, 22), QWidget *parent = nullptr);
    ~ZOIndicatorView() override;

    QString text() const { return m_text; }
    // Plain text (a message's subject may reach it); null: none.
    void setText(const QString &text);

    // Height: the text's height in the default font plus 5 (22 without
    // text); width: twice the height plus the text's width.
    void sizeToFit();

    void startAnimation();
    void stopAnimation();
    bool isAnimating() const { return m_isAnimating; }
    bool isDelayedStartPending() const { return m_timer.isActive(); }
    // True while animating, or while displayed when stopped.
    bool isIndicatorVisible() const { return m_isAnimating || !m_hideWhenStopped; }

    bool isDisplayedWhenStopped() const { return !m_hideWhenStopped; }
    void setDisplayedWhenStopped(bool displayed);
    double displayDelay() const { return m_displayDelay; }
    void setDisplayDelay(double seconds) { m_displayDelay = seconds; }
    bool showsCancelButton() const { return m_showsCancelButton; }
    void setShowsCancelButton(bool shows);
    // Called when the cancel button is clicked; none: the click does nothing.
    void setCancelAction(std::function<void()> action) { m_cancelAction = std::move(action); }

    QRectF progressIndicatorRect() const;
    QRectF textRect() const;
    QRectF cancelButtonRect() const;
    QToolButton *cancelButton() const { return m_cancelButton; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    double radius() const;
    double squareSize() const;
    void startNow();
    void placeChildren();
    void cancelClicked();

    QString m_text;
    QToolButton *m_cancelButton;
    QTimer m_timer;
    QTimer m_spinTimer;
    int m_spinStep = 0;
    bool m_isAnimating = false;
    bool m_hideWhenStopped = true;
    double m_displayDelay = defaultDisplayDelaySeconds;
    bool m_showsCancelButton = false;
    std::function<void()> m_cancelAction;
};
