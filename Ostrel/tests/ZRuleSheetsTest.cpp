// The rule and filter sheets and their action rows: what a new rule for a
// message starts with, which actions a row may offer where it stands, OK
// kept disabled while anything is incomplete (criteria, actions, accounts
// that are gone, an unsafe program), a stored rule written back byte for
// byte after OK without changes, the dock action that shows as two rows,
// and the filter sheet's accounts, rows and kept download-and-delete. Real
// local and POP3 accounts in the test's data folder, the sheets offscreen.
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/mainwindow/rules/ZActionItem.h"
#include "Ostrel/mainwindow/rules/ZFilterPanel.h"
#include "Ostrel/mainwindow/rules/ZRulePanel.h"
#include "Ostrel/mainwindow/rules/ZSearchTermContentItem.h"
#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Ostrel/rules/model/ZRuleArchives.h"
#include "Platform/archive/ZArchiver.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZDateTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QAbstractScrollArea>
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QWidget>

namespace {

QByteArray archivedSheetObject(const std::shared_ptr<ZObject> &object)
{
    return object ? ZArchiver::archivedDataWithRootObject(object) : QByteArray();
}

class ZRuleSheetsTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        m_host = std::make_unique<QWidget>();
        m_host->resize(600, 400);
        m_host->show();
        m_local = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Local")}});
        ZAccountManager::sharedAccountManager()->addAccount(m_local);
        m_pop = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}});
        ZAccountManager::sharedAccountManager()->addAccount(m_pop);
        m_imap = std::make_shared<ZIMAPAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Work")}});
        ZAccountManager::sharedAccountManager()->addAccount(m_imap);
        m_attributes = std::make_shared<ZFilterAttributes>(QVariantMap());
        m_manager = std::make_shared<ZRuleManager>(dataFolder(), m_attributes);
    }
    void TearDown() override
    {
        for (ZAbstractRulePanel *panel : {static_cast<ZAbstractRulePanel *>(ZRulePanel::sharedRulePanel()),
                                          static_cast<ZAbstractRulePanel *>(ZFilterPanel::sharedFilterPanel())})
            if (panel->isSheetOpen())
                panel->cancelButtonClicked();
        for (const auto &folder : std::as_const(m_opened))
            folder->close(false);
        m_opened.clear();
        m_host.reset();
        zak::setFindPasteboard(new QMimeData);
        ZAccountsTest::TearDown();
    }

    // A folder of the account's store with one message; the message.
    std::shared_ptr<ZMessage> messageIn(const std::shared_ptr<ZAccount> &account, const QString &name)
    {
        auto folder = account->localStore()->folderForName(name);
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
        }
        if (!folder->isOpened())
            folder->openWithMode(ZFolder::ReadWrite);
        m_opened << folder;
        folder->appendMessages({std::make_shared<ZMessage>(
            nullptr, QByteArray("From: Ann <ann@example.org>\r\nTo: bob@example.org\r\nSubject: Hello\r\n"
                                "Message-ID: <1@example.org>\r\n\r\nHi\r\n"))});
        const ZMessageList messages = folder->messages();
        EXPECT_FALSE(messages.isEmpty());
        return messages.isEmpty() ? nullptr : messages.last();
    }
    std::shared_ptr<ZFolder> localFolder(const QString &name)
    {
        auto folder = m_local->localStore()->folderForName(name);
        if (!folder->exists()) {
            EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
        }
        return folder;
    }

    // Opens the rule sheet; the rule made by OK lands in m_made.
    ZRulePanel *openRule(const std::shared_ptr<ZRule> &rule, const std::shared_ptr<ZMessage> &message = nullptr)
    {
        ZRulePanel *panel = ZRulePanel::sharedRulePanel();
        m_made.reset();
        m_code = -1;
        panel->beginSheetForRule(rule, message, m_host.get(), nullptr, [this](ZAbstractRulePanel *sheet, int code, const QVariant &) {
            m_code = code;
            if (code == ZAbstractRulePanel::OK)
                m_made = static_cast<ZRulePanel *>(sheet)->rule();
        });
        EXPECT_TRUE(panel->window()->isVisible());
        EXPECT_EQ(panel->window()->windowModality(), Qt::WindowModal);
        return panel;
    }
    static void chooseAction(ZActionItem *row, qint64 tag)
    {
        const int index = zak::ZAK_itemWithTag(row->actionPopUp(), tag);
        ASSERT_GE(index, 0);
        row->actionPopUp()->setCurrentIndex(index);
        Q_EMIT row->actionPopUp()->activated(index);
    }
    static QList<qint64> tags(ZRulePanel *panel)
    {
        QList<qint64> list;
        for (const ZActionItem *row : panel->actionItems())
            list << row->actionTag();
        return list;
    }
    static QList<qint64> enabledTags(const ZActionItem *row)
    {
        QList<qint64> list;
        for (qint64 tag : ZActionItem::actionTags())
            if (row->isActionEnabled(tag))
                list << tag;
        return list;
    }

    std::unique_ptr<QWidget> m_host;
    std::shared_ptr<ZLocalAccount> m_local;
    std::shared_ptr<ZPOP3Account> m_pop;
    std::shared_ptr<ZIMAPAccount> m_imap;
    std::shared_ptr<ZFilterAttributes> m_attributes;
    std::shared_ptr<ZRuleManager> m_manager;
    QList<std::shared_ptr<ZFolder>> m_opened;
    std::shared_ptr<ZRule> m_made;
    int m_code = -1;
};

} // namespace

TEST_F(ZRuleSheetsTest, ANewRuleForAMessageMovesToItsFolderUnlessItIsTheServerFolder)
{
    const auto message = messageIn(m_local, QStringLiteral("Lists"));
    ZRulePanel *panel = openRule(nullptr, message);
    ASSERT_EQ(panel->actionItems().size(), 1);
    ZActionItem *row = panel->actionItems().first();
    EXPECT_EQ(row->actionTag(), ZActionItem::Move);
    ASSERT_NE(row->folder(), nullptr);
    EXPECT_EQ(row->folder()->fullName(), QStringLiteral("Lists"));
    EXPECT_EQ(panel->types(), ZRule::Incoming | ZRule::ManualAll);
    EXPECT_TRUE(panel->stopApplyingRulesCheckBox()->isChecked());
    // The criterion takes its value from the message; the name is the
    // user's to give.
    ASSERT_EQ(panel->searchTermItems().size(), 1);
    EXPECT_FALSE(panel->OKButton()->isEnabled());
    QTest::keyClicks(panel->descriptionField(), QStringLiteral("Ann"));
    EXPECT_TRUE(panel->OKButton()->isEnabled()) << panel->invalidReason().toStdString();
    panel->OKButton()->click();
    EXPECT_EQ(m_code, ZAbstractRulePanel::OK);
    ASSERT_NE(m_made, nullptr);
    EXPECT_EQ(m_made->name(), QStringLiteral("Ann"));
    EXPECT_EQ(m_made->types(), ZRule::Incoming | ZRule::ManualAll | ZRule::StopWhenMatched);
    ASSERT_EQ(m_made->actions().size(), 1);
    EXPECT_EQ(m_made->actions().first()->className(), QStringLiteral("ZTransferAction"));
    EXPECT_FALSE(panel->window()->isVisible());
    EXPECT_EQ(row->folder(), nullptr) << "a reused row starts without a folder";

    // The POP3 server folder is no place to move to: the row waits.
    const auto remote = messageIn(m_pop, m_pop->remoteFolderName());
    panel = openRule(nullptr, remote);
    row = panel->actionItems().first();
    EXPECT_EQ(row->actionTag(), ZActionItem::Move);
    EXPECT_EQ(row->folder(), nullptr);
    QTest::keyClicks(panel->descriptionField(), QStringLiteral("Home"));
    EXPECT_FALSE(panel->OKButton()->isEnabled());
    EXPECT_FALSE(panel->invalidReason().isEmpty());
    row->setFolder(localFolder(QStringLiteral("Saved")));
    EXPECT_TRUE(panel->OKButton()->isEnabled());
    panel->cancelButtonClicked();
    EXPECT_EQ(m_code, ZAbstractRulePanel::Cancel);
    EXPECT_EQ(m_made, nullptr);
}

TEST_F(ZRuleSheetsTest, EachRowOffersOnlyTheActionsItsPlaceAllows)
{
    const auto folder = localFolder(QStringLiteral("Archive"));
    ZRulePanel *panel = openRule(std::make_shared<ZRule>(
        QStringLiteral("r"), ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains),
        ZActionList{std::make_shared<ZTransferAction>(folder), std::make_shared<ZSoundAction>(QStringLiteral("none"))}));
    ASSERT_EQ(tags(panel), (QList<qint64>{ZActionItem::Move, ZActionItem::Sound}));

    // After move and sound, a new row gets the dock badge: move, copy and
    // sound are taken or not allowed.
    panel->actionItems().at(1)->addButton()->click();
    ASSERT_EQ(tags(panel), (QList<qint64>{0, 11, 12}));
    // After a move only notices and programs; each notice once.
    const QList<qint64> afterMove = enabledTags(panel->actionItems().at(2));
    EXPECT_EQ(afterMove, (QList<qint64>{12, 13, 14, 51}));
    EXPECT_FALSE(panel->actionItems().at(1)->isActionEnabled(ZActionItem::Redirect));

    // Two sound rows: both rows have the sound item disabled.
    chooseAction(panel->actionItems().at(2), ZActionItem::Sound);
    EXPECT_FALSE(panel->actionItems().at(1)->isActionEnabled(ZActionItem::Sound));
    EXPECT_FALSE(panel->actionItems().at(2)->isActionEnabled(ZActionItem::Sound));

    // A delete before a copy: the copy row cannot turn into a delete, nor
    // the first row into a move after which a copy stands.
    panel->actionItems().at(2)->deleteButton()->click();
    panel->actionItems().at(1)->deleteButton()->click();
    zServeFor(0);
    ASSERT_EQ(panel->actionItems().size(), 1);
    EXPECT_FALSE(panel->actionItems().first()->isDeletable());
    chooseAction(panel->actionItems().first(), ZActionItem::Copy);
    panel->actionItems().first()->addButton()->click();
    EXPECT_TRUE(panel->actionItems().first()->isDeletable());
    chooseAction(panel->actionItems().at(1), ZActionItem::Delete);
    EXPECT_FALSE(panel->actionItems().first()->isActionEnabled(ZActionItem::Delete));
    EXPECT_FALSE(panel->actionItems().first()->isActionEnabled(ZActionItem::Move));
    EXPECT_TRUE(panel->actionItems().first()->isActionEnabled(ZActionItem::Mark));
}

TEST_F(ZRuleSheetsTest, ADockActionThatBadgesAndBouncesIsTwoRowsAndTwoActions)
{
    ZRulePanel *panel = openRule(std::make_shared<ZRule>(
        QStringLiteral("dock"), ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains),
        ZActionList{std::make_shared<ZDockAction>(7)}));
    ASSERT_EQ(tags(panel), (QList<qint64>{ZActionItem::DockBadge, ZActionItem::Bounce}));
    EXPECT_TRUE(panel->actionItems().at(1)->keepBouncingCheckBox()->isChecked());
    panel->OKButton()->click();
    ASSERT_NE(m_made, nullptr);
    QList<qint64> types;
    for (const auto &action : m_made->actions())
        types << std::dynamic_pointer_cast<ZDockAction>(action)->type();
    EXPECT_EQ(types, (QList<qint64>{1, 6}));

    // A bounce row builds 2 or 6 by its box; a rule with fewer actions
    // than the last one shows exactly as many rows.
    panel = openRule(std::make_shared<ZRule>(QStringLiteral("bounce"),
                                             ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains),
                                             ZActionList{std::make_shared<ZDockAction>(2)}));
    ASSERT_EQ(tags(panel), QList<qint64>{ZActionItem::Bounce});
    ZActionItem *row = panel->actionItems().first();
    EXPECT_FALSE(row->keepBouncingCheckBox()->isChecked());
    row->keepBouncingCheckBox()->click();
    EXPECT_EQ(std::dynamic_pointer_cast<ZDockAction>(row->action())->type(), 6);
    panel->cancelButtonClicked();
}

TEST_F(ZRuleSheetsTest, AStoredRuleClosedWithOKUnchangedIsWrittenBackByteForByte)
{
    const auto folder = localFolder(QStringLiteral("Archive"));
    ZSearchTermList criteria{
        ZReceivedDateTerm::termWithType(ZComparisonTerm::Greater, qint64(-3), ZDateTerm::Day),
        ZSubjectTerm::termWithPattern(QStringLiteral("report"), ZStringTerm::BeginsWith),
    };
    const auto accounts = ostrel::accountsTermWithAccounts({m_pop, m_imap});
    const QList<std::shared_ptr<ZRule>> stored{
        std::make_shared<ZRule>(
            QStringLiteral("Reports"), ZAndTerm::termWithTerm(accounts, ZOrTerm::termWithTerms(criteria)),
            ZActionList{std::make_shared<ZReplyAction>(QVariantMap{{QStringLiteral("To"), QStringLiteral("me@example.org")}}),
                        std::make_shared<ZRedirectAction>(QVariantMap{{QStringLiteral("To"), QStringLiteral("a@example.org")},
                                                                      {QStringLiteral("Cc"), QStringLiteral("c@example.org")},
                                                                      {QStringLiteral("Bcc"), QStringLiteral("b@example.org")}}),
                        std::make_shared<ZGrowlAction>(3, 0, QString(), QStringLiteral("New report")),
                        std::make_shared<ZCopyAction>(QStringLiteral("gone-account"), QStringLiteral("Old/Reports")),
                        std::make_shared<ZTransferAction>(folder)},
            ZRule::Outgoing | ZRule::ManualMenu, false),
        std::make_shared<ZRule>(QStringLiteral("Plain"),
                                ZFromStringTerm::termWithPattern(QStringLiteral("ann"), ZStringTerm::Contains),
                                ZActionList{std::make_shared<ZLabelAction>(3), std::make_shared<ZCharsetAction>(QStringLiteral("x-unknown")),
                                            std::make_shared<ZDeleteAction>(true)}),
    };
    for (const auto &rule : stored)
        m_manager->addRule(rule);
    ASSERT_TRUE(m_manager->synchronizeRules());
    const QString path = dataFolder() + QStringLiteral("/") + ostrel::ZRulesArchiveName;
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray before = file.readAll();
    file.close();

    for (qint64 i = 0; i < m_manager->numberOfRules(); ++i) {
        ZRulePanel *panel = openRule(m_manager->ruleAtIndex(i));
        ASSERT_TRUE(panel->OKButton()->isEnabled()) << panel->invalidReason().toStdString();
        panel->OKButton()->click();
        ASSERT_NE(m_made, nullptr);
        m_manager->replaceRuleAtIndex(i, m_made);
    }
    ASSERT_TRUE(m_manager->synchronizeRules());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), before);
    file.close();

    // What the sheet shows of them: the redirect's Cc and Bcc, the reply
    // kept read-only, the any-match rows and the accounts marked.
    ZRulePanel *panel = openRule(m_manager->ruleAtIndex(0));
    ASSERT_EQ(tags(panel), (QList<qint64>{ZActionItem::Unsupported, ZActionItem::Redirect, ZActionItem::Notification,
                                          ZActionItem::Copy, ZActionItem::Move}));
    EXPECT_EQ(panel->actionItems().at(1)->ccField()->text(), QStringLiteral("c@example.org"));
    EXPECT_EQ(panel->actionItems().at(1)->bccField()->text(), QStringLiteral("b@example.org"));
    EXPECT_TRUE(panel->actionItems().at(3)->folderField()->text().contains(QStringLiteral("Old/Reports")));
    EXPECT_EQ(ostrel::selectedTag(panel->matchPopUp()), 1);
    EXPECT_EQ(panel->searchTermItems().size(), 2);
    QStringList marked;
    for (QAction *item : panel->accountItems())
        if (item->isChecked())
            marked << item->text();
    EXPECT_EQ(marked, (QStringList{"Home", "Work"}));
    EXPECT_FALSE(panel->anyAccountItem()->isChecked());

    // A change made by the user is built anew: the redirect's To changes,
    // Cc and Bcc stay.
    QLineEdit *to = panel->actionItems().at(1)->recipientsField();
    to->selectAll();
    QTest::keyClicks(to, QStringLiteral("z@example.org"));
    const auto redirect = std::dynamic_pointer_cast<ZRedirectAction>(panel->actionItems().at(1)->action());
    ASSERT_NE(redirect, nullptr);
    EXPECT_EQ(redirect->recipients(), (QVariantMap{{"To", "z@example.org"}, {"Cc", "c@example.org"}, {"Bcc", "b@example.org"}}));
    EXPECT_EQ(panel->actionItems().first()->action()->className(), QStringLiteral("ZReplyAction"));
    panel->cancelButtonClicked();
}

TEST_F(ZRuleSheetsTest, OKWaitsWhileAnyRowOrTheAccountsAreIncomplete)
{
    ZRulePanel *panel = openRule(std::make_shared<ZRule>(
        QStringLiteral("r"), ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains),
        ZActionList{std::make_shared<ZFlaggedAction>()}));
    ASSERT_TRUE(panel->OKButton()->isEnabled());

    // Two criteria rows, one empty: nothing is dropped silently.
    panel->searchTermItems().first()->addButton()->click();
    ASSERT_EQ(panel->searchTermItems().size(), 2);
    EXPECT_FALSE(panel->OKButton()->isEnabled());
    panel->searchTermItems().at(1)->deleteButton()->click();
    zServeFor(0);
    EXPECT_TRUE(panel->OKButton()->isEnabled());

    // Action rows that lack their value.
    ZActionItem *row = panel->actionItems().first();
    struct Case {
        const char *name;
        qint64 tag;
        std::function<void()> complete;
    };
    const QString program = m_data.path() + QStringLiteral("/program");
    QFile script(program);
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/bin/sh\n");
    script.close();
    const Case cases[] = {
        {"redirect without address", ZActionItem::Redirect,
         [&] { QTest::keyClicks(row->recipientsField(), QStringLiteral("x@example.org")); }},
        {"save attachments without folder", ZActionItem::SaveAttachments,
         [&] { QTest::keyClicks(row->directoryField(), m_data.path()); }},
        {"extract without folder", ZActionItem::Extract, [&] { row->setFolder(localFolder(QStringLiteral("Got"))); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chooseAction(row, c.tag);
        EXPECT_FALSE(panel->OKButton()->isEnabled());
        EXPECT_EQ(row->action(), nullptr);
        c.complete();
        EXPECT_TRUE(panel->OKButton()->isEnabled()) << panel->invalidReason().toStdString();
    }

    // A program others may change, or a folder, is refused with a reason.
    chooseAction(row, ZActionItem::RunProgram);
    for (const QString &path : {program, m_data.path()}) {
        SCOPED_TRACE(path.toStdString());
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup);
        row->fileField()->clear();
        QTest::keyClicks(row->fileField(), path);
        EXPECT_FALSE(panel->OKButton()->isEnabled());
        EXPECT_FALSE(row->invalidReason().isEmpty());
        EXPECT_FALSE(row->reasonLabel()->isHidden());
        EXPECT_EQ(row->action(), nullptr);
    }
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    row->fileField()->clear();
    QTest::keyClicks(row->fileField(), program);
    EXPECT_TRUE(panel->OKButton()->isEnabled()) << row->invalidReason().toStdString();
    panel->cancelButtonClicked();

    // Accounts that are all gone: shown, and fixed before OK.
    const auto gone = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Old")}});
    ZAccountManager::sharedAccountManager()->addAccount(gone);
    const auto accounts = ostrel::accountsTermWithAccounts({gone});
    ZAccountManager::sharedAccountManager()->removeAccount(gone);
    panel = openRule(std::make_shared<ZRule>(
        QStringLiteral("r"),
        ZAndTerm::termWithTerm(accounts, ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains)),
        ZActionList{std::make_shared<ZFlaggedAction>()}));
    EXPECT_FALSE(panel->OKButton()->isEnabled());
    EXPECT_FALSE(panel->anyAccountItem()->isChecked());
    panel->anyAccountItem()->trigger();
    EXPECT_TRUE(panel->OKButton()->isEnabled());
    panel->OKButton()->click();
    ASSERT_NE(m_made, nullptr);
    EXPECT_EQ(m_made->criteria()->className(), QStringLiteral("ZSubjectTerm"));
}

TEST_F(ZRuleSheetsTest, TheFilterSheetOffersPOP3AccountsAndKeepsDownloadAndDelete)
{
    ZFilterPanel *panel = ZFilterPanel::sharedFilterPanel();
    std::shared_ptr<ZFilter> made;
    const auto open = [&](const std::shared_ptr<ZFilter> &filter) {
        made.reset();
        panel->beginSheetForFilter(filter, nullptr, m_host.get(), nullptr,
                                   [&](ZAbstractRulePanel *sheet, int code, const QVariant &) {
                                       if (code == ZAbstractRulePanel::OK)
                                           made = static_cast<ZFilterPanel *>(sheet)->filter();
                                   });
    };
    const auto subject = ZSubjectTerm::termWithPattern(QStringLiteral("big"), ZStringTerm::Contains);
    const struct {
        qint64 stored;
        int item;
        qint64 saved;
    } cases[] = {{1, 0, 1}, {0, 1, 0}, {2, 2, 2}, {3, 3, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.stored);
        open(std::make_shared<ZFilter>(QStringLiteral("f"), subject, ZFilterAction::actionWithType(c.stored)));
        EXPECT_EQ(panel->actionPopUp()->currentIndex(), c.item);
        panel->OKButton()->click();
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->action()->type(), c.saved);
        EXPECT_EQ(archivedSheetObject(made->criteria()), archivedSheetObject(subject));
    }

    open(nullptr);
    QStringList offered;
    for (QAction *item : panel->accountItems())
        offered << item->text();
    EXPECT_EQ(offered, QStringList{"Home"});
    ASSERT_EQ(panel->searchTermItems().size(), 1);
    EXPECT_EQ(panel->searchTermItems().first()->type(), ZSearchTermItem::Filter);
    EXPECT_EQ(zak::ZAK_itemWithTag(panel->searchTermItems().first()->targetPopUp(), ZSearchTermItem::Body), -1);
    panel->cancelButtonClicked();
    EXPECT_EQ(made, nullptr);
}

TEST_F(ZRuleSheetsTest, EveryControlOfTheRuleSheetIsReachedByTabAndNamed)
{
    ZRulePanel *panel = openRule(std::make_shared<ZRule>(
        QStringLiteral("r"), ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains),
        ZActionList{std::make_shared<ZRedirectAction>(QVariantMap{{QStringLiteral("To"), QStringLiteral("a@example.org")}}),
                    std::make_shared<ZSaveAttachmentsAction>(QStringLiteral("~/Saved"))}));
    QDialog *window = panel->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    if (const QByteArray dir = qgetenv("OSTREL_GRAB_DIR"); !dir.isEmpty())
        window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/rule-sheet.png"));
    QList<QWidget *> expected;
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !qobject_cast<QAbstractScrollArea *>(w->parentWidget()))
            expected << w;
    panel->descriptionField()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> reached;
    for (int i = 0; i < 3 * expected.size() && !reached.contains(QApplication::focusWidget()); ++i) {
        reached << QApplication::focusWidget();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (QWidget *w : expected) {
        EXPECT_TRUE(reached.contains(w)) << w->objectName().toStdString() << " " << w->metaObject()->className();
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(w);
        ASSERT_TRUE(accessible);
        EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty()) << w->objectName().toStdString();
    }
    // In reading order: name, criteria, types, actions, stop box, buttons.
    const auto at = [&](QWidget *w) { return reached.indexOf(w); };
    EXPECT_LT(at(panel->descriptionField()), at(panel->searchTermItems().first()->targetPopUp()));
    EXPECT_LT(at(panel->searchTermItems().first()->targetPopUp()), at(panel->incomingCheckBox()));
    EXPECT_LT(at(panel->incomingCheckBox()), at(panel->actionItems().first()->recipientsField()));
    EXPECT_LT(at(panel->actionItems().first()->recipientsField()), at(panel->actionItems().at(1)->directoryField()));
    EXPECT_LT(at(panel->actionItems().at(1)->directoryField()), at(panel->stopApplyingRulesCheckBox()));
    EXPECT_LT(at(panel->stopApplyingRulesCheckBox()), at(panel->OKButton()));
    panel->cancelButtonClicked();
}
