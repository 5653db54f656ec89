/*
 * Stores a changed factor with both sides positive before notifying, so scaleFactorChanged reads
 * the new one.
 */
#include "ZAppKit/extensions/ZScalableView.h"

ZScalableView::~ZScalableView() = default;

void ZScalableView::setScaleFactor(QSizeF factor)
{
    if (factor == m_scaleFactor || factor.isEmpty())
        return;
    m_scaleFactor = factor;
    scaleFactorChanged();
}
