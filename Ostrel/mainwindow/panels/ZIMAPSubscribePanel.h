#pragma once
// ZIMAPSubscribePanel: the application-modal panel in which the user
// chooses which server folders of an online IMAP account are subscribed.
// It lists the folders as a tree (ZIMAPSubscriptionTree) with a check box
// per folder and, on OK, subscribes and unsubscribes only the folders the
// user changed.
//
// States: loading -> idle (the tree shown, check boxes editable) ->
// updating -> closed. The listing (ZIMAPGetSubscriptionsCommand) and the
// updates (one ZIMAPSubscribeCommand per change) run as jobs of the job
// center, never on the main thread; the jobs hold the panel by QPointer and
// report through queued calls, so a panel that went meanwhile hears
// nothing. Cancel (or closing the window) while a job works aborts it and
// closes the panel; the quit aborts and joins the jobs like any other.
// A failure shows a sheet titled "[<account>] <the command's error
// title>": after a listing failure the panel closes, after an update
// failure it stays for another try (the changes made before stay).
//
// Main thread only.

#include <QDialog>
#include <QPointer>
#include <memory>

class QLabel;
class QPushButton;
class ZAKProgressIndicator;
class ZIMAPAccount;
class ZIMAPSubscriptionModel;
class ZIMAPSubscriptionNode;
class ZIMAPSubscriptionWork;
class ZJob;
class ZJobCenter;
class ZOutlineView;
class ZTreeNode;

class ZIMAPSubscribePanel : public QDialog {
    Q_OBJECT
public:
    static constexpr int folderColumn = 0;    // "Folder"
    static constexpr int subscribeColumn = 1; // "Subscribe"
    // The code the panel ends with when cancelled or closed by a job.
    static constexpr int abortedCode = -1001;

    explicit ZIMAPSubscribePanel(QWidget *parent = nullptr);
    ~ZIMAPSubscribePanel() override;

    // Keeps the account, starts loading, runs the panel application-modal
    // and hides it; answers the code it ended with.
    int runModalForAccount(const std::shared_ptr<ZIMAPAccount> &account);
    // Keeps the account and starts loading, without running the panel.
    void loadForAccount(const std::shared_ptr<ZIMAPAccount> &account);

    // Whether a job works (loading or updating).
    bool isRunning() const { return m_running; }
    std::shared_ptr<ZTreeNode> rootNode() const;
    ZOutlineView *outlineView() const { return m_outline; }
    QPushButton *OKButton() const { return m_OKButton; }
    QPushButton *cancelButton() const { return m_cancelButton; }
    QString statusText() const;
    // Tests: the center the jobs go to (null: the default center).
    void setJobCenter(std::shared_ptr<ZJobCenter> center) { m_jobCenter = std::move(center); }

    void reject() override;

public Q_SLOTS:
    void cancelButtonClicked();
    void OKButtonClicked();

private:
    friend class ZIMAPSubscriptionWork;

    void startJob(const std::shared_ptr<ZIMAPSubscriptionWork> &work);
    void setRunning(bool running);
    // The reports of the jobs, on the main thread.
    void didLoad(const std::shared_ptr<ZTreeNode> &root);
    void didUpdate(const std::shared_ptr<ZIMAPSubscriptionNode> &node, bool subscribed);
    void didFinishUpdating();
    void didAbort();
    void didFail(const QString &errorTitle, const QString &reason, bool whileLoading);
    void showChooseStatus();
    void abortJob();

    std::shared_ptr<ZIMAPAccount> m_account;
    std::shared_ptr<ZJobCenter> m_jobCenter;
    std::shared_ptr<ZIMAPSubscriptionWork> m_work;
    std::shared_ptr<ZJob> m_job;
    quint64 m_generation = 0; // reports of older jobs are dropped
    bool m_running = false;

    QLabel *m_status = nullptr;
    ZAKProgressIndicator *m_progress = nullptr;
    ZOutlineView *m_outline = nullptr;
    ZIMAPSubscriptionModel *m_model = nullptr;
    QPushButton *m_cancelButton = nullptr;
    QPushButton *m_OKButton = nullptr;
};
