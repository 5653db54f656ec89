/*
 * Shows an IMAP account's folders with check boxes and sends the changed subscriptions to the
 * server. The panel starts a work object as a job; the work invokes commands and queues its
 * reports to the main thread, where the panel's did... methods move it to its next state. A
 * generation number ties a report to the job that is still wanted, and a mutex in the work guards
 * what run and abort share. The model reads the panel's running state to decide whether boxes can
 * be edited, so the two must stay in step.
 */
#include "Ostrel/mainwindow/panels/ZIMAPSubscribePanel.h"

#include "Ostrel/accountcommands/imap/ZIMAPFolderCommands.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/mainwindow/panels/ZIMAPSubscriptionTree.h"
#include "Ostrel/mainwindow/tree/ZFolderIcons.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZLog.h"
#include "Platform/runtime/ZClass.h"
#include "ZAppKit/controls/ZAKProgressIndicator.h"
#include "ZAppKit/views/ZImageAndTextCell.h"
#include "ZAppKit/views/ZOutlineView.h"
#include "ZAppKit/views/ZTreeNodeModel.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZExceptionExtensions.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QPushButton>
#include <QVBoxLayout>
#include <mutex>
#include <optional>

using ZIMAPSubscriptionTree::Node;

// --- The tree as the outline's model

class ZIMAPSubscriptionModel : public ZTreeNodeModel {
public:
    ZIMAPSubscriptionModel(ZIMAPSubscribePanel *panel) : ZTreeNodeModel(nullptr, panel), m_panel(panel)
    {
        setColumnCount(2);
    }
    void setAccount(const std::shared_ptr<ZIMAPAccount> &account) { m_account = account; }

    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
            return {};
        // Any column other than folderColumn gets the "Subscribe" title; the model has two.
        return section == ZIMAPSubscribePanel::folderColumn ? ZLocalizedString("IMAPSubscribePanel", "Folder")
                                                            : ZLocalizedString("IMAPSubscribePanel", "Subscribe");
    }

    Qt::ItemFlags flags(const QModelIndex &index) const override
    {
        const auto node = subscriptionNode(index);
        if (!node)
            return Qt::NoItemFlags;
        if (index.column() != ZIMAPSubscribePanel::subscribeColumn)
            return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
        // The root row stands for the account and has no check box, so this cell is left without
        // the enabled flag.
        if (isRoot(*node))
            return Qt::ItemIsSelectable;
        Qt::ItemFlags flags = Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
        // The box stays checkable while a job runs but is disabled, so its state remains visible.
        if (!m_panel->isRunning() && node->isSubscriptionEditable())
            flags |= Qt::ItemIsEnabled;
        return flags;
    }

    bool setData(const QModelIndex &index, const QVariant &value, int role) override
    {
        const auto node = subscriptionNode(index);
        // Repeats the conditions of flags, because setData can be called directly without the view
        // having asked for them. Changing a box during an update would otherwise alter the tree
        // after its changes were collected.
        if (role != Qt::CheckStateRole || index.column() != ZIMAPSubscribePanel::subscribeColumn || !node
            || isRoot(*node) || m_panel->isRunning() || !node->isSubscriptionEditable())
            return false;
        // This changes the node alone; the server hears of it on OK. A partially checked value
        // counts as unchecked, since it differs from Qt::Checked.
        node->setSubscribed(value.toInt() == Qt::Checked);
        Q_EMIT dataChanged(index, index, {Qt::CheckStateRole});
        return true;
    }

    bool hasChildren(const QModelIndex &parent) const override
    {
        const auto node = subscriptionNode(parent);
        if (!node)
            return ZTreeNodeModel::hasChildren(parent);
        // The mask keeps the two low type bits: type 2 answers true even for a folder with nothing
        // below it, while 0, 1 and 3 are left to the base class. The root answers true in any
        // case.
        return isRoot(*node) || (node->folderType() & (1 | 2)) == 2 || ZTreeNodeModel::hasChildren(parent);
    }

protected:
    QVariant nodeData(const ZTreeNode &tree, int column, int role) const override
    {
        const auto &node = static_cast<const ZIMAPSubscriptionNode &>(tree);
        if (column == ZIMAPSubscribePanel::subscribeColumn) {
            // The root falls through to an empty value here, so the view draws no box for it.
            if (role == Qt::CheckStateRole && !isRoot(node))
                return node.isSubscribed() ? Qt::Checked : Qt::Unchecked;
            if (role == Qt::AccessibleTextRole && !isRoot(node))
                return zFormat(ZLocalizedString("IMAPSubscribePanel", "Subscribe to \"%@\""), shownName(node));
            return {};
        }
        switch (role) {
        case Qt::DisplayRole:
            return shownName(node);
        case Qt::DecorationRole:
            if (isRoot(node))
                return ZFolderIcons::named(QStringLiteral("SmallAccount"));
            // The same test as in hasChildren: a folder with just bit 2 of the two set gets no
            // icon.
            if ((node.folderType() & (1 | 2)) == 2)
                return {};
            return ZFolderIcons::icon(m_account && node.path() == m_account->trashFolderName() ? ZFolderIcons::Trash
                                                                                                : ZFolderIcons::Folder);
        case Qt::ForegroundRole:
            // A subscribed folder the server does not list.
            if (!isRoot(node) && node.folderType() == 0)
                return QApplication::palette().brush(QPalette::Disabled, QPalette::Text);
            return {};
        default:
            return {};
        }
    }
    bool mayHaveChildren(const ZTreeNode &) const override { return false; }

private:
    std::shared_ptr<ZIMAPSubscriptionNode> subscriptionNode(const QModelIndex &index) const
    {
        // The dynamic cast gives null for a node of another class, such as the plain ZTreeNode
        // that serves as the invisible top. Callers must check for null.
        return std::dynamic_pointer_cast<ZIMAPSubscriptionNode>(nodeForIndex(index));
    }
    bool isRoot(const ZIMAPSubscriptionNode &node) const
    {
        // The model's root node is the invisible top, so the row shown as root is its first child.
        // It is matched by pointer, not by path, because build can put a folder with the root's
        // own path below it. A missing or empty child list answers false.
        const auto shown = rootNode();
        return shown && !shown->children().value_or(QList<ZTreeNode::Ptr>()).isEmpty()
               && shown->childAtIndex(0).get() == &node;
    }
    QString shownName(const ZIMAPSubscriptionNode &node) const
    {
        if (!m_account)
            return node.path();
        return isRoot(node) ? m_account->name() : m_account->displayNameForFolderNamed(node.path());
    }

    ZIMAPSubscribePanel *m_panel;
    std::shared_ptr<ZIMAPAccount> m_account;
};

// --- The work of one job

class ZIMAPSubscriptionWork : public ZObject {
    Z_OBJECT(ZIMAPSubscriptionWork)
public:
    ZIMAPSubscriptionWork(ZIMAPSubscribePanel *panel, quint64 generation, std::shared_ptr<ZIMAPAccount> account,
                          std::optional<QList<ZIMAPSubscriptionTree::Change>> changes)
        : m_panel(panel), m_generation(generation), m_account(std::move(account)), m_changes(std::move(changes))
    {
    }

    // The job's selector: lists (no changes given) or updates.
    void run()
    {
        // A missing list means load and an empty one means update. Pressing OK with nothing
        // changed therefore sends no command and goes straight to didFinishUpdating, which closes
        // the panel.
        if (m_changes)
            update();
        else
            load();
    }
    // The job's abort selector; any thread.
    void abort()
    {
        std::shared_ptr<ZCommand> command;
        {
            std::lock_guard lock(m_mutex);
            // The flag stays set for the life of the work, so an abort that arrives before run, or
            // between two commands, still stops the next command.
            m_aborted = true;
            command = m_command;
        }
        // The command is aborted from a local copy after the lock is released; the shared pointer
        // keeps it alive even if runCommand resets m_command meanwhile.
        if (command)
            command->abort();
    }

private:
    void load()
    {
        const auto command = std::make_shared<ZIMAPGetSubscriptionsCommand>(m_account);
        if (!runCommand(command, true))
            return;
        Node root;
        try {
            root = ZIMAPSubscriptionTree::build(command->defaultFolder(), command->folders(),
                                                command->subscribedFolders(), m_account);
        } catch (const ZException &e) {
            // The listing itself succeeded, but a failure to build the tree is reported under the
            // same command's title and, with true for whileLoading, closes the panel as well.
            report([title = command->errorTitle(), reason = e.reason()](ZIMAPSubscribePanel &panel) {
                panel.didFail(title, reason, true);
            });
            return;
        }
        // The panel's tree has an invisible top whose one row is the root.
        auto top = std::make_shared<ZTreeNode>();
        top->addChild(root);
        report([top](ZIMAPSubscribePanel &panel) { panel.didLoad(top); });
    }

    void update()
    {
        // Changes go out one at a time, and the first failure ends the loop. With three changes of
        // which the second fails, the first has been reported through didUpdate and the third is
        // not sent.
        for (const auto &change : *m_changes) {
            const auto command = std::make_shared<ZIMAPSubscribeCommand>(m_account, change.path, change.subscribed);
            if (!runCommand(command, false))
                return;
            report([node = change.node, subscribed = change.subscribed](ZIMAPSubscribePanel &panel) {
                panel.didUpdate(node, subscribed);
            });
        }
        report([](ZIMAPSubscribePanel &panel) { panel.didFinishUpdating(); });
    }

    // False when it failed or was aborted, which is reported.
    bool runCommand(const std::shared_ptr<ZCommand> &command, bool whileLoading)
    {
        command->setPostsStatusChangedNotifications(false);
        // Makes an abort come out of invoke as ZUserAbortException, which the handler below tells
        // apart from a real failure.
        command->setRaisesUserAbortException(true);
        bool aborted = false;
        {
            // Storing the command and reading the flag under one lock closes the gap with abort:
            // either abort finds the command here, or this thread sees the flag and aborts the
            // command itself before invoking it.
            std::lock_guard lock(m_mutex);
            m_command = command;
            aborted = m_aborted;
        }
        if (aborted)
            command->abort();
        bool succeeded = false;
        try {
            command->invoke();
            succeeded = true;
        } catch (const ZException &e) {
            if (zb::isName(e, ZUserAbortException))
                report([](ZIMAPSubscribePanel &panel) { panel.didAbort(); });
            else
                report([title = command->errorTitle(), reason = e.reason(), whileLoading](ZIMAPSubscribePanel &panel) {
                    panel.didFail(title, reason, whileLoading);
                });
        }
        // Clears the command under the lock, so an abort that comes later does not reach one that
        // has ended.
        std::lock_guard lock(m_mutex);
        m_command.reset();
        return succeeded;
    }

    template <typename Report> void report(Report what)
    {
        // Runs on qApp's thread through a queued call, so the panel's members are read and changed
        // there and not on the job's thread. The report captures its values by copy, since the
        // work may have moved on or be gone when it runs.
        QMetaObject::invokeMethod(
            qApp,
            [panel = m_panel, generation = m_generation, what = std::move(what)] {
                // If a load started with generation 1 and Cancel raised the number to 2, a report
                // still in the queue carries 1 and is dropped.
                if (panel && panel->m_generation == generation)
                    what(*panel);
            },
            Qt::QueuedConnection);
    }

    const QPointer<ZIMAPSubscribePanel> m_panel;
    const quint64 m_generation;
    const std::shared_ptr<ZIMAPAccount> m_account;
    const std::optional<QList<ZIMAPSubscriptionTree::Change>> m_changes;
    std::mutex m_mutex;
    std::shared_ptr<ZCommand> m_command; // guarded by m_mutex
    bool m_aborted = false;              // guarded by m_mutex
};

Z_DEFINE_CLASS(ZIMAPSubscriptionWork, ZObject, 0)
{
    // startJob selects these methods by name through ZSelector, so the strings here and there must
    // match.
    cls.addMethod("run", &ZIMAPSubscriptionWork::run);
    cls.addMethod("abort", &ZIMAPSubscriptionWork::abort);
}

// --- The panel

ZIMAPSubscribePanel::ZIMAPSubscribePanel(QWidget *parent) : QDialog(parent)
{
    setWindowTitle(ZLocalizedString("IMAPSubscribePanel", "Subscriptions"));
    setWindowModality(Qt::ApplicationModal);

    m_status = new QLabel(this);
    m_status->setTextFormat(Qt::PlainText);
    m_progress = new ZAKProgressIndicator(this);
    m_progress->setDisplayedWhenStopped(false);
    m_progress->setMaximumWidth(32);
    auto *status = new QHBoxLayout;
    status->addWidget(m_status, 1);
    status->addWidget(m_progress);

    m_model = new ZIMAPSubscriptionModel(this);
    m_outline = new ZOutlineView(this);
    m_outline->setModel(m_model);
    m_outline->setItemDelegateForColumn(folderColumn, new ZImageAndTextCell(m_outline));
    m_outline->setUsesAlternatingRowBackgroundColors(true);
    m_outline->setAccessibleName(ZLocalizedString("IMAPSubscribePanel", "Server folders"));
    m_outline->header()->setStretchLastSection(false);
    m_outline->header()->setSectionResizeMode(folderColumn, QHeaderView::Stretch);
    m_outline->header()->setSectionResizeMode(subscribeColumn, QHeaderView::ResizeToContents);

    m_cancelButton = new QPushButton(ZLocalizedString("Common", "Cancel"), this);
    m_OKButton = new QPushButton(ZLocalizedString("Common", "OK"), this);
    m_OKButton->setDefault(true);
    // Stays disabled until showChooseStatus, that is, until a tree has been loaded.
    m_OKButton->setEnabled(false);
    connect(m_cancelButton, &QPushButton::clicked, this, &ZIMAPSubscribePanel::cancelButtonClicked);
    connect(m_OKButton, &QPushButton::clicked, this, &ZIMAPSubscribePanel::OKButtonClicked);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_cancelButton);
    buttons->addWidget(m_OKButton);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(status);
    layout->addWidget(m_outline, 1);
    layout->addLayout(buttons);
    resize(420, 440);
}

ZIMAPSubscribePanel::~ZIMAPSubscribePanel()
{
    // Raises the generation and stops a job that still works; after Cancel the members are already
    // empty and there is nothing left to abort.
    abortJob();
}

int ZIMAPSubscribePanel::runModalForAccount(const std::shared_ptr<ZIMAPAccount> &account)
{
    // The job starts before exec, whose event loop then delivers its queued reports.
    loadForAccount(account);
    const int code = exec();
    hide();
    return code;
}

void ZIMAPSubscribePanel::loadForAccount(const std::shared_ptr<ZIMAPAccount> &account)
{
    m_account = account;
    m_model->setAccount(account);
    // Empties the outline first, so an earlier account's folders are not shown while the new
    // listing runs.
    m_model->setRootNode(nullptr);
    if (account)
        setWindowTitle(zFormat(ZLocalizedString("IMAPSubscribePanel", "Subscriptions of \"%@\""), account->name()));
    m_status->setText(ZLocalizedString("Command", "Getting subscription status..."));
    m_progress->startAnimation();
    m_OKButton->setEnabled(false);
    // No change list makes this a load; the raised generation outdates reports of earlier work.
    startJob(std::make_shared<ZIMAPSubscriptionWork>(this, ++m_generation, account, std::nullopt));
}

std::shared_ptr<ZTreeNode> ZIMAPSubscribePanel::rootNode() const
{
    const auto top = m_model->rootNode();
    // Skips the invisible top. Null until a tree is loaded.
    return top && top->numberOfChildren() > 0 ? top->childAtIndex(0) : nullptr;
}

QString ZIMAPSubscribePanel::statusText() const
{
    return m_status->text();
}

void ZIMAPSubscribePanel::startJob(const std::shared_ptr<ZIMAPSubscriptionWork> &work)
{
    // Set before posting, so the boxes are locked by the time the job can begin.
    setRunning(true);
    m_work = work;
    m_job = ZJob::jobWithTarget(work, ZSelector("run"));
    m_job->setAbortSelector(ZSelector("abort"));
    const std::shared_ptr<ZJobCenter> center = m_jobCenter ? m_jobCenter : ZJobCenter::defaultCenter();
    if (!center->postJob(m_job)) {
        // Refused while the program quits.
        m_job.reset();
        m_work.reset();
        setRunning(false);
        done(abortedCode);
    }
}

void ZIMAPSubscribePanel::setRunning(bool running)
{
    m_running = running;
    if (!running) {
        m_progress->stopAnimation();
        m_work.reset();
        m_job.reset();
    }
    // Editability follows the state: the check boxes repaint with it.
    m_outline->viewport()->update();
}

void ZIMAPSubscribePanel::abortJob()
{
    // Comes first, so reports already queued are dropped too. The members are then moved out,
    // which leaves a second call with nothing to abort.
    ++m_generation;
    const std::shared_ptr<ZIMAPSubscriptionWork> work = std::move(m_work);
    const std::shared_ptr<ZJob> job = std::move(m_job);
    if (work)
        work->abort();
    if (job) {
        job->abort();
        // A job that has not executed is also taken out of the center it was posted to, found by
        // the same choice as in startJob.
        if (!job->hasExecuted())
            (m_jobCenter ? m_jobCenter : ZJobCenter::defaultCenter())->removeJob(job);
    }
}

void ZIMAPSubscribePanel::cancelButtonClicked()
{
    // A running job ends on its own thread once its connection is cut; its
    // report finds the generation moved on.
    abortJob();
    // Must follow abortJob, because it clears m_work and m_job, which abortJob needs.
    setRunning(false);
    done(abortedCode);
}

void ZIMAPSubscribePanel::reject()
{
    // QDialog calls reject for Escape and for closing the window, so both take the way of the
    // Cancel button and stop a running job. done does not call reject, so this does not recurse.
    cancelButtonClicked();
}

void ZIMAPSubscribePanel::OKButtonClicked()
{
    if (m_running)
        return;
    const auto root = std::dynamic_pointer_cast<ZIMAPSubscriptionNode>(rootNode());
    m_status->setText(ZLocalizedString("Localizable", "Updating subscription status..."));
    m_progress->startAnimation();
    m_OKButton->setEnabled(false);
    // Collected here on the main thread, so the job works from a fixed list and does not walk the
    // tree. Without a root the list is empty.
    const QList<ZIMAPSubscriptionTree::Change> changes =
        root ? ZIMAPSubscriptionTree::changes(root) : QList<ZIMAPSubscriptionTree::Change>();
    startJob(std::make_shared<ZIMAPSubscriptionWork>(this, ++m_generation, m_account, changes));
}

void ZIMAPSubscribePanel::didLoad(const std::shared_ptr<ZTreeNode> &top)
{
    // Ends the running state before the tree is shown, so its boxes are editable from the start.
    setRunning(false);
    showChooseStatus();
    m_model->setRootNode(top);
    // The model shows children once asked; the root's row and its folders
    // are wanted at once, hidden panel or not.
    if (m_model->canFetchMore(QModelIndex()))
        m_model->fetchMore(QModelIndex());
    if (const QModelIndex root = m_model->index(0, 0); root.isValid()) {
        if (m_model->canFetchMore(root))
            m_model->fetchMore(root);
        m_outline->expand(root);
    }
    m_outline->setFocus();
}

void ZIMAPSubscribePanel::didUpdate(const std::shared_ptr<ZIMAPSubscriptionNode> &node, bool subscribed)
{
    // Records one accepted change at once, so it is kept on the node even if a later change fails.
    node->setServerSubscribed(subscribed);
}

void ZIMAPSubscribePanel::didFinishUpdating()
{
    setRunning(false);
    // Finishing ends with the same code as Cancel, so the answer of runModalForAccount does not
    // tell the two apart.
    done(abortedCode);
}

void ZIMAPSubscribePanel::didAbort()
{
    setRunning(false);
    done(abortedCode);
}

void ZIMAPSubscribePanel::didFail(const QString &errorTitle, const QString &reason, bool whileLoading)
{
    setRunning(false);
    // For an account named "Home" the title reads "[Home] " followed by the command's error title.
    // The sheet is a child of the panel and deletes itself on closing.
    auto *sheet = new QMessageBox(QMessageBox::Warning,
                                  zFormat(QStringLiteral("[%@] %@"), m_account ? m_account->name() : QString(),
                                          errorTitle),
                                  reason, QMessageBox::NoButton, this);
    sheet->addButton(ZLocalizedString("Common", "OK"), QMessageBox::AcceptRole);
    sheet->setWindowModality(Qt::WindowModal);
    sheet->setAttribute(Qt::WA_DeleteOnClose);
    const QPointer<ZIMAPSubscribePanel> panel(this);
    // The next step waits until the sheet is dismissed, as open returns at once. Until then the OK
    // button stays disabled after an update failure; showChooseStatus enables it again with the
    // user's tree still in place.
    connect(sheet, &QMessageBox::finished, this, [panel, whileLoading] {
        if (!panel)
            return;
        if (whileLoading) {
            panel->done(abortedCode);
            return;
        }
        panel->showChooseStatus();
    });
    sheet->open();
}

void ZIMAPSubscribePanel::showChooseStatus()
{
    m_status->setText(ZLocalizedString("Localizable", "Choose folders to subscribe to:"));
    m_progress->stopAnimation();
    m_OKButton->setEnabled(true);
    m_outline->viewport()->update();
}
