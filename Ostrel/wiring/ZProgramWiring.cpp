#include "Ostrel/wiring/ZProgramWiring.h"

#include "Ostrel/accountcommands/base/ZIMAPAlertNotices.h"
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accountcommands/imap/ZIMAPChangeOnlineStatusCommand.h"
#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"
#include "Ostrel/app/ZAccountCommandFactory.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/app/ZAppMenus.h"
#include "Ostrel/app/ZMenuMirror.h"
#include "Ostrel/app/ZJobPanels.h"
#include "Ostrel/app/ZNotificationManager.h"
#include "Ostrel/app/ZSystemAlertBox.h"
#include "Ostrel/commands/base/ZCommandAdmissionRules.h"
#include "Ostrel/commands/base/ZCommandFamilies.h"
#include "Ostrel/commands/imap/ZIMAPRoad.h"
#include "Ostrel/commands/message/ZMessageLoading.h"
#include "Ostrel/mirror/store/ZOLocalStore.h"
#include "Ostrel/messagetext/parts/ZMessageFileWrapper.h"
#include "Ostrel/messagetext/parts/ZPartFileWrappers.h"
#include "Ostrel/composer/addressbook/ZOAddressBookLoader.h"
#include "Ostrel/composer/templates/ZTemplateManager.h"
#include "Ostrel/core/ZWebEngineLink.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/core/ZTemplateCodes.h"
#include "Ostrel/actions/ZFolderActionFollower.h"
#include "Ostrel/actions/ZRuleActionPerformer.h"
#include "Ostrel/rules/junk/ZJunkSortManager.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZActionPerformer.h"
#include "Ostrel/composer/addressing/ZAddressHistory.h"
#include "Ostrel/composer/signatures/ZSignature.h"
#include "Ostrel/composer/signatures/ZSignatureManager.h"
#include "Ostrel/scripting/service/ZScriptingFacade.h"
#include "Ostrel/scripting/service/ZScriptingService.h"
#include "Ostrel/mainwindow/documents/ZOViewerDocument.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"
#include "Ostrel/mainwindow/panels/ZRedirectSheet.h"
#include "Ostrel/commands/manual/ZMessageOpening.h"
#include "Ostrel/mainwindow/editor/ZAddressHistoryPanel.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/editor/ZOEditorScripting.h"
#include "Ostrel/accountcommands/mail/ZOSendMessagesCommand.h"
#include "Ostrel/mainwindow/tree/ZFolderSelector.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/accountcommands/offline/ZIMAPCommandCache.h"
#include "Ostrel/wiring/ZProgramLaunchPieces.h"
#include "Ostrel/accountcommands/loader/ZOMessageLoader.h"
#include "Ostrel/accountcommands/ZOAccountCommandFactory.h"
#include "Ostrel/accountcommands/imap/ZIMAPCommandServices.h"
#include "Ostrel/mainwindow/window/ZMainMenu.h"
#include "Ostrel/mainwindow/window/ZMainWindowController.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Ostrel/desktop/keys/ZKeymapFiles.h"
#include "Ostrel/viewer/html/ZEnrichedTextToHTML.h"
#include "Ostrel/viewer/html/ZOHTMLImport.h"
#include "Ostrel/viewer/html/ZOTextHTMLRep.h"
#include "Ostrel/viewer/html/ZOWebSupport.h"
#include "Ostrel/viewer/view/ZOMessageViewJobTarget.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZThread.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/runtime/ZClass.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/jobs/ZMainThreadJobCenter.h"
#include "ZAppKit/application/ZActions.h"
#include "ZMessage/mime/ZAttributedString.h"
#include "ZMessage/mime/ZContentRep.h"
#include "ZMessage/mime/ZTextHTMLRep.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

namespace {

const QString defaultBundleIdentifier = QStringLiteral("com.pellwick.Ostrel");

bool hasMessageFileAccounts()
{
    const ostrel::ZMessageFileAccounts accounts = ostrel::ZMessageFileAccounts::current();
    return accounts.identifierOfSession && accounts.sessionWithIdentifier;
}

} // namespace

QList<ZWiringSeam> ZProgramWiring::programSeams()
{
    // The checks read the same getters the floors below call.
    return {
        {QStringLiteral("the settings"), &installSettings, nullptr},
        {QStringLiteral("the shared managers"), &makeSharedManagers, nullptr},
        {QStringLiteral("the message content"), &installMessageContent,
         [] { return ZTemplateCodes::sharedTemplateManager() && hasMessageFileAccounts(); }},
        {QStringLiteral("the IMAP accounts' local store maker"), &installLocalStoreMaker,
         [] { return bool(ZIMAPAccount::localStoreMaker()); }},
        {QStringLiteral("the job admission rules"), &installJobAdmission,
         [] { return bool(ZAppController::admissionRules()); }},
        {QStringLiteral("the job windows"), &installJobWindows, [] { return bool(ZAppController::jobWindows()); }},
        {QStringLiteral("the alert responder"), &installAlertResponder, [] { return bool(ZSystemAlert::responder()); }},
        {QStringLiteral("the IMAP alert notices"), &installIMAPAlertNotices,
         [] { return bool(ZIMAPAccountCommand::alertNotices()); }},
        {QStringLiteral("the IMAP road's services"), &installRoadServices, [] { return bool(ZIMAPRoad::services()); }},
        {QStringLiteral("the message loader"), &installMessageLoader,
         [] { return bool(ZMessageLoading::sharedLoader()); }},
        {QStringLiteral("the account command factory"), &installAccountCommandFactory,
         [] { return bool(ZAccountCommandFactory::sharedFactory()); }},
        {QStringLiteral("the online-status command maker"), &installOnlineStatusCommandMaker,
         [] { return bool(ZIMAPAccount::onlineStatusCommandMaker()); }},
        {QStringLiteral("the rule action performer"), &installRuleActionPerformer,
         [] { return bool(ZActionPerformer::sharedPerformer()); }},
        {QStringLiteral("the program's actions"), &installProgramActions,
         [] { return ZActionRegistry::isRegistered(QStringLiteral("toggleStatusShown:")); }},
    };
}

bool ZProgramWiring::wire(const QList<ZWiringSeam> &seams)
{
    zAssertMainThread("ZProgramWiring::wire");
    for (const ZWiringSeam &seam : seams)
        if (seam.install)
            seam.install();
    bool complete = true;
    for (const ZWiringSeam &seam : seams) {
        if (seam.isInstalled && !seam.isInstalled()) {
            ZLog("Ostrel cannot start: nothing is installed as %@.", seam.name);
            complete = false;
        }
    }
    return complete;
}

void ZProgramWiring::installSettings()
{
    const std::shared_ptr<ZBundle> bundle = ZBundle::mainBundle();
    const QString identifier = bundle && !bundle->bundleIdentifier().isEmpty() ? bundle->bundleIdentifier()
                                                                                : defaultBundleIdentifier;
    ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>(identifier));
    // The address book plug-in reads its cards from the data folder's
    // "contacts" unless the settings name another folder.
    if (const QString dataFolder = ZApplicationSupportFolderPath(); !dataFolder.isEmpty())
        ZUserDefaults::standardUserDefaults().registerDefaults(
            {{QStringLiteral("ZABContactsFolder"), dataFolder + QStringLiteral("/contacts")}});
    // Made here, on the main thread, before anything hops to it.
    ZJobCenter::mainThreadCenter();
}

void ZProgramWiring::makeSharedManagers()
{
    // Each is a QObject or sets up main-thread work when made: a job thread
    // asking first would leave it on that thread.
    ZNotificationManager::sharedNotificationManager();
    ZJunkSortManager::sharedJunkSortManager();
}

void ZProgramWiring::installMessageContent()
{
    // The viewer's HTML representation, and the import that search reads
    // HTML through.
    ZContentRep::registerContentRepClass(ZOTextHTMLRep::staticClass());
    ZTextHTMLRep::setHTMLImport([](const QByteArray &html, const QString &charset) {
        return std::make_shared<ZAttributedString>(ostrel::plainTextOfHTML(html, charset));
    });
    // The settings reach the web-view plug-in (loaded on first use) through
    // these: whether HTML takes the web path, and emptying its cache.
    ZWebEngineLink::setHooks({&ostrel::ZShouldUseWebKit, &ostrel::ZEmptyWebKitCache, &ostrel::ZEmptyURLCache});
    // Saved enriched parts become HTML pages.
    ostrel::setEnrichedTextToHTML([](const QString &text) { return ostrel::ZEnrichedTextToHTML(text); });
    // The compose settings convert and expand templates through it.
    ZTemplateCodes::setSharedTemplateManager(ZTemplateManager::sharedTemplateManager());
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
}

void ZProgramWiring::installLocalStoreMaker()
{
    // IMAP accounts keep their offline mirror in their folders; installed
    // before the account manager loads them.
    ZIMAPAccount::setLocalStoreMaker([](const std::shared_ptr<ZSession> &session, const ZURL &url) {
        return std::static_pointer_cast<ZStore>(ZOLocalStore::storeWithSession(session, url));
    });
}

void ZProgramWiring::installJobAdmission()
{
    ZAppController::setAdmissionRules(std::make_shared<ZCommandAdmissionRules>());
}

void ZProgramWiring::installJobWindows()
{
    ZAppController::setJobWindows(std::make_shared<ZJobPanels>());
    // A message view's remote loading gets its row as a command does.
    ZOMessageViewJobTarget::setPoster([](const std::shared_ptr<ZJob> &job, const QString &title) {
        ZAppController *controller = ostrel::appController();
        return controller && controller->postJob(job, title);
    });
}

void ZProgramWiring::installAlertResponder()
{
    ZSystemAlert::setResponder(&ZSystemAlertBox::ask);
}

void ZProgramWiring::installIMAPAlertNotices()
{
    ZIMAPAccountCommand::setAlertNotices(ZIMAPAlertNotices());
}

void ZProgramWiring::installRoadServices()
{
    ZIMAPCommandServices::setOfflineCacheMaker(&ZIMAPCommandCache::cacheWithAccount);
    ZIMAPRoad::setServices(std::make_shared<ZIMAPCommandServices>());
}

void ZProgramWiring::installRuleActionPerformer()
{
    ZActionPerformer::setSharedPerformer(std::make_shared<ZRuleActionPerformer>());
    // Follows renamed and deleted target folders for the program's life.
    static ZFolderActionFollower *const follower = [] {
        auto *made = new ZFolderActionFollower;
        made->start();
        return made;
    }();
    (void)follower;
}

void ZProgramWiring::installMessageLoader()
{
    ZMessageLoading::setSharedLoader(ZOMessageLoader::sharedMessageLoader());
}

void ZProgramWiring::installAccountCommandFactory()
{
    ZAccountCommandFactory::setSharedFactory(std::make_shared<ZOAccountCommandFactory>());
    // Sends record their recipients; no composer window exists yet, so no
    // queued message is held back as open.
    ZOSendMessagesCommand::setTransportObserver([] { return ZAddressHistory::sharedAddressHistory(); });
    // Send in the composer builds the message and posts it through these.
    ZOEditorDocument::installSending();
    // Save in the composer stores drafts and templates through them too.
    ZOEditorDocument::installSaving();
}

void ZProgramWiring::installOnlineStatusCommandMaker()
{
    ZIMAPAccount::setOnlineStatusCommandMaker(&ZIMAPChangeOnlineStatusCommand::commandWithAccount);
}

void ZProgramWiring::installProgramActions()
{
    ostrel::registerProgramActions();
    // The keys bound to actions: the user's file, else the program's.
    ostrel::setupKeymap(ZApplicationSupportFolderPath(), ostrel::defaultKeyBindingPath());
}

ZMainWindowHandle *ZProgramWiring::makeMainWindow()
{
    return new ZMainWindowController;
}

void ZProgramWiring::buildAppMenus(ZAppMenus &menus)
{
    menus.buildMenus();
    const std::shared_ptr<ZRuleManager> rules = ZRuleManager::sharedRuleManager();
    const auto feed = [&menus, rules] {
        const QList<QAction *> actions = rules->manualRuleMenuItemsWithAction(ZSelector("applyRule:"), true);
        QList<std::shared_ptr<ZMenuItem>> items;
        for (const QAction *action : actions) {
            items << ZMenuItem::fromAction(*action);
            items.last()->shortcut = action->shortcut();
        }
        qDeleteAll(actions);
        menus.setManualRuleItems(items);
    };
    feed();
    // Observed under the menus' own key: they stop observing when they go.
    ZNotificationCenter::defaultCenter().addObserver(&menus, ZRuleManagerDidChangeRulesNotification, rules.get(),
                                                     [feed](const ZNotification &) { feed(); });
}

namespace {

// The plug-in's picker, made on first use; null without the plug-in.
QObject *addressPicker()
{
    ZClass *cls = ZOABAddressPickerClass();
    return cls ? cls->performSelector(zsel("sharedAddressPicker")).value<QObject *>() : nullptr;
}

bool pickerIsVisible(QObject *picker)
{
    bool visible = false;
    return picker && QMetaObject::invokeMethod(picker, "isWindowVisible", Qt::DirectConnection, Q_RETURN_ARG(bool, visible)) &&
           visible;
}

} // namespace

void ZProgramWiring::installAddressPanels(ZAppMenus &menus)
{
    menus.addressPickerExists = [] { return ZOABAddressPickerClass() != nullptr; };
    menus.addressPickerIsVisible = [] { return pickerIsVisible(addressPicker()); };
    menus.toggleAddressPicker = [] {
        if (QObject *picker = addressPicker())
            QMetaObject::invokeMethod(picker, "toggleShown", Qt::DirectConnection, Q_ARG(QObject *, nullptr));
    };
    menus.addressHistoryIsVisible = [] { return ZAddressHistoryPanel::sharedAddressHistoryPanel()->isWindowVisible(); };
    menus.toggleAddressHistory = [] { ZAddressHistoryPanel::sharedAddressHistoryPanel()->toggleShown(); };
    // The picker shows itself when made if it was open at the last quit.
    if (ZUserDefaults::standardUserDefaults().boolForKey(QStringLiteral("ShowAddressPicker"))) addressPicker();
}

std::unique_ptr<QSystemTrayIcon> ZProgramWiring::makeTrayIcon(ZAppMenus &menus, QMenu *menu,
                                                             std::function<void()> reopen)
{
    QIcon image = QApplication::windowIcon();
    if (image.isNull()) image = QIcon::fromTheme(QStringLiteral("internet-mail"));
    auto icon = std::make_unique<QSystemTrayIcon>(image);
    icon->setToolTip(QCoreApplication::applicationName());
    // Connected before the mirror's own validation: the accounts are copied
    // afresh first.
    QObject::connect(menu, &QMenu::aboutToShow, menu, [&menus] { menus.applicationDockMenu(); });
    new ZMenuMirror(
        menu, menus.applicationDockMenu(), [&menus](ZMenuItem &item) { menus.performAction(item); },
        [&menus](ZMenuItem &item) { return item.submenu || menus.validateMenuItem(item); });
    icon->setContextMenu(menu);
    QObject::connect(icon.get(), &QSystemTrayIcon::activated, icon.get(),
                     [reopen = std::move(reopen)](QSystemTrayIcon::ActivationReason reason) {
                         if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) reopen();
                     });
    return icon;
}

namespace {

// The viewer windows: opened from the lists and by commands, with the
// program's menu bar; they ask the document controller for composers and
// the redirect sheet for redirects.
void installViewerWindows()
{
    ZMessageOpening::setSharedOpener(ZOViewerDocument::messageOpener());
    ZMessageTableController::setViewerOpener(
        [](const std::shared_ptr<ZMessage> &message, ZMessageTableController *list) {
            ZOViewerDocument::openMessage(message, true, list);
        });
    ZOViewerDocument::setWindowDecorator(
        [](ZWindow *window) { ZMainMenu::installMenuBar(window, ZMainMenu::sharedMainMenu()); });
    ZOEditorDocument::setWindowDecorator(
        [](ZWindow *window) { ZMainMenu::installMenuBar(window, ZMainMenu::sharedMainMenu()); });
    // Extract Messages asks for the target folder as a sheet over all accounts.
    ZOViewerDocument::setFolderChooser(
        [](QWidget *window, const std::shared_ptr<ZFolder> &start,
           std::function<void(int code, std::shared_ptr<ZFolder> chosen)> didEnd) {
            ZFolderSelector::folderSelector()->beginSheetForFolder(
                start, {}, window, nullptr,
                [didEnd = std::move(didEnd)](ZFolderSelector *selector, int code, const QVariant &) {
                    didEnd(code, selector->folder());
                });
        });
    // Composers come from the document controller; queued mail open in one
    // is not sent. Redirecting has its own panel.
    ZComposerDocuments::setSharedComposer(ZODocumentController::sharedDocumentController());
    ZOSendMessagesCommand::setOpenEditorTest(&ZODocumentController::isMessageIDOpenInComposer);
    ZRedirectPanel::setRedirectPanel(std::make_shared<ZRedirectSheet>());
}

void removeViewerWindows()
{
    ZMessageOpening::setSharedOpener(nullptr);
    ZMessageTableController::setViewerOpener(nullptr);
    ZOViewerDocument::setWindowDecorator(nullptr);
    ZOEditorDocument::setWindowDecorator(nullptr);
    ZOViewerDocument::setFolderChooser(nullptr);
    ZComposerDocuments::setSharedComposer(nullptr);
    ZOSendMessagesCommand::setOpenEditorTest(nullptr);
    ZRedirectPanel::setRedirectPanel(nullptr);
}

} // namespace

ZProgramPieces::ZProgramPieces()
    : m_pieces(std::make_shared<ZProgramLaunchPieces>()), m_context(std::make_unique<QObject>())
{
    const std::shared_ptr<ZProgramLaunchPieces> pieces = m_pieces;
    pieces->setMainWindowMaker(&ZProgramWiring::makeMainWindow);
    // Every main window's menu bar shows the application's submenus from its
    // first window on; their items come once the launch made the managers.
    m_appMenus = std::make_unique<ZAppMenus>(pieces->accountActions());
    ZMainMenu::setAppMenus(m_appMenus.get());
    QTimer::singleShot(0, m_context.get(), [menus = m_appMenus.get()] {
        ZProgramWiring::buildAppMenus(*menus);
        ZProgramWiring::installAddressPanels(*menus);
    });
    // Without a tray (offscreen, some desktops) there is nothing to show.
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        m_trayMenu = std::make_unique<QMenu>();
        const std::weak_ptr<ZProgramLaunchPieces> weak = pieces;
        m_trayIcon = ZProgramWiring::makeTrayIcon(*m_appMenus, m_trayMenu.get(), [weak] {
            if (const auto launch = weak.lock()) launch->reopen({});
        });
        m_trayIcon->show();
    }
    // A draft opened from a main window's list goes to the composer.
    ZMainWindowController::setDraftEditor(
        [weak = std::weak_ptr<ZProgramLaunchPieces>(pieces)](const std::shared_ptr<ZMessage> &message,
                                                             const std::shared_ptr<ZMailAccount> &account) {
            if (const auto launch = weak.lock()) launch->openInComposer(message, account);
        });
    // Recipients picked with no composer or main window in front open a
    // composer of the current mail account.
    ZAppController::setRecipientsHandler([weak = std::weak_ptr<ZProgramLaunchPieces>(pieces)](QObject *sender) {
        const auto launch = weak.lock();
        const auto account = launch ? launch->mainWindows().currentMailAccount() : nullptr;
        if (!account) return false;
        ZOEditorDocument *composer = ZODocumentController::sharedDocumentController()->newMessage(account);
        if (composer) composer->selectRecipients(sender);
        return composer != nullptr;
    });
    // Emptying a Trash first closes its rows in every folder tree.
    pieces->accountActions().setTrashCollapser(&ZFolderTreeController::collapseTrashesInAllTrees);
    // The main windows' account actions send, receive and synchronize
    // through the same account actions as the menus.
    ZMainWindowController::setAccountActions(&pieces->accountActions());
    // Return receipts from the preview pane go out through the send road.
    ZMessageViewerController::setMessageSender(
        [weak = std::weak_ptr<ZProgramLaunchPieces>(pieces)](const QList<std::shared_ptr<ZMessage>> &messages,
                                                             std::shared_ptr<ZMailAccount> account) {
            const auto launch = weak.lock();
            return launch && launch->accountActions().sendMessages(messages, std::move(account));
        });
    installViewerWindows();
    // Rules redirect mail through the same road.
    ZRuleActionPerformer::setMessageSender(
        [weak = std::weak_ptr<ZProgramLaunchPieces>(pieces)](const QList<std::shared_ptr<ZMessage>> &messages,
                                                             std::shared_ptr<ZMailAccount> account) {
            const auto launch = weak.lock();
            return launch && launch->accountActions().sendMessages(messages, std::move(account));
        });
    // Scripts reach the program on the session bus; a second start's mailto
    // URLs and mail check take the same way in.
    m_scripting = std::make_unique<ZScriptingFacade>(ZScriptingFacade::Pieces{
        &pieces->accountActions(),
        [pieces] { return pieces->mainWindows().currentMailAccount(); },
        [pieces](const std::shared_ptr<ZMessage> &message, const std::shared_ptr<ZMailAccount> &account) {
            pieces->openInComposer(message, account);
        },
        [] { return ZODocumentController::sharedDocumentController()->messageEditors(); },
        [] {
            // Front to back: the last set up first.
            QStringList names;
            for (ZOViewerDocument *viewer : ZOViewerDocument::viewers())
                names.prepend(viewer->displayName());
            return names;
        },
        [] {
            QList<ZScriptingSignature> signatures;
            for (const auto &signature : ZSignatureManager::sharedSignatureManager()->signatures())
                signatures << ZScriptingSignature{signature->identifier(), signature->name()};
            return signatures;
        },
        [] {
            static ZOEditorScripting composers;
            return &composers;
        }()});
    m_scriptingService = std::make_unique<ZScriptingService>(*m_scripting);
    // The signatures and the address history are read on the main thread
    // once the loop runs, and a file that could not be read is told once;
    // composing and sending go on either way.
    QTimer::singleShot(0, qApp, [] {
        QStringList problems;
        for (const QString &problem : {ZSignatureManager::sharedSignatureManager()->loadProblem(),
                                       ZAddressHistory::sharedAddressHistory()->loadProblem()})
            if (!problem.isNull()) problems << problem;
        if (!problems.isEmpty())
            ZSystemAlert::displayNotice(
                ZLocalizedString("MessageEditor", "Your signatures or previous recipients could not be read."),
                problems.join(QStringLiteral("\n\n")));
    });
}

ZProgramPieces::~ZProgramPieces()
{
    ZMainMenu::setAppMenus(nullptr);
    ZMainWindowController::setDraftEditor(nullptr);
    ZMainWindowController::setAccountActions(nullptr);
    ZMessageViewerController::setMessageSender(nullptr);
    removeViewerWindows();
    ZRuleActionPerformer::setMessageSender(nullptr);
}

std::shared_ptr<ZApplicationLaunchPieces> ZProgramPieces::launchPieces() const
{
    return m_pieces;
}

bool ZProgramPieces::offerScripting()
{
    return m_scriptingService->registerOn(QDBusConnection::sessionBus());
}

void ZProgramPieces::openMailTo(const QStringList &urls)
{
    for (const QString &url : urls)
        m_scripting->getURL(url, {}, [url](const ZScriptingError &error) {
            if (error)
                ZLog("%@: %@", url, error.text);
        });
}

void ZProgramPieces::checkMail()
{
    m_scripting->checkMail({}, false);
}
