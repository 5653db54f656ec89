#pragma once
// ZProgramWiring: the one place where the program's services, makers and
// process-wide hooks are installed, on the top floor, so that the floors
// below only ever ask through their seams. main calls wire() first thing;
// every piece it installs is the real one. Tests install their fakes through the same
// setters, and call the groups below to get the program's own pieces.
//
// Installed, in this order (a seam marked * is checked at start-up):
// - settings: the persistent ZUserDefaults of the bundle identifier, with
//   the address book's contacts folder in the data folder as its default; the
//   main-thread job center, before anything hops to the main thread;
// - shared managers that job threads could otherwise make first, made here
//   on the main thread: ZNotificationManager and ZJunkSortManager;
// - message content: the viewer's HTML representation and HTML import
//   (ZContentRep, ZTextHTMLRep), enriched text saved as HTML, the template
//   codes of the settings (* ZTemplateCodes: ZTemplateManager), the accounts
//   of saved message files (* ZMessageFileAccounts);
// - stores: * the local store of IMAP accounts (ZIMAPAccount's local store
//   maker: the offline mirror, ZOLocalStore);
// - job admission: * the command families' rules (ZAppController's
//   admission rules: ZCommandAdmissionRules);
// - windows: * the job windows (ZAppController's: ZJobPanels, the progress
//   panel and the accounts' non-modal alerts), * the notices and questions
//   of every floor (ZSystemAlert's responder: ZSystemAlertBox);
// - account commands: * the notices of IMAP servers' alerts
//   (ZIMAPAccountCommand's alert notices: ZIMAPAlertNotices over the shared
//   notification manager), * the online-status command maker
//   (ZIMAPChangeOnlineStatusCommand), * the IMAP road's services
//   (ZIMAPCommandServices, whose offline caches ZIMAPCommandCache makes),
//   * the message loader (ZOMessageLoader), * the account command factory
//   (ZOAccountCommandFactory, the sends' deliveries heard by the address
//   history);
// - rules: * what rule actions do (ZActionPerformer: ZRuleActionPerformer,
//   redirecting through the account actions' send once ZProgramPieces is
//   made) and the follower of renamed and deleted target folders;
// - * the actions menus, toolbars and key-binding files may name (the
//   allow-list of ZActionRegistry: ostrel::programActionNames), and the
//   keys bound to them (the user's "CustomKeyBinding.plist", else the
//   program's "DefaultKeyBinding.plist");
// ZProgramPieces makes the launch pieces (ZProgramLaunchPieces: the real
// account and rule managers, the main window (ZMainWindowController, made
// by makeMainWindow), the document controller and its composers), the application's menus (ZAppMenus,
// shown in every main window's menu bar through ZMainMenu and built once
// the launch made the managers, the apply-rule submenu fed the rule
// manager's manual-rule items), the tray icon where the desktop has a tray
// (its menu the dock menu, a click reopening the main window; nothing
// without a tray),
// the viewer windows (ZOViewerDocument: the opener of the lists and of
// ZMessageOpening, the menu bar of their windows, and the composer and
// redirect panel they ask: ZODocumentController, which also tells the send
// command which queued messages are open in a composer, and ZRedirectSheet),
// offers the scripting service over them on the session bus (its
// "signatures" from ZSignatureManager, its "messageViewers" the viewer
// windows' names), and once the loop runs reads the
// signatures and the address history, telling the user once when a file of
// theirs could not be read.
//
// Not installed here, on purpose:
// - the password question and the certificate-trust prompt, which the
//   launch's second step installs (ZAppController), and the user-flag tables
//   its first step reads from the settings;
// - seams whose default is the program's own implementation, made where
//   they are read, which only tests replace: ZSoundPlayer,
//   ZAttentionRequester, ZNetworkProbe, ZJunkJudging, ZServiceProperty's
//   keychain, ZOTextView's desktop (opener, question, save panel, alert),
//   ZHostLookup's resolver, ZFile's handler and the clocks of tests.
//
// Main thread only, once the ZApplication exists.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class QMenu;
class QObject;
class QSystemTrayIcon;
class ZAppMenus;
class ZApplicationLaunchPieces;
class ZMainWindowHandle;
class ZScriptingFacade;
class ZScriptingService;
class ZProgramLaunchPieces;

// One seam of the wiring: its name as the start-up log gives it, how the
// program installs it, and how to tell it is there (null: nothing to
// check, a default serves).
struct ZWiringSeam {
    QString name;
    std::function<void()> install;
    std::function<bool()> isInstalled;
};

class ZProgramWiring {
public:
    // The program's seams, in the order they are installed.
    static QList<ZWiringSeam> programSeams();
    // Installs the seams in order, then checks every one. False, with the
    // line "Ostrel cannot start: nothing is installed as <name>." logged for
    // each seam missing, when any is: the program then ends at once instead
    // of calling into nothing later.
    static bool wire(const QList<ZWiringSeam> &seams = programSeams());

    // The seams one by one, as wire() installs them; tests call them for the
    // program's own pieces.
    static void installSettings();
    static void makeSharedManagers();
    static void installMessageContent();
    static void installLocalStoreMaker();
    static void installJobAdmission();
    static void installJobWindows();
    static void installAlertResponder();
    static void installIMAPAlertNotices();
    static void installRoadServices();
    static void installMessageLoader();
    static void installRuleActionPerformer();
    static void installAccountCommandFactory();
    static void installOnlineStatusCommandMaker();
    static void installProgramActions();

    // One main window of the program, not shown.
    static ZMainWindowHandle *makeMainWindow();
    // Builds the application's menus and feeds their apply-rule submenu the
    // shared rule manager's manual-rule items, again whenever its rules
    // change (for as long as the menus live). Main thread, as the rules are
    // written.
    static void buildAppMenus(ZAppMenus &menus);
    // Gives the menus the address picker (the address-book plug-in's, by
    // class name) and the address-history panel to show, hide and report
    // on; the picker opens now when "ShowAddressPicker" says so. Main thread.
    static void installAddressPanels(ZAppMenus &menus);
    // The tray's icon, not shown: its menu (not owned) mirrors the menus'
    // dock menu, brought up to date each time it opens, its items carried
    // out by the menus; a click or double click calls reopen.
    static std::unique_ptr<QSystemTrayIcon> makeTrayIcon(ZAppMenus &menus, QMenu *menu,
                                                         std::function<void()> reopen);
};

// The objects of the program that live as long as main runs: the launch
// pieces and the scripting service over them. Main thread only.
class ZProgramPieces {
public:
    ZProgramPieces();
    ~ZProgramPieces();
    ZProgramPieces(const ZProgramPieces &) = delete;
    ZProgramPieces &operator=(const ZProgramPieces &) = delete;

    std::shared_ptr<ZApplicationLaunchPieces> launchPieces() const;

    // Registers the scripting service on the session bus; false when the bus
    // refused it (the program goes on without it).
    bool offerScripting();
    // Each mailto URL to a new message of its own; a URL that fails is
    // logged.
    void openMailTo(const QStringList &urls);
    // Checks the mail accounts of send and receive all.
    void checkMail();

private:
    std::shared_ptr<ZProgramLaunchPieces> m_pieces;
    std::unique_ptr<ZAppMenus> m_appMenus;
    std::unique_ptr<QMenu> m_trayMenu;
    std::unique_ptr<QSystemTrayIcon> m_trayIcon;
    std::unique_ptr<QObject> m_context; // ends the work queued for later
    std::unique_ptr<ZScriptingFacade> m_scripting;
    std::unique_ptr<ZScriptingService> m_scriptingService;
};
