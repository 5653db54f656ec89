/*
 * Starts the application controller with several launch steps emptied and puts a message table
 * controller in a plain window, while recording which jobs begin. A test calls showList first,
 * because choose, rows and status go straight through the controller it creates. choose hands over
 * folders and serves events until loading ends, after which rows and status read what the list
 * holds. Job starts arrive by notification and land in a locked list that begun counts. TearDown
 * stops the recording, takes the list apart and lets running jobs end before the application goes.
 */
#pragma once
// The message list's test fixture: real local and mirror stores in the test's
// data folder, a private Dovecot, the list in an offscreen window.
#include "ZIMAPRoadTestSupport.h"

#include "Ostrel/accountcommands/imap/ZIMAPUpdateMessagesCommand.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZLabelsProperty.h"
#include "Ostrel/mainwindow/list/ZMessageTableColumns.h"
#include "Ostrel/mainwindow/list/ZMessageTableController.h"
#include "Ostrel/mainwindow/list/ZMessageTableDelegate.h"
#include "Ostrel/mainwindow/list/ZMessageTableModel.h"
#include "Platform/core/ZNotificationCenter.h"
#include "Platform/core/ZNotificationQueue.h"
#include "ZAppKit/views/ZTableView.h"
#include "ZAppKit/views/ZTableViewExtensions.h"
#include "ZBasic/jobs/ZJob.h"
#include "ZMessage/store/ZFolderProperty.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QDir>
#include <QHeaderView>
#include <QLabel>
#include <QSignalSpy>
#include <QVBoxLayout>


// Turns these launch steps into no-ops; hooks not overridden here keep the base behaviour. The
// null main window leaves showList to supply the window.
class ZMessageTableTestPieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

class ZMessageTableTest : public ZIMAPRoadDovecot {
protected:
    void SetUp() override
    {
        ZIMAPRoadDovecot::SetUp();
        m_application = ZAppController::create(std::make_shared<ZMessageTableTestPieces>());
        // Every job that begins, by its target's class (on the job's thread).
        ZNotificationCenter::defaultCenter().addObserver(
            this, ZJobWillBeginNotification, nullptr, [this](const ZNotification &n) {
                const auto job = std::dynamic_pointer_cast<ZJob>(n.object());
                const auto target = job ? job->target() : nullptr;
                std::lock_guard guard(m_begunLock);
                // A job without a target still adds an entry, an empty name, so the list grows by
                // one for each notification.
                m_begun << (target ? target->className() : QString());
            });
    }
    void TearDown() override
    {
        // The callback captures this, so it goes first; jobs beginning during the rest of the
        // teardown are no longer recorded.
        ZNotificationCenter::defaultCenter().removeObserver(this);
        // The tester watches the controller's model, so it is released before the controller.
        m_tester.reset();
        m_controller.reset();
        // Still null in a test that never called showList, where delete does nothing.
        delete m_window;
        // Waiting jobs are dropped before the wait below, so that it is left with the running
        // ones.
        ZJobCenter::defaultCenter()->removeAllWaitingJobs();
        zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); });
        ZNotificationQueue::defaultQueue().flush();
        m_application.reset();
        ZIMAPRoadDovecot::TearDown();
    }

    ZMessageTableController &showList()
    {
        m_controller = std::make_unique<ZMessageTableController>();
        m_controller->setAutosaveSortInformations(true);
        // Attached before any folder is chosen, so the first load is checked too. In Fatal mode an
        // inconsistent model signal aborts the test program.
        m_tester = std::make_unique<QAbstractItemModelTester>(
            m_controller->model(), QAbstractItemModelTester::FailureReportingMode::Fatal);
        m_window = new QWidget;
        auto *layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_controller->view());
        m_window->resize(640, 240);
        m_window->show();
        return *m_controller;
    }
    // Chooses the folders and waits until their rows are shown.
    void choose(const ZFolderList &folders)
    {
        m_controller->setFolders(folders);
        // A load that does not end in time is recorded as a failure, but the test goes on with
        // whatever rows exist.
        EXPECT_TRUE(zServeUntil([this] { return !m_controller->isLoading(); }, 20000));
    }
    // How many jobs of the class began.
    qsizetype begun(const char *className)
    {
        std::lock_guard guard(m_begunLock);
        return m_begun.count(QString::fromLatin1(className));
    }
    // The subjects of the rows, each indented by two spaces a level.
    QStringList rows() const
    {
        QStringList shown;
        // A row directly below the root has level 1 and gets no indent; a reply to a reply has
        // level 3 and gets four spaces.
        for (const auto &node : m_controller->sortedMessages())
            shown << QString((node->level() - 1) * 2, u' ') + node->subject();
        return shown;
    }
    static QByteArray mail(const QByteArray &subject, int day, const QByteArray &id = {},
                           const QByteArray &inReplyTo = {})
    {
        // The weekday is fixed text: 1 January 2007 was a Monday, so it agrees with the date for
        // days 1, 8, 15, 22 and 29.
        QByteArray bytes = "From: Ann <ann@example.org>\r\nTo: Bob <bob@example.org>\r\nSubject: " + subject
                           + "\r\nDate: Mon, " + QByteArray::number(day) + " Jan 2007 09:00:00 +0000\r\n";
        if (!id.isEmpty())
            bytes += "Message-ID: <" + id + "@example.org>\r\n";
        if (!inReplyTo.isEmpty())
            bytes += "In-Reply-To: <" + inReplyTo + "@example.org>\r\n";
        return bytes + "\r\nbody\r\n";
    }
    QString status() const { return m_controller->statusField()->text(); }

    std::shared_ptr<ZAppController> m_application;
    std::unique_ptr<ZMessageTableController> m_controller;
    std::unique_ptr<QAbstractItemModelTester> m_tester;
    // Owned by the fixture and deleted in TearDown.
    QWidget *m_window = nullptr;
    std::mutex m_begunLock;
    QStringList m_begun; // guarded by m_begunLock
};

