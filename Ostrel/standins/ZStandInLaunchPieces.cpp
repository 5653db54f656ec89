#include "Ostrel/standins/ZStandInLaunchPieces.h"

#include "Ostrel/standins/ZStandInMainWindow.h"

QWidget *ZStandInLaunchPieces::showNewMainWindow()
{
    auto *window = new ZStandInMainWindow;
    window->show();
    return window;
}
