// The program's entry: the application object, the settings of its bundle,
// the controller with the launch pieces, the event loop, then the orderly end
// of the background threads.
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/app/ZInstanceChannel.h"
#include "Ostrel/commands/mirror/ZOLocalStore.h"
#include "Ostrel/composer/parts/ZMessageFileWrapper.h"
#include "Ostrel/composer/templates/ZTemplateManager.h"
#include "Ostrel/composer/text/ZQuotePasteboard.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/scripting/service/ZScriptingFacade.h"
#include "Ostrel/scripting/service/ZScriptingService.h"
#include "Ostrel/standins/ZStandInIMAPRoadServices.h"
#include "Ostrel/standins/ZStandInLaunchPieces.h"
#include "Ostrel/standins/ZStandInMessageLoader.h"
#include "Ostrel/viewer/html/ZOHTMLImport.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZUserDefaults.h"
#include "ZAppKit/application/ZApplication.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"

#include <QDBusConnection>
#include <QTimer>
#include <chrono>
#include <cstdlib>

namespace {
const QString defaultBundleIdentifier = QStringLiteral("com.pellwick.Ostrel");
// How long running jobs get to end after the loop; past it the process ends
// without static destruction, which those threads might still be using.
constexpr std::chrono::seconds quitTimeout{10};
} // namespace

int main(int argc, char **argv)
{
    ZApplication application(argc, argv);
    const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle();
    const QString identifier = bundle && !bundle->bundleIdentifier().isEmpty()
                                   ? bundle->bundleIdentifier()
                                   : defaultBundleIdentifier;
    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>(identifier));
    // Made here, on the main thread, before anything hops to it.
    ZJobCenter::mainThreadCenter();
    // The compose settings convert and expand templates through it.
    ZTemplateManager::registerSharedTemplateManager();
    // The viewer's HTML and related-part representations, and the text
    // import search reads HTML through.
    ostrel::registerViewerContentReps();
    // IMAP accounts keep their offline mirror in their folders (before the
    // account manager loads them).
    ZOLocalStore::registerForIMAPAccounts();
    // The IMAP road's account commands (stand-ins until they land).
    ZStandInIMAPRoadServices::registerAsRoadServices();
    ZStandInMessageLoader::registerAsSharedLoader();
    // Message files saved from the composer name their account, and find it
    // again when opened.
    ostrel::ZMessageFileAccounts::setCurrent(
        {[](const std::shared_ptr<ZSession> &session) {
             const auto account = std::dynamic_pointer_cast<ZAccount>(session);
             return account ? account->identifier() : QString();
         },
         [](const QString &identifier) -> std::shared_ptr<ZSession> {
             const auto manager = ZAccountManager::sharedAccountManager();
             return manager ? manager->accountWithIdentifier(identifier) : nullptr;
         }});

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

    const auto pieces = std::make_shared<ZStandInLaunchPieces>();
    QObject::connect(&channel, &ZInstanceChannel::reopenRequested, &channel,
                     [pieces](const QStringList &files) { pieces->reopen(files); });
    // Made into the message once the loop runs, after the launch.
    for (const QString &file : std::as_const(request.files))
        pieces->openedFiles().openFile(file);

    // Scripts reach the program on the session bus; a second start's mailto
    // URLs and mail check take the same way in.
    ZScriptingFacade scripting({&pieces->accountActions(),
                                [pieces] { return pieces->mainWindows().currentMailAccount(); },
                                [pieces](const std::shared_ptr<ZMessage> &message,
                                         const std::shared_ptr<ZMailAccount> &account) {
                                    pieces->openInComposer(message, account);
                                },
                                {}, {}, {}});
    ZScriptingService scriptingService(scripting);
    scriptingService.registerOn(QDBusConnection::sessionBus());
    const auto openMailTo = [&scripting](const QStringList &urls) {
        for (const QString &url : urls)
            scripting.getURL(url, {}, [url](const ZScriptingError &error) {
                if (error)
                    ZLog("%@: %@", url, error.text);
            });
    };
    const auto checkMail = [&scripting] { scripting.checkMail({}, false); };
    QObject::connect(&channel, &ZInstanceChannel::mailToRequested, &channel, openMailTo);
    QObject::connect(&channel, &ZInstanceChannel::checkMailRequested, &channel, checkMail);
    // This start's own, once the loop runs, after the launch.
    if (!request.mailToURLs.isEmpty())
        QTimer::singleShot(0, &channel, [openMailTo, urls = request.mailToURLs] { openMailTo(urls); });
    if (request.checksMail)
        QTimer::singleShot(0, &channel, checkMail);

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
