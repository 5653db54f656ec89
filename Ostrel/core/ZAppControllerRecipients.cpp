// ZAppController: recipients that no composer or main window took.
#include "Ostrel/core/ZAppController.h"

#include <QApplication>

namespace {

ZAppController::RecipientsHandler &recipientsHandler()
{
    static ZAppController::RecipientsHandler handler;
    return handler;
}

} // namespace

void ZAppController::setRecipientsHandler(RecipientsHandler handler)
{
    recipientsHandler() = std::move(handler);
}

void ZAppController::selectRecipients(QObject *sender)
{
    // The tests run from left to right, so the handler is called only for a real sender and once
    // one is set; its false result beeps too.
    if (!sender || !recipientsHandler() || !recipientsHandler()(sender)) QApplication::beep();
}
