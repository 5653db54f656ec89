// The program's entry: the application object, the program's wiring, a
// running instance asked to take the command line, the controller with the
// launch pieces, the event loop, then the orderly end of the background
// threads.
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/app/ZInstanceChannel.h"
#include "Ostrel/messagetext/text/ZQuotePasteboard.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZBasic/jobs/ZJobCenter.h"

#include <QTimer>
#include <chrono>
#include <cstdlib>

namespace {
// How long running jobs get to end after the loop; past it the process ends
// without static destruction, which those threads might still be using.
constexpr std::chrono::seconds quitTimeout{10};
// A wiring that misses a service: logged by the wiring, nothing opened.
constexpr int incompleteWiringStatus = 1;
} // namespace

int main(int argc, char **argv)
{
    // The web-view plug-in's engine shares its contexts with the window's;
    // it is loaded after the application exists, too late to ask for it.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    ZApplication application(argc, argv);
    if (!ZProgramWiring::wire())
        return incompleteWiringStatus;

    // Files named on the command line go to one new message, each mailto
    // URL to a new message of its own, and "--check-mail" checks the mail
    // accounts of send and receive all. A program already running on this
    // data folder takes them (and comes forward for files); this one then
    // ends.
    ZInstanceRequest request;
    for (const QString &argument : QCoreApplication::arguments().mid(1)) {
        if (argument == QLatin1String("--check-mail"))
            request.checksMail = true;
        else if (argument.startsWith(QLatin1String("mailto:"), Qt::CaseInsensitive))
            request.mailToURLs.append(argument);
        else if (!argument.startsWith(QLatin1Char('-')))
            request.files.append(argument);
    }
    ZInstanceChannel channel(ZInstanceChannel::socketPathForDataFolder(ZApplicationSupportFolderPath()));
    if (channel.sendToRunningInstance(request))
        return 0;
    channel.listen();

    ZProgramPieces program;
    const std::shared_ptr<ZApplicationLaunchPieces> pieces = program.launchPieces();
    QObject::connect(&channel, &ZInstanceChannel::reopenRequested, &channel,
                     [pieces](const QStringList &files) { pieces->reopen(files); });
    // Made into the message once the loop runs, after the launch.
    for (const QString &file : std::as_const(request.files))
        pieces->openedFiles().openFile(file);

    program.offerScripting();
    QObject::connect(&channel, &ZInstanceChannel::mailToRequested, &channel,
                     [&program](const QStringList &urls) { program.openMailTo(urls); });
    QObject::connect(&channel, &ZInstanceChannel::checkMailRequested, &channel, [&program] { program.checkMail(); });
    // This start's own, once the loop runs, after the launch.
    if (!request.mailToURLs.isEmpty())
        QTimer::singleShot(0, &channel, [&program, urls = request.mailToURLs] { program.openMailTo(urls); });
    if (request.checksMail)
        QTimer::singleShot(0, &channel, [&program] { program.checkMail(); });

    std::shared_ptr<ZAppController> controller = ZAppController::create(pieces);
    const int status = controller->run();
    const bool threadsEnded = ZJobCenter::quitAllCenters(quitTimeout);
    controller->applicationWillTerminate();
    ostrel::ZQuotePasteboard::releaseQuotePasteboardGlobally();
    if (!threadsEnded)
        std::quick_exit(status);
    controller.reset();
    return status;
}
