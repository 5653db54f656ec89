/*
 * Asks for the delegate at each call; qobject_cast turns a null or foreign one into null.
 */
#include "Ostrel/app/ZAppControllerAccess.h"

#include "Ostrel/core/ZAppController.h"
#include "ZAppKit/application/ZApplication.h"

ZAppController *ostrel::appController()
{
    ZApplication *application = ZApplication::sharedApplication();
    return application ? qobject_cast<ZAppController *>(application->delegate()) : nullptr;
}
