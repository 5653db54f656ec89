/*
 * Runs a panel for choosing one folder, modally or as a sheet, around a folder tree of its own.
 * Both kinds of run start in prepareRun and finish in endRun. For a sheet, the panel's done
 * reports first to sheetWillEnd, where the delegate reads the choice, and then to sheetDidEnd,
 * which cleans up. Creating a folder posts a job, and when it ends the new row is selected if the
 * run is still going. The chooser holds references to itself while a sheet or a job is pending and
 * lets them go through releaseLater.
 */
#include "Ostrel/mainwindow/tree/ZFolderSelector.h"

#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/app/ZAppControllerAccess.h"
#include "Ostrel/commands/base/ZCommand.h"
#include "Ostrel/commands/folder/ZFolderManagementCommands.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mainwindow/tree/ZDefaultFolderTreeNode.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeJobObserver.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeModel.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeNode.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "Platform/core/ZLog.h"
#include "Platform/core/ZThread.h"
#include "ZAppKit/panels/ZSimpleInputPanel.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int panelWidth = 320;
constexpr int panelHeight = 400;

QString folderSelectorText(const char *text)
{
    return ZLocalizedString("FolderTree", text);
}

// The panel tells its chooser of an end while it is still up (a sheet's
// delegate reads the chosen folder then), and again once it is down.
class ZFolderSelectorPanel final : public QDialog {
public:
    std::function<void(int code)> willEnd;
    std::function<void(int code)> didEnd;

    // Escape and the window's close button arrive here through QDialog's reject, so the callbacks
    // cover those ends as well as the buttons.
    void done(int code) override
    {
        if (willEnd)
            willEnd(code);
        QDialog::done(code);
        if (didEnd)
            didEnd(code);
    }
};

} // namespace

std::shared_ptr<ZFolderSelector> ZFolderSelector::folderSelector()
{
    return std::make_shared<ZFolderSelector>();
}

ZFolderSelector::ZFolderSelector()
{
    zAssertMainThread("ZFolderSelector");
}

ZFolderSelector::~ZFolderSelector()
{
    // The job callbacks are cut before the things they use are torn down.
    if (m_jobObserver)
        m_jobObserver->detach();
    // Deleting the panel emits destroyed, which is connected to panelDidGo. Without the disconnect
    // that slot would run in a chooser that is already being destroyed.
    if (m_panel)
        disconnect(m_panel, nullptr, this, nullptr);
    // The tree goes before the panel. Its outline was laid out in the panel and has it as parent,
    // so the tree's destructor leaves the outline for the panel to delete.
    m_tree.reset();
    delete m_panel.data();
}

// Moves the reference into a queued call: the caller's field is empty at once, while the object
// lives until Qt has run and destroyed that call.
void ZFolderSelector::releaseLater(std::shared_ptr<ZFolderSelector> &hold)
{
    if (!hold)
        return;
    // Never inside one of the chooser's own calls: the reference goes once
    // the main loop has returned from them.
    if (QCoreApplication *application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [last = std::move(hold)] { (void)last; }, Qt::QueuedConnection);
    // Already empty if the call was posted. Without an application object there is no loop to wait
    // for, and the reference goes here.
    hold.reset();
}

// Builds the panel and its tree once and keeps both from run to run. They are built again only
// after panelDidGo has cleared them.
void ZFolderSelector::loadPanel()
{
    if (m_panel)
        return;
    auto *panel = new ZFolderSelectorPanel;
    panel->setObjectName(QStringLiteral("FolderSelector"));
    panel->setWindowTitle(folderSelectorText("Choose a Folder"));
    panel->setAccessibleName(folderSelectorText("Choose a Folder"));
    panel->setSizeGripEnabled(true);

    m_tree = std::make_unique<ZFolderTreeController>();
    // Opening a row in the chooser posts no subfolder update, and a rename of the selected folder,
    // or of one above it, leaves that folder selected.
    m_tree->setPostsSubfolderUpdates(false);
    m_tree->setKeepsSelectionThroughRenames(true);
    m_tree->model()->setShowsCounts(false);
    // The setting can be given before there is a tree, so the stored value is applied now.
    m_tree->model()->setShowsPathsForIMAP(m_showsPathsForIMAP);
    ZOutlineView *outline = m_tree->folderTree();
    outline->setSelectionMode(QAbstractItemView::SingleSelection);
    outline->setDragDropMode(QAbstractItemView::NoDragDrop);
    outline->setFrameShape(QFrame::StyledPanel);

    auto *label = new QLabel(folderSelectorText("&Folders:"), panel);
    label->setBuddy(outline);
    m_newButton = new QPushButton(folderSelectorText("&New Folder..."), panel);
    m_newButton->setObjectName(QStringLiteral("newFolder"));
    m_newButton->setAccessibleName(folderSelectorText("New Folder"));
    m_cancelButton = new QPushButton(ZLocalizedString("Common", "Cancel"), panel);
    m_cancelButton->setObjectName(QStringLiteral("cancel"));
    m_okButton = new QPushButton(ZLocalizedString("Common", "OK"), panel);
    m_okButton->setObjectName(QStringLiteral("ok"));
    m_okButton->setDefault(true);

    auto *layout = new QVBoxLayout(panel);
    layout->addWidget(label);
    layout->addWidget(outline, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(m_newButton);
    buttons->addStretch();
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_okButton);
    layout->addLayout(buttons);
    // The reading order of the panel: the folders, then the buttons.
    QWidget::setTabOrder(outline, m_newButton);
    QWidget::setTabOrder(m_newButton, m_cancelButton);
    QWidget::setTabOrder(m_cancelButton, m_okButton);
    panel->resize(panelWidth, panelHeight);
    m_defaultMinSize = panel->minimumSizeHint();

    connect(m_okButton, &QPushButton::clicked, this, &ZFolderSelector::okButtonClicked);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZFolderSelector::cancelButtonClicked);
    connect(m_newButton, &QPushButton::clicked, this, &ZFolderSelector::newButtonClicked);
    connect(outline, &QAbstractItemView::doubleClicked, this, &ZFolderSelector::didDoubleClick);
    // Bound to the selection model the outline has at this moment. Giving the outline another
    // model would replace it and leave the buttons without updates.
    connect(outline->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ZFolderSelector::updateButtons);
    panel->willEnd = [this](int code) { sheetWillEnd(code); };
    panel->didEnd = [this](int) { sheetDidEnd(); };
    connect(panel, &QObject::destroyed, this, &ZFolderSelector::panelDidGo);
    m_panel = panel;
}

void ZFolderSelector::panelDidGo()
{
    // The destroyed signal comes from QObject's destructor, when the dialog part is already gone,
    // so nothing below may touch the panel. Clearing the pointer makes endRun skip the hiding.
    m_panel = nullptr;
    // Only a sheet's window takes the panel with it: the sheet ends as if
    // cancelled, and the next run makes a new panel.
    if (m_tree)
        m_tree->windowWillClose();
    // Both halves must run, in this order: the first marks the sheet as ending, and the second
    // does nothing without that mark.
    if (m_isSheet) {
        sheetWillEnd(Cancel);
        sheetDidEnd();
    }
    // Moved out first, so m_tree is already null for whatever the tree's destruction sets off.
    std::unique_ptr<ZFolderTreeController> tree = std::move(m_tree);
    tree.reset();
}

void ZFolderSelector::setShowsPathsForIMAP(bool shows)
{
    m_showsPathsForIMAP = shows;
    if (m_tree)
        m_tree->model()->setShowsPathsForIMAP(shows);
}

// Offers the accounts that have a local store, in the manager's order. An empty m_accounts lets
// all of those through, and a requested account that the manager does not list gets no row.
void ZFolderSelector::initFolderView()
{
    loadPanel();
    QList<std::shared_ptr<ZAccount>> offered;
    if (const std::shared_ptr<ZAccountManager> manager = ZAccountManager::sharedAccountManager())
        for (const std::shared_ptr<ZAccount> &account : manager->accounts())
            if (account && account->localStore() && (m_accounts.isEmpty() || m_accounts.contains(account)))
                offered.append(account);
    m_tree->setAccounts(offered);
    updateButtons();
}

void ZFolderSelector::clearFolderView()
{
    if (m_tree)
        m_tree->setAccounts({});
}

void ZFolderSelector::prepareRun(const QList<std::shared_ptr<ZAccount>> &accounts)
{
    m_folder.reset();
    m_accounts = accounts;
    loadPanel();
    m_panel->setMinimumSize(m_defaultMinSize);
    clearFolderView();
    initFolderView();
    m_tree->folderTree()->setFocus();
    m_running = true;
}

// Taking the accounts out also makes the hidden tree stop watching their stores. m_folder is left
// alone, because the caller reads it after the run.
void ZFolderSelector::endRun()
{
    m_running = false;
    if (m_panel)
        m_panel->hide();
    clearFolderView();
    m_accounts.clear();
}

int ZFolderSelector::runModalForFolder(const std::shared_ptr<ZFolder> &folder,
                                       const QList<std::shared_ptr<ZAccount>> &accounts)
{
    if (m_running)
        return Cancel; // one run at a time
    prepareRun(accounts);
    m_isSheet = false;
    m_panel->setWindowModality(Qt::ApplicationModal);
    // Up first: the outline lays out the rows it opens for the folder.
    m_panel->show();
    selectFolder(folder);
    // Returns the code given to done. Closing the panel yields QDialog's Rejected, which is 0 like
    // Cancel, and whatever is not OK is answered as Cancel.
    const int code = m_panel->exec();
    endRun();
    return code == OK ? OK : Cancel;
}

void ZFolderSelector::beginSheetForFolder(const std::shared_ptr<ZFolder> &folder,
                                          const QList<std::shared_ptr<ZAccount>> &accounts, QWidget *window,
                                          QObject *delegate, DidEnd didEnd, const QVariant &contextInfo)
{
    // A refused sheet does not call didEnd.
    if (m_running)
        return;
    prepareRun(accounts);
    m_isSheet = true;
    // The flag is needed because the guarded pointer alone reads null both when no delegate was
    // given and when one has been destroyed since.
    m_sheet = {delegate, delegate != nullptr, std::move(didEnd), contextInfo};
    // Keeps the chooser alive without the caller until sheetDidEnd. It requires that a shared_ptr
    // already owns the chooser, which folderSelector sees to.
    m_sheetHold = shared_from_this();
    // The flags are passed along because setParent without them would turn the panel into a plain
    // child widget inside the window. setParent also hides the panel, so it has to come before
    // open.
    if (window && m_panel->parentWidget() != window->window())
        m_panel->setParent(window->window(), m_panel->windowFlags() | Qt::Dialog);
    m_panel->setWindowModality(Qt::WindowModal);
    m_panel->open();
    selectFolder(folder);
}

void ZFolderSelector::sheetWillEnd(int code)
{
    if (!m_isSheet)
        return; // the modal run reads the code from exec
    m_isSheet = false;
    // m_running stays set until sheetDidEnd, so a delegate that asks for another run from its end
    // call is turned away.
    m_sheetEnding = true;
    // Moved out before the call, so the callback and its context are released afterwards and
    // cannot be used a second time.
    Sheet sheet = std::move(m_sheet);
    m_sheet = Sheet();
    // The delegate reads the folder while the panel is still up.
    if (sheet.didEnd && (!sheet.hasDelegate || sheet.delegate))
        sheet.didEnd(this, code == OK ? OK : Cancel, sheet.contextInfo);
}

void ZFolderSelector::sheetDidEnd()
{
    // A modal run comes through here too when its panel closes. It has no mark set and calls
    // endRun itself after exec.
    if (!m_sheetEnding)
        return;
    m_sheetEnding = false;
    endRun();
    // Taken off the window, so that closing the window later does not destroy the idle panel.
    if (m_panel && m_panel->parentWidget())
        m_panel->setParent(nullptr, m_panel->windowFlags());
    releaseLater(m_sheetHold);
}

void ZFolderSelector::endWithCode(int code)
{
    // The button slots are public, so a call outside a run has to do nothing.
    if (!m_panel || !m_running)
        return;
    m_panel->done(code);
}

std::shared_ptr<ZFolderTreeNode> ZFolderSelector::selectedNode() const
{
    return m_tree ? m_tree->selectedItem() : nullptr;
}

void ZFolderSelector::selectFolder(const std::shared_ptr<ZFolder> &folder)
{
    if (!folder || !m_tree)
        return;
    // When the lookup throws, the panel stays up with no folder selected by this call.
    try {
        m_tree->selectItemByForce(m_tree->nodeForFolder(*folder));
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("ZFolderSelector"), e.reason());
    }
}

// Both buttons start disabled and follow what the selected row answers. A row that holds messages
// and folders in an offline IMAP account ends with OK enabled and New Folder disabled. An
// exception keeps the values reached so far.
void ZFolderSelector::updateButtons()
{
    if (!m_okButton || !m_newButton)
        return;
    const std::shared_ptr<ZFolderTreeNode> node = selectedNode();
    bool ok = false;
    bool create = false;
    try {
        if (node && !node->isRemote()) {
            ok = node->holdsMessages();
            create = node->holdsFolders();
            const auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(node->account());
            if (imap && !imap->isOnline())
                create = false;
        }
    } catch (const ZException &e) {
        ZLog("%@: %@", QStringLiteral("ZFolderSelector"), e.reason());
    }
    m_okButton->setEnabled(ok);
    m_newButton->setEnabled(create);
}

void ZFolderSelector::okButtonClicked()
{
    const std::shared_ptr<ZFolderTreeNode> node = selectedNode();
    const std::shared_ptr<ZFolder> chosen = node && !node->isRemote() && node->holdsMessages() ? node->folder() : nullptr;
    // Set before endWithCode, since a sheet's delegate reads the folder from inside that call.
    m_folder = chosen ? ZFolder::folderWithFolder(*chosen) : nullptr;
    endWithCode(OK);
}

void ZFolderSelector::cancelButtonClicked()
{
    m_folder.reset();
    endWithCode(Cancel);
}

// A double click counts as OK only on the selected row and only where OK would be enabled. An
// account's own row is left out, even if it could hold messages.
void ZFolderSelector::didDoubleClick(const QModelIndex &index)
{
    const std::shared_ptr<ZFolderTreeNode> node = selectedNode();
    if (!node || !m_tree || node->isDefaultFolderTreeNode())
        return;
    if (m_tree->model()->nodeForIndex(index) != node || node->isRemote() || !node->holdsMessages())
        return;
    okButtonClicked();
}

void ZFolderSelector::newButtonClicked()
{
    if (!m_newButton || !m_newButton->isEnabled())
        return;
    // For a sheet, doNewButtonClicked runs a modal prompt, so it starts from the main loop once
    // the click has been handled. With the chooser as context, the timer does not fire after the
    // chooser is gone.
    if (m_isSheet)
        QTimer::singleShot(0, this, &ZFolderSelector::doNewButtonClicked);
    else
        doNewButtonClicked();
}

void ZFolderSelector::doNewButtonClicked()
{
    const std::shared_ptr<ZFolderTreeNode> node = selectedNode();
    if (!node || !m_panel)
        return;
    const std::shared_ptr<ZAccount> account = node->account();
    const QString accountName = account ? account->name() : QStringLiteral("");
    const QString fullDisplayName = node->fullDisplayName();
    const QString information =
        fullDisplayName.isEmpty()
            ? zFormat(folderSelectorText("The new folder will be created in account \"%@\"."), accountName)
            : zFormat(folderSelectorText("The new folder will be created as a child of \"%@\" in account \"%@\"."),
                      fullDisplayName, accountName);
    const QString prompt = folderSelectorText("Please enter the new folder name.");
    if (m_isSheet) {
        // A sheet cannot carry a sheet of its own: the prompt is modal.
        ZSimpleInputPanel input;
        if (input.runModalForMessage(prompt, information, QString()) == ZSimpleInputPanel::OK)
            createFolder(input.inputText());
        return;
    }
    // On the heap, because the call returns while the prompt is still up; simpleInputPanelDidEnd
    // arranges its deletion.
    auto *input = ZSimpleInputPanel::simpleInputPanel(m_panel);
    input->beginSheetForMessage(prompt, information, QString(), m_panel, this,
                                [this](ZSimpleInputPanel *panel, int code) { simpleInputPanelDidEnd(panel, code); });
}

void ZFolderSelector::simpleInputPanelDidEnd(ZSimpleInputPanel *panel, int returnCode)
{
    const QString name = panel->inputText();
    // Deferred, since this call is made on behalf of the prompt itself.
    panel->deleteLater();
    if (returnCode == ZSimpleInputPanel::OK)
        createFolder(name);
}

// Posts the creation and returns without waiting; the outcome arrives in jobDidEnd or
// jobExceptionDidOccur. The parent is the row selected now, since store events can change the rows
// while the prompt is up.
void ZFolderSelector::createFolder(const QString &name)
{
    const std::shared_ptr<ZFolderTreeNode> node = selectedNode();
    const std::shared_ptr<ZFolder> parent = node ? node->folder() : nullptr;
    if (!parent)
        return;
    if (const QString problem = ZFolderTreeController::folderNameProblem(*node, name); !problem.isNull()) {
        ZSystemAlert::displayNotice(folderSelectorText("The folder could not be created."), problem);
        return;
    }
    const std::shared_ptr<ZCommand> command = std::make_shared<ZFolderCreateCommand>(ZFolder::folderWithFolder(*parent), name);
    const std::shared_ptr<ZJob> job = ZCommand::jobWithCommand(command);
    // The callbacks hold the chooser weakly. The strong reference is m_jobHold, which can be
    // released by hand when the job is not taken.
    std::weak_ptr<ZFolderSelector> weak = weak_from_this();
    // Only the latest creation is followed: the earlier observer is cut off, and the pending
    // parent and name are overwritten below.
    if (m_jobObserver)
        m_jobObserver->detach();
    m_jobObserver = std::make_shared<ZFolderTreeJobObserver>(
        m_tree->events(),
        [weak](const std::shared_ptr<ZJob> &ended) {
            if (const auto self = weak.lock())
                self->jobDidEnd(ended);
        },
        [weak](const std::shared_ptr<ZJob> &failed, const ZException &exception) {
            if (const auto self = weak.lock())
                self->jobExceptionDidOccur(failed, exception);
        });
    job->setSender(m_jobObserver);
    // Set before posting, so they are in place however soon the job ends.
    m_pendingParent = parent;
    m_pendingName = name;
    m_jobHold = shared_from_this();
    const std::shared_ptr<ZAccount> account = node->account();
    const QString title = zFormat("[%@] %@", account ? account->name() : QStringLiteral(""),
                                  ZLocalizedString("Command", "Creating a new folder..."));
    bool posted = false;
    if (ZAppController *application = ostrel::appController())
        posted = application->postJob(job, title);
    else
        posted = ZJobCenter::defaultCenter()->postJobIfAbsent(job);
    // A job that was not taken will not report an end, so the self-reference is given back here.
    // Otherwise it would keep the chooser alive for good.
    if (!posted) {
        job->setSender(nullptr);
        releaseLater(m_jobHold);
    }
}

void ZFolderSelector::jobDidEnd(const std::shared_ptr<ZJob> &job)
{
    if (job)
        job->setSender(nullptr);
    // Taken out whether or not the panel is still up, so a finished creation leaves nothing behind
    // for the next one.
    const std::shared_ptr<ZFolder> parent = std::exchange(m_pendingParent, nullptr);
    const QString name = std::exchange(m_pendingName, QString());
    if (parent && m_tree && m_running && m_panel && m_panel->isVisible()) {
        try {
            // For the parent "Work" and the name "Bills" the lookup asks for "Work/Bills". A
            // parent with an empty full name gives just "Bills", without a leading slash.
            const QString parentName = parent->fullName();
            const std::shared_ptr<ZFolder> made =
                parent->store()->folderForName(parentName.isEmpty() ? name : parentName + u'/' + name);
            // The tree may not have heard of the folder yet: its node is
            // found or made now, the later event then finds it there.
            if (made && made->exists())
                m_tree->selectItemByForce(m_tree->findOrCreateNodeForFolder(made));
        } catch (const ZException &e) {
            ZLog("%@: %@", QStringLiteral("ZFolderSelector"), e.reason());
        }
    }
    releaseLater(m_jobHold);
}

// Only reports the failure; the pending state and the self-reference are left to jobDidEnd. An
// abort by the user shows no alert.
void ZFolderSelector::jobExceptionDidOccur(const std::shared_ptr<ZJob> &job, const ZException &exception)
{
    if (exception.name() == ZUserAbortException)
        return;
    const auto command = job ? std::dynamic_pointer_cast<ZCommand>(job->target()) : nullptr;
    ZSystemAlert::displayNotice(command ? command->errorTitle() : folderSelectorText("The folder could not be created."),
                                exception.reason());
}
