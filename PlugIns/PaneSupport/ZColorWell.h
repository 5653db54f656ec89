#pragma once
// ZColorWell: a button showing a colour; a click opens the colour dialog
// (window-modal), and a colour the user picks is shown and announced with
// colorChanged. A disabled well keeps its colour. Its accessible value is
// the colour's name ("#rrggbb"). Main thread only.

#include <QColor>
#include <QPushButton>

class ZColorWell : public QPushButton {
    Q_OBJECT
public:
    explicit ZColorWell(QWidget *parent = nullptr);

    QColor color() const { return m_color; }
    // Shows the colour; announces nothing.
    void setColor(const QColor &color);
    // A colour the user picked: shown, then announced.
    void takeColor(const QColor &color);

Q_SIGNALS:
    void colorChanged(const QColor &color);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void chooseColor();

    QColor m_color = Qt::black;
};
