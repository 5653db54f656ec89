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
#include "Ostrel/mainwindow/tree/ZFolderSelector.h"
#include "Ostrel/mainwindow/tree/ZFolderTreeController.h"
#include "Ostrel/rules/manager/ZFilterAttributes.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Ostrel/rules/model/ZRuleArchives.h"
#include "Platform/archive/ZArchiver.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZAppKit/views/ZLineLayoutView.h"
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
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <functional>

namespace {

// Gives the archived bytes of an object, so that two separate objects can be compared by content
// where comparing their pointers would only tell whether they are the same one. Null gives an
// empty array, so two nulls compare equal.
QByteArray archivedSheetObject(const std::shared_ptr<ZObject> &object)
{
    return object ? ZArchiver::archivedDataWithRootObject(object) : QByteArray();
}

// Each test gets its own accounts and rule manager, but the two sheets are shared panels that
// outlive a test together with their rows. A test therefore has to close what it opens, and
// TearDown closes what an early return left up. The result of the last sheet opened with openRule
// is in m_code and m_made.
class ZRuleSheetsTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        m_host = std::make_unique<QWidget>();
        m_host->resize(600, 400);
        m_host->show();
        // The account names are part of the expectations: a rule on the POP3 and IMAP accounts
        // must mark "Home" and "Work", and the filter sheet must offer "Home" alone. Renaming one
        // here means changing those checks.
        m_local = std::make_shared<ZLocalAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Local")}});
        ZAccountManager::sharedAccountManager()->addAccount(m_local);
        m_pop = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Home")}});
        ZAccountManager::sharedAccountManager()->addAccount(m_pop);
        m_imap = std::make_shared<ZIMAPAccount>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Work")}});
        ZAccountManager::sharedAccountManager()->addAccount(m_imap);
        m_attributes = std::make_shared<ZFilterAttributes>(QVariantMap());
        // The manager keeps its archive in the test's data folder, which lets the byte-for-byte
        // test read the file itself and compare it before and after.
        m_manager = std::make_shared<ZRuleManager>(dataFolder(), m_attributes);
    }
    void TearDown() override
    {
        // A failed ASSERT returns from the test with its sheet still up. Cancelling it here, while
        // the host still exists, leaves the shared panel free for the next test. The handler runs
        // once more at this point, when the test's locals are gone, so a handler that captures
        // them by reference must touch them for OK only.
        for (ZAbstractRulePanel *panel : {static_cast<ZAbstractRulePanel *>(ZRulePanel::sharedRulePanel()),
                                          static_cast<ZAbstractRulePanel *>(ZFilterPanel::sharedFilterPanel())})
            if (panel->isSheetOpen())
                panel->cancelButtonClicked();
        // Folders opened by messageIn are closed before the base class takes the accounts down;
        // as_const keeps the loop from detaching the shared list.
        for (const auto &folder : std::as_const(m_opened))
            folder->close(false);
        m_opened.clear();
        m_host.reset();
        // The find pasteboard does not belong to one test, so it is replaced with empty data and
        // text put there by one test does not reach the next.
        zak::setFindPasteboard(new QMimeData);
        ZAccountsTest::TearDown();
    }

    // A folder of the account's store with one message; the message.
    std::shared_ptr<ZMessage> messageIn(const std::shared_ptr<ZAccount> &account, const QString &name)
    {
        // The folder is created and opened only when needed, so a folder that is already there,
        // such as the POP3 account's server folder, can be passed by name as well as a new one.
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
        // The message is read back from the folder and is not the object built for the append,
        // because the rule sheet takes the folder of its first Move row from the message. An empty
        // list fails the expectation and gives null, since last() must not be called on an empty
        // list.
        const ZMessageList messages = folder->messages();
        EXPECT_FALSE(messages.isEmpty());
        return messages.isEmpty() ? nullptr : messages.last();
    }
    std::shared_ptr<ZFolder> localFolder(const QString &name)
    {
        // Unlike messageIn this leaves the folder closed: the tests use it as the target of an
        // action, where its existence and its name are what counts.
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
        // Both results are reset before the sheet opens, so a check cannot pass on what the sheet
        // before it left behind. The -1 stands for a sheet that has not been answered yet.
        m_made.reset();
        m_code = -1;
        // The call returns with the sheet still up, and the handler runs when OK or Cancel closes
        // it. The rule has to be fetched inside the handler: the panel's rows are emptied for
        // reuse once the sheet is closed.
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
        // Picks the action as a user would. In Qt setCurrentIndex does not emit activated, which
        // is kept for a choice by the user, so the signal is sent by hand for whatever the row
        // does on it. A failed ASSERT leaves this helper only, and the calling test goes on.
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
        // Asks the row about each tag in the order of actionTags(), so an expected list has to be
        // written in that order too.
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
    // The panel's types() covers the boxes for when a rule applies, and the stop box is a value of
    // its own. They come together in the rule made by OK: there the same two flags are joined by
    // StopWhenMatched.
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
    // The pointer is still valid after OK because the panel keeps its rows for the next sheet. A
    // folder left in the row would turn up as the target of the next rule, which is what this
    // check rules out.
    EXPECT_EQ(row->folder(), nullptr) << "a reused row starts without a folder";

    // The POP3 server folder is no place to move to: the row waits.
    const auto remote = messageIn(m_pop, m_pop->remoteFolderName());
    panel = openRule(nullptr, remote);
    row = panel->actionItems().first();
    EXPECT_EQ(row->actionTag(), ZActionItem::Move);
    EXPECT_EQ(row->folder(), nullptr);
    QTest::keyClicks(panel->descriptionField(), QStringLiteral("Home"));
    // The name is typed already and the criterion comes from the message, so the folder is the one
    // thing still wanted. Setting it below is enough to enable OK.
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
    // The literals are the tag values of the rows: 0 is Move and 11 is Sound, as in the check
    // before, and 12 is the dock badge that the new row chose for itself.
    ASSERT_EQ(tags(panel), (QList<qint64>{0, 11, 12}));
    // After a move only notices and programs; each notice once.
    const QList<qint64> afterMove = enabledTags(panel->actionItems().at(2));
    // A row does not count its own choice as taken. This third row holds 12, so 12 stays enabled
    // for it, while 11 is left out because the second row already has Sound.
    EXPECT_EQ(afterMove, (QList<qint64>{12, 13, 14, 51}));
    EXPECT_FALSE(panel->actionItems().at(1)->isActionEnabled(ZActionItem::Redirect));

    // Two sound rows: both rows have the sound item disabled.
    chooseAction(panel->actionItems().at(2), ZActionItem::Sound);
    // Each of the two rows now finds Sound in the other one, so both have it disabled. The helper
    // can bring this about because setCurrentIndex also accepts an item that is disabled.
    EXPECT_FALSE(panel->actionItems().at(1)->isActionEnabled(ZActionItem::Sound));
    EXPECT_FALSE(panel->actionItems().at(2)->isActionEnabled(ZActionItem::Sound));

    // A delete before a copy: the copy row cannot turn into a delete, nor
    // the first row into a move after which a copy stands.
    panel->actionItems().at(2)->deleteButton()->click();
    panel->actionItems().at(1)->deleteButton()->click();
    zServeFor(0);
    ASSERT_EQ(panel->actionItems().size(), 1);
    // A single row cannot be deleted, so the sheet keeps at least one action row to work with. As
    // soon as a second row is added, the first becomes deletable.
    EXPECT_FALSE(panel->actionItems().first()->isDeletable());
    chooseAction(panel->actionItems().first(), ZActionItem::Copy);
    panel->actionItems().first()->addButton()->click();
    EXPECT_TRUE(panel->actionItems().first()->isDeletable());
    chooseAction(panel->actionItems().at(1), ZActionItem::Delete);
    // The rows are now Copy and then Delete, and the question is what the upper one may turn into.
    // A second delete is out, and so is a move, as another action on the message would follow it.
    // Mark stays possible, because it may stand before a delete.
    EXPECT_FALSE(panel->actionItems().first()->isActionEnabled(ZActionItem::Delete));
    EXPECT_FALSE(panel->actionItems().first()->isActionEnabled(ZActionItem::Move));
    EXPECT_TRUE(panel->actionItems().first()->isActionEnabled(ZActionItem::Mark));
}

TEST_F(ZRuleSheetsTest, ADockActionThatBadgesAndBouncesIsTwoRowsAndTwoActions)
{
    ZRulePanel *panel = openRule(std::make_shared<ZRule>(
        QStringLiteral("dock"), ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains),
        ZActionList{std::make_shared<ZDockAction>(7)}));
    // The dock type is a sum: 1 is the badge, 2 a bounce and 4 more keeps it bouncing. So 7 opens
    // as a badge row (1) and a bounce row with its box ticked (6). OK then saves two actions of
    // type 1 and 6, which together ask for the same as the one of type 7.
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
    // The row's action() is built from the controls as they stand, so the change is seen without
    // pressing OK: type 2 opened with the box clear, and ticking it gives 2 + 4 = 6.
    EXPECT_EQ(std::dynamic_pointer_cast<ZDockAction>(row->action())->type(), 6);
    panel->cancelButtonClicked();
}

TEST_F(ZRuleSheetsTest, AStoredRuleClosedWithOKUnchangedIsWrittenBackByteForByte)
{
    const auto folder = localFolder(QStringLiteral("Archive"));
    // These two terms are joined by Or and then combined by And with the accounts term. That is
    // the nesting the sheet has to take apart into rows, match pop-up and account items, and put
    // together again on OK.
    ZSearchTermList criteria{
        ZReceivedDateTerm::termWithType(ZComparisonTerm::Greater, qint64(-3), ZDateTerm::Day),
        ZSubjectTerm::termWithPattern(QStringLiteral("report"), ZStringTerm::BeginsWith),
    };
    const auto accounts = ostrel::accountsTermWithAccounts({m_pop, m_imap});
    // The rules gather what a rewrite could easily change: a reply, which the sheet cannot edit, a
    // redirect with Cc and Bcc, a copy into an account id that none of the accounts has, types
    // other than those of a new rule, and a charset named x-unknown.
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
    // The bytes are read from the file on disk, so the comparison covers the whole path from the
    // sheet through the rule and the manager to the archive.
    const QByteArray before = file.readAll();
    file.close();

    for (qint64 i = 0; i < m_manager->numberOfRules(); ++i) {
        ZRulePanel *panel = openRule(m_manager->ruleAtIndex(i));
        // OK must be enabled as soon as the rule is shown. This also settles that a reply the
        // sheet cannot edit, and a copy to an account that is not there, do not hold a stored rule
        // back, whereas an accounts criterion whose accounts are all gone does.
        ASSERT_TRUE(panel->OKButton()->isEnabled()) << panel->invalidReason().toStdString();
        panel->OKButton()->click();
        ASSERT_NE(m_made, nullptr);
        // The rule made by the sheet takes the place of the stored one at the same index, which
        // keeps the order in the archive. Without this the manager would write its untouched rules
        // again and the comparison would prove nothing.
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
    // Tag 1 is the any-match choice, which follows from the Or in the stored criteria. The Or
    // holds two terms and gives two rows; the accounts term beside it becomes ticks on the account
    // items and takes no row.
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
    // Key clicks type at the cursor and do not replace what is there, so the old address is
    // selected first.
    to->selectAll();
    QTest::keyClicks(to, QStringLiteral("z@example.org"));
    const auto redirect = std::dynamic_pointer_cast<ZRedirectAction>(panel->actionItems().at(1)->action());
    ASSERT_NE(redirect, nullptr);
    EXPECT_EQ(redirect->recipients(), (QVariantMap{{"To", "z@example.org"}, {"Cc", "c@example.org"}, {"Bcc", "b@example.org"}}));
    // The row marked Unsupported still hands out an action of the stored class. That is how a
    // reply gets through OK although the sheet has no controls for it.
    EXPECT_EQ(panel->actionItems().first()->action()->className(), QStringLiteral("ZReplyAction"));
    panel->cancelButtonClicked();
}

TEST_F(ZRuleSheetsTest, OKWaitsWhileAnyRowOrTheAccountsAreIncomplete)
{
    ZRulePanel *panel = openRule(std::make_shared<ZRule>(
        QStringLiteral("r"), ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains),
        ZActionList{std::make_shared<ZFlaggedAction>()}));
    // The sheet starts out complete. Each disabled OK button below is therefore caused by the one
    // change made just before it.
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
    // Each case has one value that its action lacks, and complete supplies it through the row's
    // own control. The check can then look at both sides: no action and no OK before, and OK
    // enabled after.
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
    // The lambdas refer to row, which stays the same object through all cases; only its chosen
    // action changes.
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
        // An incomplete row gives null and not a half-filled action, so nothing unfinished can get
        // into a rule.
        EXPECT_EQ(row->action(), nullptr);
        c.complete();
        EXPECT_TRUE(panel->OKButton()->isEnabled()) << panel->invalidReason().toStdString();
    }

    // A program others may change, or a folder, is refused with a reason.
    chooseAction(row, ZActionItem::RunProgram);
    for (const QString &path : {program, m_data.path()}) {
        SCOPED_TRACE(path.toStdString());
        // The group's write permission is what gets the program refused: the same file with owner
        // rights alone is accepted below. The call runs for the folder as well, where it has no
        // bearing on the result.
        QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::WriteGroup);
        // Without clearing the field, the second path would be typed behind the first one.
        row->fileField()->clear();
        QTest::keyClicks(row->fileField(), path);
        EXPECT_FALSE(panel->OKButton()->isEnabled());
        EXPECT_FALSE(row->invalidReason().isEmpty());
        // isHidden() asks about the label itself, while isVisible() would also depend on the
        // widgets around it.
        EXPECT_FALSE(row->reasonLabel()->isHidden());
        EXPECT_EQ(row->action(), nullptr);
    }
    // A change of the file's mode sends the row no edit, so the path is cleared and typed anew
    // below to have the program judged again.
    QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    row->fileField()->clear();
    QTest::keyClicks(row->fileField(), program);
    EXPECT_TRUE(panel->OKButton()->isEnabled()) << row->invalidReason().toStdString();
    panel->cancelButtonClicked();

    // Accounts that are all gone: shown, and fixed before OK.
    const auto gone = std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), QStringLiteral("Old")}});
    // The account is known to the manager just long enough for the term to be built from it. After
    // the removal the term names an account that no longer exists, as in a rule that has outlived
    // its account.
    ZAccountManager::sharedAccountManager()->addAccount(gone);
    const auto accounts = ostrel::accountsTermWithAccounts({gone});
    ZAccountManager::sharedAccountManager()->removeAccount(gone);
    panel = openRule(std::make_shared<ZRule>(
        QStringLiteral("r"),
        ZAndTerm::termWithTerm(accounts, ZSubjectTerm::termWithPattern(QStringLiteral("x"), ZStringTerm::Contains)),
        ZActionList{std::make_shared<ZFlaggedAction>()}));
    EXPECT_FALSE(panel->OKButton()->isEnabled());
    // The sheet does not switch to any account by itself, since that would widen a rule made for
    // one account to the mail of all of them. The user has to choose it.
    EXPECT_FALSE(panel->anyAccountItem()->isChecked());
    panel->anyAccountItem()->trigger();
    EXPECT_TRUE(panel->OKButton()->isEnabled());
    panel->OKButton()->click();
    ASSERT_NE(m_made, nullptr);
    // Choosing any account drops the accounts term. One term is left of the And, and the rule gets
    // this bare subject term without an And around it.
    EXPECT_EQ(m_made->criteria()->className(), QStringLiteral("ZSubjectTerm"));
}

TEST_F(ZRuleSheetsTest, TheFilterSheetOffersPOP3AccountsAndKeepsDownloadAndDelete)
{
    ZFilterPanel *panel = ZFilterPanel::sharedFilterPanel();
    std::shared_ptr<ZFilter> made;
    // The handler outlives this lambda and holds made by reference, so a sheet opened with it has
    // to be answered before the test returns. Because made is reset first, a later null check
    // means that this sheet has made no filter.
    const auto open = [&](const std::shared_ptr<ZFilter> &filter) {
        made.reset();
        panel->beginSheetForFilter(filter, nullptr, m_host.get(), nullptr,
                                   [&](ZAbstractRulePanel *sheet, int code, const QVariant &) {
                                       if (code == ZAbstractRulePanel::OK)
                                           made = static_cast<ZFilterPanel *>(sheet)->filter();
                                   });
    };
    const auto subject = ZSubjectTerm::termWithPattern(QStringLiteral("big"), ZStringTerm::Contains);
    // The pop-up's order is not the order of the types: type 1 is the first item (index 0) and
    // type 0 the second, while 2 and 3 stand at their own index. Code that took the index for the
    // type would swap the first two, which these rows would catch.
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
        // The criteria that come back need not be the object that went in, so the archived bytes
        // are compared.
        EXPECT_EQ(archivedSheetObject(made->criteria()), archivedSheetObject(subject));
    }

    open(nullptr);
    QStringList offered;
    for (QAction *item : panel->accountItems())
        offered << item->text();
    // The fixture has a local, a POP3 and an IMAP account, and only the POP3 one may be offered.
    EXPECT_EQ(offered, QStringList{"Home"});
    ASSERT_EQ(panel->searchTermItems().size(), 1);
    EXPECT_EQ(panel->searchTermItems().first()->type(), ZSearchTermItem::Filter);
    // A filter row has no Body among its targets; -1 is the answer for a tag that the pop-up does
    // not hold.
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
    // Key events and focus need an active window. Until it is active there may be no focus widget
    // at all to send Tab to.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    // With OSTREL_GRAB_DIR set, a picture of the sheet is saved there for looking at. It plays no
    // part in the checks, and without the variable nothing is written.
    if (const QByteArray dir = qgetenv("OSTREL_GRAB_DIR"); !dir.isEmpty())
        window->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/rule-sheet.png"));
    QList<QWidget *> expected;
    // Collects what Tab should reach: visible, enabled widgets whose policy includes Tab focus.
    // Direct children of a scroll area, such as its viewport, are left out because the area itself
    // stands for them.
    for (QWidget *w : window->findChildren<QWidget *>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus) &&
            !qobject_cast<QAbstractScrollArea *>(w->parentWidget()))
            expected << w;
    panel->descriptionField()->setFocus(Qt::TabFocusReason);
    QList<QWidget *> reached;
    // The walk ends when the focus comes back to a widget already seen, so a closed ring is walked
    // once. The bound ends it in any event: with 20 expected controls, Tab is pressed at most 60
    // times.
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

namespace {

// The rows of a list lie whole inside it with no room left under them;
// returns the height of the rest of the sheet (the window less the list
// and less the sheet's reason line, which comes and goes with what is
// missing) once a layout pass ran.
int sheetReasonHeight(QDialog *window)
{
    // Only direct children of the window are searched, because action rows have reason labels of
    // their own. Those count towards the height of their row and must not be taken off a second
    // time.
    auto *label = window->findChild<QLabel *>(QStringLiteral("reasonLabel"), Qt::FindDirectChildrenOnly);
    // A shown line costs its own height and one layout spacing: a label of 16 pixels with a
    // spacing of 6 takes 22. A hidden or empty label counts as 0.
    return label && label->isVisible() && !label->text().isEmpty() ? label->height() + window->layout()->spacing() : 0;
}

int sheetHeightBesideRows(QDialog *window, ZLineLayoutView *list)
{
    // Pending events run first and the layout is then made to take effect, so the heights read
    // below are the settled ones.
    QApplication::processEvents();
    window->layout()->activate();
    const int reason = sheetReasonHeight(window);
    // QRect::bottom() is the last pixel inside the rectangle, hence the + 1: a row at y 0 with a
    // height of 30 has its bottom at 29 and needs 30. The largest value is used, so the order of
    // the subviews does not matter.
    int bottom = 0;
    for (QWidget *row : list->subviews())
        bottom = std::max(bottom, row->geometry().bottom() + 1);
    EXPECT_GT(bottom, 0);
    EXPECT_LE(bottom, list->height()) << "a row is cut off";
    EXPECT_LE(list->height() - bottom, 2) << "room left under the rows";
    // This stays constant when the window follows its rows. With a window of 400, a list of 60 and
    // no reason line the rest is 340; if two more rows make the list 180, the window has to be 520
    // to give 340 again.
    return window->height() - list->height() - reason;
}

std::shared_ptr<ZSearchTerm> sheetSubjects(int count)
{
    ZSearchTermList terms;
    for (int i = 0; i < count; ++i)
        terms << ZSubjectTerm::termWithPattern(QStringLiteral("s%1").arg(i), ZStringTerm::Contains);
    // A single term is returned bare, as a rule with one criterion has it, and more are joined by
    // And. The cast gives both branches of the conditional the same type.
    return count == 1 ? terms.first() : std::shared_ptr<ZSearchTerm>(ZAndTerm::termWithTerms(terms));
}

} // namespace

// Rows come and go while the sheet is up, and a stored rule with more rows
// is set up in the hidden window before it shows: the window takes exactly
// the rows' height each time, and a layout pass does not undo it.
TEST_F(ZRuleSheetsTest, TheSheetsGrowAndShrinkWithTheirRowsAlsoBeforeTheyAreShown)
{
    ZRulePanel *rules = ZRulePanel::sharedRulePanel();
    ZFilterPanel *filters = ZFilterPanel::sharedFilterPanel();
    // The tests below ask for a single action each time. The height of the action list is part of
    // what sheetHeightBesideRows returns, so it has to stay the same while the criteria rows vary.
    const auto marks = [](int count) {
        ZActionList actions;
        for (int i = 0; i < count; ++i)
            actions << std::make_shared<ZDeleteAction>(false);
        return actions;
    };
    // The two panels are opened by different calls with different objects. Behind open they look
    // alike, and the same measurements run on both.
    struct Case {
        const char *name;
        ZAbstractRulePanel *panel;
        std::function<void(int criteria)> open;
    };
    const Case cases[] = {
        {"rule", rules, [&](int criteria) {
             rules->beginSheetForRule(std::make_shared<ZRule>(QStringLiteral("r"), sheetSubjects(criteria), marks(1)), nullptr,
                                      m_host.get(), nullptr, {});
         }},
        {"filter", filters, [&](int criteria) {
             filters->beginSheetForFilter(std::make_shared<ZFilter>(QStringLiteral("f"), sheetSubjects(criteria),
                                                                    ZFilterAction::actionWithType(1)),
                                          nullptr, m_host.get(), nullptr, {});
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.open(1);
        QDialog *window = c.panel->window();
        ZLineLayoutView *list = c.panel->criteriaLLView();
        ASSERT_TRUE(window->isVisible());
        // Taken with one row, these two heights are the reference for the whole case: rest must
        // not change with the number of rows, and oneRow must come back exactly at the end.
        const int rest = sheetHeightBesideRows(window, list);
        const int oneRow = list->height();
        // Two more rows by their add buttons (filled in, so that no reason
        // line joins the sheet), then one away again.
        c.panel->searchTermItems().first()->addButton()->click();
        c.panel->searchTermItems().last()->addButton()->click();
        ASSERT_EQ(c.panel->searchTermItems().size(), 3);
        for (ZSearchTermItem *row : c.panel->searchTermItems())
            if (auto *value = row->mainView()->findChild<QLineEdit *>(QStringLiteral("valueField")))
                value->setText(QStringLiteral("x"));
        EXPECT_EQ(sheetHeightBesideRows(window, list), rest);
        // More than twice the height of one row means that the third row got its room too, and not
        // just the second.
        EXPECT_GT(list->height(), 2 * oneRow);
        const int threeRows = list->height();
        c.panel->searchTermItems().at(1)->deleteButton()->click();
        EXPECT_EQ(sheetHeightBesideRows(window, list), rest);
        EXPECT_LT(list->height(), threeRows);
        c.panel->cancelButtonClicked();
        ASSERT_FALSE(window->isVisible());

        // Four rows set up while the window is hidden, then one.
        c.open(4);
        ASSERT_EQ(c.panel->searchTermItems().size(), 4);
        EXPECT_EQ(sheetHeightBesideRows(window, list), rest);
        EXPECT_GT(list->height(), threeRows);
        c.panel->cancelButtonClicked();
        c.open(1);
        EXPECT_EQ(sheetHeightBesideRows(window, list), rest);
        // Equality is needed here: any height left over from the four-row rule would show as a
        // difference.
        EXPECT_EQ(list->height(), oneRow);
        c.panel->cancelButtonClicked();
    }

    // The rule sheet's actions take their room the same way.
    rules->beginSheetForRule(std::make_shared<ZRule>(QStringLiteral("r"), sheetSubjects(1), marks(1)), nullptr, m_host.get(),
                             nullptr, {});
    QDialog *window = rules->window();
    // The same sum as in sheetHeightBesideRows, for the action list this time. New action rows may
    // lack a value and bring up the reason line, so its height is taken off at each reading.
    const int beside = window->height() - rules->actionsLLView()->height() - sheetReasonHeight(window);
    const int oneAction = rules->actionsLLView()->height();
    rules->actionItems().first()->addButton()->click();
    rules->actionItems().first()->addButton()->click();
    ASSERT_EQ(rules->actionItems().size(), 3);
    QApplication::processEvents();
    window->layout()->activate();
    EXPECT_EQ(window->height() - rules->actionsLLView()->height() - sheetReasonHeight(window), beside);
    EXPECT_GT(rules->actionsLLView()->height(), 2 * oneAction);
    rules->cancelButtonClicked();
    rules->beginSheetForRule(std::make_shared<ZRule>(QStringLiteral("r"), sheetSubjects(1), marks(1)), nullptr, m_host.get(),
                             nullptr, {});
    QApplication::processEvents();
    window->layout()->activate();
    EXPECT_EQ(rules->actionsLLView()->height(), oneAction) << "a stored rule's one action, set up while hidden";
    EXPECT_EQ(window->height() - rules->actionsLLView()->height() - sheetReasonHeight(window), beside);
    rules->cancelButtonClicked();
}

namespace {

// The row's value field (the text its string condition looks for).
QLineEdit *sheetValueField(ZSearchTermItem *row)
{
    // Null if the row's present condition has no such field, so callers check the result before
    // they use it.
    return row->mainView()->findChild<QLineEdit *>(QStringLiteral("valueField"));
}

// Presses Tab in the focused widget until the widget has the focus.
void sheetTabTo(QWidget *widget)
{
    // Does nothing if the widget has the focus already. The limit of 60 keeps the test from
    // hanging when Tab cannot get there, and the ASSERT then leaves this helper only; that is why
    // callers wrap it in ASSERT_NO_FATAL_FAILURE.
    for (int i = 0; i < 60 && QApplication::focusWidget() != widget; ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), widget) << widget->objectName().toStdString();
}

// Moves the focused pop-up to the item with the text by the keyboard.
void sheetKeyToItem(QComboBox *popUp, const QString &text)
{
    const int target = popUp->findText(text);
    ASSERT_GE(target, 0) << text.toStdString();
    // Each key moves one item towards the target: from index 1 to index 4 takes three presses of
    // Down. As many presses as there are items cover the longest way, from no selection at -1 to
    // the last item.
    for (int i = 0; i < popUp->count() && popUp->currentIndex() != target; ++i)
        QTest::keyClick(popUp, popUp->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
    ASSERT_EQ(popUp->currentIndex(), target);
}

} // namespace

TEST_F(ZRuleSheetsTest, ANewFilterIsMadeWithTheKeyboardAlone)
{
    ZFilterPanel *panel = ZFilterPanel::sharedFilterPanel();
    std::shared_ptr<ZFilter> made;
    panel->beginSheetForFilter(nullptr, nullptr, m_host.get(), nullptr,
                               [&](ZAbstractRulePanel *sheet, int code, const QVariant &) {
                                   if (code == ZAbstractRulePanel::OK)
                                       made = static_cast<ZFilterPanel *>(sheet)->filter();
                               });
    QDialog *window = panel->window();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window));
    panel->descriptionField()->setFocus(Qt::TabFocusReason);
    QTest::keyClicks(panel->descriptionField(), QStringLiteral("Big mail"));

    ZSearchTermItem *row = panel->searchTermItems().first();
    ASSERT_NO_FATAL_FAILURE(sheetTabTo(row->targetPopUp()));
    // The text is looked up by tag, so the test does not depend on how the item is worded.
    ASSERT_NO_FATAL_FAILURE(sheetKeyToItem(row->targetPopUp(), row->targetPopUp()->itemText(
                                                              zak::ZAK_itemWithTag(row->targetPopUp(), ZSearchTermItem::Subject))));
    // Fetched after the target was chosen, so that it is the field belonging to the Subject
    // condition.
    QLineEdit *field = sheetValueField(row);
    ASSERT_TRUE(field);
    ASSERT_NO_FATAL_FAILURE(sheetTabTo(field));
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("invoice"));
    // A second row through its add button, pressed with Space.
    ASSERT_NO_FATAL_FAILURE(sheetTabTo(row->addButton()));
    QTest::keyClick(row->addButton(), Qt::Key_Space);
    ASSERT_EQ(panel->searchTermItems().size(), 2);
    ZSearchTermItem *second = panel->searchTermItems().last();
    QLineEdit *secondField = sheetValueField(second);
    ASSERT_TRUE(secondField);
    ASSERT_NO_FATAL_FAILURE(sheetTabTo(secondField));
    QTest::keyClicks(secondField, QStringLiteral("ann"));
    ASSERT_NO_FATAL_FAILURE(sheetTabTo(panel->actionPopUp()));
    ASSERT_NO_FATAL_FAILURE(sheetKeyToItem(panel->actionPopUp(), panel->actionPopUp()->itemText(0)));
    EXPECT_TRUE(panel->OKButton()->isEnabled());
    // Return goes to the widget with the focus, here the action pop-up, and not to the OK button.
    // The filter is made only if the dialog passes the key on to its default button.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    ASSERT_NE(made, nullptr) << "Return pressed the default button";
    EXPECT_EQ(made->name(), QStringLiteral("Big mail"));
    EXPECT_FALSE(window->isVisible());
    // Two rows give an And, so a new filter starts out matching all of its criteria. The target of
    // the second row was left as it came, so its presence is checked below and its content is not.
    const auto criteria = std::dynamic_pointer_cast<ZAndTerm>(made->criteria());
    ASSERT_TRUE(criteria && criteria->terms());
    ASSERT_EQ(criteria->terms()->size(), 2);
    EXPECT_EQ(archivedSheetObject(criteria->terms()->at(0)),
              archivedSheetObject(ZSubjectTerm::termWithPattern(QStringLiteral("invoice"), ZStringTerm::Contains)));
}

// The choosers of a rule's action rows: the folder chooser for a move, a
// directory for saving attachments, a program to run; each answer lands in
// the row and in the rule made by OK, and a cancelled chooser changes
// nothing.
TEST_F(ZRuleSheetsTest, TheActionRowsChoosersFillTheirRows)
{
    const auto target = localFolder(QStringLiteral("Kept"));
    ZTempDir disk;
    ASSERT_TRUE(QDir().mkpath(disk.path() + QStringLiteral("/saved")));
    const QString program = disk.path() + QStringLiteral("/tool.sh");
    {
        // The inner block ends the life of the QFile, which flushes and closes the file before its
        // mode is set and a row judges it.
        QFile file(program);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("#!/bin/sh\nexit 0\n");
    }
    // Only the owner may write to the program. With write permission for the group the row would
    // refuse it and OK would stay disabled.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    ZRulePanel *panel = openRule(nullptr);
    ASSERT_EQ(panel->actionItems().size(), 1);
    // The name and the criterion are filled in first, so that from here on the action rows alone
    // decide about OK.
    panel->descriptionField()->setText(QStringLiteral("Keep"));
    ASSERT_TRUE(sheetValueField(panel->searchTermItems().first()));
    sheetValueField(panel->searchTermItems().first())->setText(QStringLiteral("x"));
    panel->actionItems().first()->addButton()->click();
    panel->actionItems().first()->addButton()->click();
    ASSERT_EQ(panel->actionItems().size(), 3);
    ZActionItem *move = panel->actionItems().at(0);
    ZActionItem *save = panel->actionItems().at(1);
    ZActionItem *run = panel->actionItems().at(2);
    chooseAction(move, ZActionItem::Move);
    chooseAction(save, ZActionItem::SaveAttachments);
    chooseAction(run, ZActionItem::RunProgram);

    // Answers the next modal chooser: cancel it, or pick in it.
    // Answers the next modal chooser: cancels it, or picks in it once the
    // pick says it is done (a chooser may still be filling its rows).
    QDialog *sheet = panel->window();
    // Has to be called before the click that opens the chooser, since that click does not return
    // until the chooser is closed. The timer fires inside the chooser's event loop. One call
    // answers one chooser: the timer goes on until it has met one, then stops and deletes itself.
    const auto answer = [sheet](std::function<bool(QDialog *)> pick) {
        auto *timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [timer, pick, sheet] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            // The rule sheet is a modal dialog too and can be the active one until the chooser is
            // up. Without this test the timer would pick in the sheet or cancel it.
            if (!dialog || !dialog->isVisible() || dialog == sheet) return;
            // A pick that returns false is tried again at the next tick, 20 milliseconds later.
            if (pick && !pick(dialog)) return;
            timer->stop();
            timer->deleteLater();
            if (!pick)
                dialog->reject();
        });
        timer->start(20);
    };
    const auto pickFile = [](const QString &path) {
        return [path](QDialog *dialog) {
            auto *files = qobject_cast<QFileDialog *>(dialog);
            EXPECT_TRUE(files) << dialog->metaObject()->className();
            // A dialog of another kind is closed all the same, as the click that opened it would
            // otherwise never return and the test would hang.
            if (!files) {
                dialog->reject();
                return true;
            }
            // The chooser is taken to the parent directory and the entry is selected there. This
            // works for a file and for a directory alike: for the path ending in /saved, the
            // directory shown is the one that contains it.
            files->setDirectory(QFileInfo(path).absolutePath());
            files->selectFile(path);
            // QFileDialog declares accept() protected while it is public in QDialog, hence the
            // cast. The call is virtual, so the file dialog's own accept() still runs.
            static_cast<QDialog *>(files)->accept();
            return true;
        };
    };
    // Cancelled: the rows stay incomplete.
    answer(nullptr);
    move->folderChooseButton()->click();
    answer(nullptr);
    save->directoryChooseButton()->click();
    EXPECT_TRUE(move->folderField()->text().isEmpty());
    EXPECT_TRUE(save->directoryField()->text().isEmpty());
    EXPECT_FALSE(panel->OKButton()->isEnabled());

    answer([](QDialog *dialog) {
        auto *outline = dialog->findChild<QTreeView *>();
        if (!outline) return false;
        // Opens the whole tree; what is not there yet makes the pick return false, and it starts
        // over at the next tick.
        outline->expandAll();
        const QAbstractItemModel *model = outline->model();
        QModelIndex kept;
        // The top level of the tree holds the accounts and the level below them their folders, so
        // the folder is looked for under each account until it is found.
        for (int account = 0; account < model->rowCount() && !kept.isValid(); ++account) {
            const QModelIndex parent = model->index(account, 0);
            for (int row = 0; row < model->rowCount(parent) && !kept.isValid(); ++row)
                if (model->index(row, 0, parent).data().toString() == QStringLiteral("Kept"))
                    kept = model->index(row, 0, parent);
        }
        if (!kept.isValid()) return false;
        outline->setCurrentIndex(kept);
        outline->selectionModel()->select(kept, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("ok"));
        // OK in the chooser may still be disabled right after the selection, in which case the
        // click would do nothing. The pick waits for it.
        if (!ok || !ok->isEnabled()) return false;
        ok->click();
        return true;
    });
    move->folderChooseButton()->click();
    answer(pickFile(disk.path() + QStringLiteral("/saved")));
    save->directoryChooseButton()->click();
    answer(pickFile(program));
    run->fileChooseButton()->click();
    // A row without a folder gives an empty string, so the check fails with a readable difference
    // instead of reading through a null pointer.
    EXPECT_EQ(move->folder() ? move->folder()->fullName() : QString(), QStringLiteral("Kept"));
    // Both sides are cleaned, so a trailing or doubled slash in the chooser's answer does not
    // count as a difference.
    EXPECT_EQ(QDir::cleanPath(save->directoryField()->text()), QDir::cleanPath(disk.path() + QStringLiteral("/saved")));
    EXPECT_EQ(run->fileField()->text(), program);
    // Collected for the failure message alone: the sheet's and the rows' reason labels together
    // tell what still keeps OK disabled.
    QStringList reasons;
    for (QLabel *label : sheet->findChildren<QLabel *>())
        if (label->objectName().contains(QStringLiteral("reason"), Qt::CaseInsensitive) && !label->text().isEmpty())
            reasons << label->text();
    ASSERT_TRUE(panel->OKButton()->isEnabled()) << reasons.join(QLatin1Char('|')).toStdString();
    panel->OKButton()->click();
    ASSERT_TRUE(m_made);
    ASSERT_EQ(m_made->actions().size(), 3);
    const auto moved = std::dynamic_pointer_cast<ZTransferAction>(m_made->actions().at(0));
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->folderFullName(), QStringLiteral("Kept"));
    const auto saved = std::dynamic_pointer_cast<ZSaveAttachmentsAction>(m_made->actions().at(1));
    ASSERT_TRUE(saved);
    EXPECT_EQ(QDir::cleanPath(saved->path()), QDir::cleanPath(disk.path() + QStringLiteral("/saved")));
}
