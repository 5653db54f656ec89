#pragma once
// ZScalableView: the zoom of a view that draws at a scale (the text view and
// the message view): scale factor (1, 1) is the actual size. Setting a new
// factor calls scaleFactorChanged, in which the view applies it and redraws;
// setting the factor it has does nothing. Main thread only.

#include <QSizeF>

class ZScalableView {
public:
    virtual ~ZScalableView();
    QSizeF scaleFactor() const { return m_scaleFactor; }
    void setScaleFactor(QSizeF factor);

protected:
    virtual void scaleFactorChanged() {}

private:
    QSizeF m_scaleFactor{1, 1};
};
