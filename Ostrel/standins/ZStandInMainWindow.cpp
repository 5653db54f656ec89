/*
 * Builds a placeholder window showing the program's name in large bold type above a short note;
 * equal stretches above and below keep the pair vertically centred.
 */
#include "Ostrel/standins/ZStandInMainWindow.h"

#include "Ostrel/core/ZApplicationIdentity.h"
#include "Platform/bundle/ZBundle.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {
constexpr int initialWidth = 960;
constexpr int initialHeight = 600;
constexpr double titleScale = 2.0;
} // namespace

ZStandInMainWindow::ZStandInMainWindow(QWidget *parent) : QMainWindow(parent)
{
    setWindowTitle(ZApplicationDisplayName());
    auto *central = new QWidget(this);
    auto *layout = new QVBoxLayout(central);
    auto *title = new QLabel(ZApplicationDisplayName(), central);
    QFont titleFont = title->font();
    // Relative to the label's own font: 10 points become 20.
    titleFont.setPointSizeF(titleFont.pointSizeF() * titleScale);
    titleFont.setBold(true);
    title->setFont(titleFont);
    auto *note = new QLabel(ZLocalizedString("MainWindow", "No accounts yet."), central);
    for (QLabel *label : {title, note}) {
        // Plain text keeps Qt from reading markup into the name or a translation.
        label->setTextFormat(Qt::PlainText);
        label->setAlignment(Qt::AlignCenter);
    }
    layout->addStretch();
    layout->addWidget(title);
    layout->addWidget(note);
    layout->addStretch();
    // The window takes ownership of the central widget.
    setCentralWidget(central);
    resize(initialWidth, initialHeight);
}
