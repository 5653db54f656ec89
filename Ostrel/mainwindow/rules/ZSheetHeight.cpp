#include "Ostrel/mainwindow/rules/ZSheetHeight.h"

#include "ZAppKit/views/ZLineLayoutView.h"

#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QLayout>

namespace ostrel {

void fitDialogHeightToRows(QDialog *dialog)
{
    if (!dialog || !dialog->layout())
        return;
    // The row lists' hints changed: every widget from a list up to the
    // dialog forgets the size its layout cached for it, and the layout
    // requests that posts are carried out now rather than on a later pass
    // (which a window not yet shown does not get).
    for (ZLineLayoutView *list : dialog->findChildren<ZLineLayoutView *>())
        for (QWidget *widget = list; widget && widget != dialog; widget = widget->parentWidget())
            widget->updateGeometry();
    for (QLayout *layout : dialog->findChildren<QLayout *>())
        layout->invalidate();
    for (int pass = 0; pass < 4; ++pass)
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int height = dialog->sizeHint().height();
    if (height <= 0)
        return;
    dialog->setMinimumHeight(height);
    dialog->setMaximumHeight(height);
    dialog->resize(dialog->width(), height);
    dialog->layout()->activate();
}

} // namespace ostrel
