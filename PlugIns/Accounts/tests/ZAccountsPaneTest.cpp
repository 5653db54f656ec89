// The Accounts pane as a user meets it, in the real preferences window:
// an IMAP account added with the keyboard alone and checked against the
// private Dovecot, its password in the keyring and in no settings; the
// list reordered by keyboard and an account removed; bad input refused in
// place; an unreadable account list left alone. Under with-keyring.sh
// (OSTREL_ACCOUNTS_KEYRING set) the passwords go to a real Secret Service,
// otherwise to an in-memory keychain.
#include "Ostrel/accounts/ZAccount.h"
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZIMAPAccount.h"
#include "Ostrel/accounts/ZIMAPProperty.h"
#include "Ostrel/accounts/ZSMTPServer.h"
#include "Ostrel/accounts/ZSMTPServerManager.h"
#include "Ostrel/accounts/ZSendingProperty.h"
#include "Ostrel/accounts/ZServiceProperty.h"
#include "Ostrel/app/ZAccountsPaneOpening.h"
#include "Ostrel/core/ZApplicationFolders.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/wiring/ZProgramWiring.h"
#include "Platform/core/ZUserDefaults.h"
#include "Platform/keychain/ZMemoryKeychainStore.h"
#include "PlugIns/Accounts/ZAccountFieldChecks.h"
#include "PlugIns/PaneSupport/tests/ZPaneTestSupport.h"
#include "TestSupport/ZDovecotServer.h"
#include "TestSupport/ZLogCapture.h"
#include "TestSupport/ZTempDir.h"
#include "TestSupport/ZTestWait.h"
#include "ZAppKit/extensions/ZLocalMimeData.h"
#include "ZAppKit/preferences/ZPreferencePane.h"
#include "ZAppKit/preferences/ZPreferencesController.h"
#include "ZAppKit/tests/ZAccessibilityRecorder.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZBasic/support/ZAuthenticator.h"
#include "ZBasic/support/ZKeychain.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"
#include "ZNet/ZCertificateTrust.h"

#include <QApplication>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

using namespace zpanetest;

namespace {

const QString accountsUser = QStringLiteral("alice");
// The keyboard test searches the settings and the configuration files for this text after the
// account is saved, so it has to be something that would not occur there by chance.
const QString accountsSecret = QStringLiteral("s3cret-pw:1");

bool usesRealKeyring()
{
    return qEnvironmentVariableIsSet("OSTREL_ACCOUNTS_KEYRING");
}

// Every text anywhere in a settings tree.
void collectTexts(const QVariant &value, QStringList &texts)
{
    // Walks maps and lists to their leaves. Map keys are collected as well as values, so a text
    // used as a key is found too.
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap map = value.toMap();
        for (auto it = map.cbegin(); it != map.cend(); ++it) {
            texts << it.key();
            collectTexts(it.value(), texts);
        }
    } else if (value.typeId() == QMetaType::QVariantList) {
        for (const QVariant &element : value.toList())
            collectTexts(element, texts);
    } else {
        // A leaf is added twice, as text and as the hex digits of its bytes. The caller searches
        // for both forms of the password, so one kept as raw bytes does not slip past the text
        // search.
        texts << value.toString() << QString::fromLatin1(value.toByteArray().toHex());
    }
}

class ZAccountsPaneTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ZProgramWiring::installLocalStoreMaker();
        ZJobCenter::mainThreadCenter(); // the job events of Check are posted through it
        // Dropping the shared managers makes the next use load them anew. It happens before the
        // fresh defaults are set, so what a test finds comes from its own settings and not from
        // the test before it.
        ZAccountManager::setSharedAccountManager(nullptr);
        ZSMTPServerManager::setSharedSMTPServerManager(nullptr);
        ZUserDefaults::setStandardUserDefaults(std::make_shared<ZUserDefaults>());
        m_savedDataHome = qgetenv("XDG_DATA_HOME");
        // Moves the application's data folder into the temporary directory before
        // prepareApplicationSupportFolder runs, so account folders are made there. The old value
        // is kept for TearDown.
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_data.path()));
        ASSERT_TRUE(ostrel::prepareApplicationSupportFolder().isNull());
        // In both branches m_keychain is the keychain the tests read back from: the default one
        // under the real keyring, otherwise an in-memory one that is also handed to
        // ZServiceProperty.
        if (usesRealKeyring()) {
            ZServiceProperty::setKeychain(nullptr);
            m_keychain = ZKeychain::defaultKeychain();
        } else {
            m_keychain = std::make_shared<ZKeychain>(std::make_shared<ZMemoryKeychainStore>());
            ZServiceProperty::setKeychain(m_keychain);
        }
        ZMiscProperty::sharedProperty()->setUsesKeychain(true);
        // Stands in for the user at system alerts: the text is noted and the default answer given,
        // so no test blocks on one. TearDown expects the list to be empty, which makes an
        // unexpected alert fail the test that raised it.
        ZSystemAlert::setResponder([this](const ZSystemAlert::Request &request) {
            alerts << request.header + QStringLiteral(" | ") + request.message;
            return ZSystemAlert::Response::Default;
        });
    }
    void TearDown() override
    {
        // The panes go first, while the managers, defaults and keychain they work with are still
        // in place.
        closePanes();
        ZAuthenticator::setDefaultAuthenticator(nullptr);
        ZAccountManager::setSharedAccountManager(nullptr);
        ZSMTPServerManager::setSharedSMTPServerManager(nullptr);
        // The responder captured this fixture, so it must be taken out before the fixture is
        // destroyed.
        ZSystemAlert::setResponder(nullptr);
        ZServiceProperty::setKeychain(nullptr);
        qputenv("XDG_DATA_HOME", m_savedDataHome);
        ZUserDefaults::setStandardUserDefaults(nullptr);
        EXPECT_TRUE(alerts.isEmpty()) << alerts.join(QLatin1Char('\n')).toStdString();
    }

    static ZUserDefaults &defaults() { return ZUserDefaults::standardUserDefaults(); }
    static QVariantList storedAccounts() { return defaults().objectForKey(QStringLiteral("Accounts")).toList(); }

    // Looks below the pane's view, so open must have run first. The sheet's own controls are
    // looked up below the sheet with control instead.
    template <typename T> T *find(const char *name) { return control<T>(view, name); }
    QTableView *table() { return find<QTableView>("accountsTable"); }
    int selectedRow()
    {
        const QModelIndexList rows = table()->selectionModel()->selectedRows();
        return rows.isEmpty() ? -1 : rows.first().row();
    }
    // Relies on the naming of the labels: the reason for portField stands in a label called
    // portFieldError. An empty answer means that no reason is shown.
    QString error(const char *field)
    {
        auto *label = find<QLabel>((QByteArray(field) + "Error").constData());
        // isHidden asks whether the label itself was hidden. isVisible would also be false for a
        // label on an editor page that is not in front.
        return label && !label->isHidden() ? label->text() : QString();
    }
    void open()
    {
        // The pane is opened by its identifier through the preferences window. The pointer is kept
        // for find, and is replaced when a test closes the panes and opens them again.
        view = openPane(ZAccountsPaneIdentifier);
        ASSERT_NE(view, nullptr);
        QWidget *window = view->window();
        window->show();
        window->activateWindow();
        QApplication::setActiveWindow(window);
        // Keys are sent to the application's focus widget, which exists only while one of its
        // windows is active, so the tests wait for activation before they type.
        ASSERT_TRUE(zWaitUntil([&] { return window->isVisible() && QApplication::activeWindow() == window; }));
    }
    // The pane open on one stored IMAP account, its row chosen.
    void openOnOneIMAPAccount()
    {
        // The account joins the manager before the pane opens, so the list already has its row 0
        // to select. It has a host name but no user name, and saveChanges is not called here.
        ZAccountManager::sharedAccountManager()->addAccount(ZAccount::accountWithProperties<ZIMAPAccount>(
            {{QStringLiteral("Name"), QStringLiteral("Mail")},
             {QStringLiteral("Receiving"), QVariantMap{{QStringLiteral("HostName"), QStringLiteral("imap.example.org")}}}}));
        ASSERT_NO_FATAL_FAILURE(open());
        table()->selectionModel()->setCurrentIndex(table()->model()->index(0, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
    // The keyboard's way: the focus must be on the named control.
    ::testing::AssertionResult focusIs(const char *name)
    {
        QWidget *focus = QApplication::focusWidget();
        if (focus && focus->objectName() == QLatin1String(name))
            return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "focus on " << (focus ? focus->objectName().toStdString() : "nothing")
                                             << ", not " << name;
    }
    // Sends the key to whatever has the focus and not to a named control, so a broken tab order
    // shows up as a failure. Some widget must have the focus.
    void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key), modifiers);
    }
    // Types into the focused control, which must be the named one, then tabs on.
    void typeAt(const char *name, const QString &typed)
    {
        ASSERT_TRUE(focusIs(name));
        if (!typed.isEmpty())
            QTest::keyClicks(QApplication::focusWidget(), typed);
        key(Qt::Key_Tab);
    }
    std::shared_ptr<ZAccount> addLocalAccount(const QString &name)
    {
        auto account = ZAccount::accountWithProperties<ZLocalAccount>({{QStringLiteral("Name"), name}});
        ZAccountManager::sharedAccountManager()->addAccount(account);
        // The result is dropped; the store is asked for while the account is being set up. The
        // account is in the manager by now but not yet saved, so callers that need it in the
        // settings call saveChanges.
        account->localStore();
        return account;
    }
    // Reads the manager and not the table, so the order checked is that of the accounts themselves
    // and not just of what the list displays.
    static QStringList names()
    {
        QStringList list;
        for (const auto &account : ZAccountManager::sharedAccountManager()->accounts())
            list << account->name();
        return list;
    }

    ZTempDir m_data;
    QByteArray m_savedDataHome;
    std::shared_ptr<ZKeychain> m_keychain;
    QStringList alerts;
    QWidget *view = nullptr;
};

// Adds a private Dovecot server with one user to the pane's fixture. The server is started once
// for the suite and shared by its tests, so a test that leaves mail in it has to clear it again.
class ZAccountsPaneDovecot : public ZAccountsPaneTest {
protected:
    static void SetUpTestSuite()
    {
        s_server = new ZDovecotServer({{accountsUser, accountsSecret}});
        // Makes the server's own anchors the trusted ones, so that the STARTTLS connection to it
        // can be verified. It needs the server object first, for the path.
        ZCertificateTrust::setShared(std::make_shared<ZCertificateTrust>(nullptr, s_server->anchorsPath()));
    }
    static void TearDownTestSuite()
    {
        ZCertificateTrust::setShared(nullptr);
        delete s_server;
        s_server = nullptr;
    }
    void SetUp() override
    {
        ZAccountsPaneTest::SetUp();
        // Checked before each test, because the server is started in a static function that checks
        // nothing itself. The failure text then says why it did not start.
        ASSERT_TRUE(s_server->isRunning()) << s_server->failure().toStdString();
    }
    static ZDovecotServer *s_server;
};
ZDovecotServer *ZAccountsPaneDovecot::s_server = nullptr;

} // namespace

TEST(ZAccountFieldChecks, RefuseWhatCannotReachTheSettings)
{
    using namespace zaccounts;
    // The checks are called while this table is built, and each returns a reason, empty when the
    // input is accepted. The loop compares just whether there is a reason; the wording of two of
    // them is checked after it.
    const struct {
        const char *name;
        QString reason;
        bool refused;
    } cases[] = {
        {"plain host", controlCharacterReason(QStringLiteral("imap.example.org"), QStringLiteral("host name")), false},
        {"host with a newline", controlCharacterReason(QStringLiteral("imap.example.org\nX"), QStringLiteral("host name")), true},
        {"user with a tab", controlCharacterReason(QStringLiteral("al\tice"), QStringLiteral("user name")), true},
        {"name with DEL", controlCharacterReason(QStringLiteral("Work\x7f"), QStringLiteral("account name")), true},
        {"port 143", portReason(QStringLiteral("143")), false},
        {"port left empty (the default)", portReason(QString()), false},
        {"port 0", portReason(QStringLiteral("0")), true},
        {"port 65536", portReason(QStringLiteral("65536")), true},
        {"port 99999", portReason(QStringLiteral("99999")), true},
        {"port in words", portReason(QStringLiteral("imap")), true},
        {"one address", addrSpecListReason(QStringLiteral("a@example.org"), true), false},
        {"two addresses", addrSpecListReason(QStringLiteral("a@example.org, b@mail.example.org"), true), false},
        {"quoted local part", addrSpecListReason(QStringLiteral("\"a b\"@example.org"), true), false},
        {"a@@b", addrSpecListReason(QStringLiteral("a@@b"), true), true},
        {"no domain", addrSpecListReason(QStringLiteral("a@"), true), true},
        {"no local part", addrSpecListReason(QStringLiteral("@example.org"), true), true},
        {"a display name is not an address", addrSpecListReason(QStringLiteral("Al <a@example.org>"), true), true},
        {"required and empty", addrSpecListReason(QString(), true), true},
        {"header list", addressListReason(QStringLiteral("Al <a@example.org>, b@example.org")), false},
        {"header list with a@@b", addressListReason(QStringLiteral("Al <a@example.org>, a@@b")), true},
        {"header list empty", addressListReason(QStringLiteral("  ")), false},
    };
    // The port rows sit on both sides of the range: 0 and 65536 are the nearest numbers outside 1
    // to 65535. A port left empty passes, since it stands for the default.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(!c.reason.isEmpty(), c.refused) << c.reason.toStdString();
    }
    // The wording matters beyond this test: the pane tests below expect these same two texts
    // beside the port and address fields, the second with the refused input quoted in it.
    EXPECT_EQ(portReason(QStringLiteral("99999")), QStringLiteral("The port must be a number from 1 to 65535."));
    EXPECT_EQ(addrSpecListReason(QStringLiteral("a@@b"), true),
              QStringLiteral("\"a@@b\" is not an address of the form name@example.org."));
}

TEST_F(ZAccountsPaneDovecot, AddsAnIMAPAccountByKeyboardChecksItAndKeepsThePasswordInTheKeychain)
{
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(table()->model()->rowCount(), 0);
    table()->setFocus();
    ASSERT_TRUE(focusIs("accountsTable"));
    // Remove and the move buttons wait for an account: Tab skips them.
    key(Qt::Key_Tab);
    // Also shows that the list is empty: with an account selected, Remove would be the stop after
    // Add, and the steps below would start from another place.
    ASSERT_TRUE(focusIs("addButton"));
    key(Qt::Key_Space);
    ASSERT_TRUE(focusIs("kindPopUp"));
    EXPECT_EQ(find<QComboBox>("kindPopUp")->currentText(), QStringLiteral("IMAP"));
    key(Qt::Key_Tab);
    // From here to replyToField the calls walk the first page in tab order. The pop-ups and the
    // copy fields get no text and keep what a new account starts with.
    typeAt("nameField", QStringLiteral("Work"));
    typeAt("fullNameField", QStringLiteral("Alice Example"));
    typeAt("addressesField", QStringLiteral("alice@example.org"));
    typeAt("outgoingServerPopUp", QString());
    typeAt("serversButton", QString());
    typeAt("signaturePopUp", QString());
    typeAt("ccField", QString());
    typeAt("bccField", QString());
    ASSERT_TRUE(focusIs("replyToField"));
    // The next page of the editor.
    key(Qt::Key_Tab, Qt::ControlModifier);
    EXPECT_EQ(find<QTabWidget>("editorTabs")->currentIndex(), 1);
    // From the tab bar, Tab goes into the page.
    for (int i = 0; i < 2 && !focusIs("hostField"); ++i)
        key(Qt::Key_Tab);
    typeAt("hostField", QStringLiteral("127.0.0.1"));
    // The test server says which port it listens on, so the default port cannot be used and the
    // field must be filled.
    typeAt("portField", QString::number(s_server->imapPort()));
    typeAt("userField", accountsUser);
    // A wrong password first: the server's answer, and nothing is kept.
    typeAt("passwordField", QStringLiteral("wrong"));
    // Passed without a press of Space. The password is found in the keychain at the end, so the
    // box must be ticked for a new account from the start.
    typeAt("savePasswordCheckBox", QString());
    ASSERT_TRUE(focusIs("securityPopUp"));
    // One step down from the first entry gives STARTTLS, which is stored as type 2 and not as its
    // row number; the stored value is checked further on.
    key(Qt::Key_Down); // STARTTLS
    EXPECT_EQ(find<QComboBox>("securityPopUp")->currentText(), QStringLiteral("STARTTLS"));
    key(Qt::Key_Tab);
    typeAt("authenticationPopUp", QString());
    ASSERT_TRUE(focusIs("checkButton"));
    auto *result = find<QLabel>("checkResultLabel");
    key(Qt::Key_Space);
    // The check runs on while the event loop turns, so its outcome is waited for in the label. The
    // limit is set explicitly because a real server has to answer.
    ASSERT_TRUE(zWaitUntil([&] { return result->text().startsWith(QStringLiteral("The check failed")); }, 15000))
        << result->text().toStdString();
    EXPECT_TRUE(result->text().contains(QStringLiteral("uthentication failed"), Qt::CaseInsensitive))
        << result->text().toStdString();
    // The new account joins the manager when it is committed, so a failed check must leave the
    // settings without any entry.
    EXPECT_TRUE(storedAccounts().isEmpty());

    // Back to the password, the right one, and Check again.
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Backtab, Qt::ShiftModifier);
    // Four steps back from Check: authentication, security, the save check box, then the password.
    // Four steps forward lead to Check again.
    ASSERT_TRUE(focusIs("passwordField"));
    // Selects the wrong password so that typing replaces it; otherwise the new text would be added
    // to the old.
    key(Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), accountsSecret);
    for (int i = 0; i < 4; ++i)
        key(Qt::Key_Tab);
    ASSERT_TRUE(focusIs("checkButton"));
    key(Qt::Key_Space);
    // Compares the whole text, since the label may still hold the earlier failure when the second
    // check starts.
    ASSERT_TRUE(zWaitUntil([&] { return result->text() == QStringLiteral("The server accepted the user name and password."); }, 15000))
        << result->text().toStdString();
    EXPECT_TRUE(storedAccounts().isEmpty()) << "a check saves nothing";

    // Closing the window writes the account.
    ASSERT_TRUE(ZPreferencesController::sharedPreferencesController()->windowShouldClose());
    const QVariantList stored = storedAccounts();
    ASSERT_EQ(stored.size(), 1);
    const QVariantMap entry = stored.first().toMap();
    // The entry names the class to make again and keeps its values apart under Properties. The
    // restart below depends on both parts.
    EXPECT_EQ(entry.value(QStringLiteral("AccountType")).toString(), QStringLiteral("ZIMAPAccount"));
    const QVariantMap properties = entry.value(QStringLiteral("Properties")).toMap();
    EXPECT_EQ(properties.value(QStringLiteral("Name")).toString(), QStringLiteral("Work"));
    // The offered Sent and Drafts stay unstored: the server's marked folders may take their place.
    EXPECT_FALSE(properties.contains(QStringLiteral("OutboxFolderName")));
    EXPECT_FALSE(properties.contains(QStringLiteral("DraftFolderName")));
    const QVariantMap receiving = properties.value(QStringLiteral("Receiving")).toMap();
    EXPECT_EQ(receiving.value(QStringLiteral("HostName")).toString(), QStringLiteral("127.0.0.1"));
    // Type 2 is STARTTLS, as chosen with the Down key. The two automatic checks below were not
    // touched in the form, so they show what a new account starts with.
    EXPECT_EQ(receiving.value(QStringLiteral("SSLType")).toInt(), 2);
    EXPECT_TRUE(receiving.value(QStringLiteral("CheckAutomatically")).toBool());
    EXPECT_TRUE(receiving.value(QStringLiteral("CheckOnStartup")).toBool());
    EXPECT_EQ(properties.value(QStringLiteral("Sending")).toMap().value(QStringLiteral("EmailAddress")).toString(),
              QStringLiteral("alice@example.org"));
    // Searches the settings in memory, keys and values alike, for the password as text and as hex
    // digits.
    QStringList texts;
    collectTexts(defaults().persistentDomain(), texts);
    for (const QString &text : texts)
        EXPECT_FALSE(text.contains(accountsSecret) || text.contains(QString::fromLatin1(accountsSecret.toUtf8().toHex())));
    // The same search on disk, over the raw bytes of the files below the configuration folder, so
    // it does not depend on how the settings are parsed.
    QDirIterator files(QString::fromLocal8Bit(qgetenv("XDG_CONFIG_HOME")), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_FALSE(file.readAll().contains(accountsSecret.toUtf8())) << file.fileName().toStdString();
    }
    // The keychain item is found by scheme, user, host and port together, so the port the server
    // chose is part of the name.
    const QString item = QStringLiteral("imap://alice@127.0.0.1:%1").arg(s_server->imapPort());
    EXPECT_EQ(m_keychain->internetPasswordForURL(ZURL::fromString(item)), accountsSecret);

    // A restart: the manager loads "Accounts" anew; the password comes from
    // the keychain (no prompt: there is no authenticator) and the server's
    // Inbox is listed.
    ASSERT_TRUE(s_server->addMessage(accountsUser, "From: b@example.org\r\nSubject: hi\r\n\r\nhello\r\n"));
    // The pane is closed before the manager it works with is dropped. The next call to
    // sharedAccountManager then reads the stored list, as a new start of the program would.
    closePanes();
    ZAccountManager::setSharedAccountManager(nullptr);
    const auto accounts = ZAccountManager::sharedAccountManager()->accounts();
    ASSERT_EQ(accounts.size(), 1);
    // The cast shows that the stored AccountType brought back an IMAP account and not some other
    // kind.
    auto imap = std::dynamic_pointer_cast<ZIMAPAccount>(accounts.first());
    ASSERT_TRUE(imap);
    EXPECT_TRUE(QFileInfo(imap->directoryPath()).isDir()) << "the account has its folder";
    const auto store = imap->receivingStore();
    // No password was given to this new account object, so a connection without an exception shows
    // that it was read from the keychain.
    ASSERT_NO_THROW(store->connect());
    const auto inbox = store->defaultFolder()->folderForName(QStringLiteral("INBOX"));
    ASSERT_TRUE(inbox->exists());
    inbox->openWithMode(ZFolder::ReadOnly);
    // The one message is the one added above, so the count shows that the right mailbox of the
    // right user was opened.
    EXPECT_EQ(inbox->messageCount(), 1);
    inbox->close(false);
    store->close();
    // The server outlives this test, so the message is removed for the sake of others that use it.
    s_server->clearMail(accountsUser);
}

TEST_F(ZAccountsPaneTest, ReordersByKeyboardAndRemovesAnAccountLeavingItsFolder)
{
    // The three are saved before the pane opens, so the later reloads start from a stored list.
    // The first is kept because its identifier and folder are followed through moves, a rename and
    // the removal.
    const auto first = addLocalAccount(QStringLiteral("First"));
    addLocalAccount(QStringLiteral("Second"));
    addLocalAccount(QStringLiteral("Third"));
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->saveChanges());
    ASSERT_NO_FATAL_FAILURE(open());
    ASSERT_EQ(table()->model()->rowCount(), 3);
    // Opened for an account (the main window's Accounts item): that row.
    ASSERT_TRUE(ostrel::showAccountsPane(ostrel::ZAccountsPaneStart::ShowList, first->identifier()));
    EXPECT_EQ(selectedRow(), 0);
    ASSERT_TRUE(ostrel::showAccountsPane(ostrel::ZAccountsPaneStart::ShowList,
                                         ZAccountManager::sharedAccountManager()->accounts().at(1)->identifier()));
    EXPECT_EQ(selectedRow(), 1);
    table()->setFocus();
    // Selects Third, in row 2. Two moves up take First, Second, Third through First, Third, Second
    // to Third, First, Second, with the selection following to row 0.
    table()->selectionModel()->setCurrentIndex(table()->model()->index(2, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    key(Qt::Key_Up, Qt::ControlModifier);
    key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Third"), QStringLiteral("First"), QStringLiteral("Second")}));
    EXPECT_EQ(selectedRow(), 0);
    // One down swaps Third with First, so the selection is in row 1; the move up after it restores
    // Third, First, Second for the drag.
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("First"), QStringLiteral("Third"), QStringLiteral("Second")}));
    EXPECT_EQ(selectedRow(), 1);
    key(Qt::Key_Up, Qt::ControlModifier);
    EXPECT_EQ(selectedRow(), 0);
    // Dragging within the list moves too; a drag from elsewhere is refused.
    QAbstractItemModel *model = table()->model();
    // The drop row counts positions before the dragged row is taken out, so 3 means after the
    // last: Third leaves row 0 and the list becomes First, Second, Third. mimeData hands its
    // object to the caller, hence the delete.
    QMimeData *dragged = model->mimeData({model->index(0, 0)});
    ASSERT_TRUE(model->dropMimeData(dragged, Qt::MoveAction, 3, 0, QModelIndex()));
    delete dragged;
    EXPECT_EQ(names(), (QStringList{QStringLiteral("First"), QStringLiteral("Second"), QStringLiteral("Third")}));
    ZLocalMimeData foreign;
    // Sets the type name by hand with a value that did not come from this model, so the type alone
    // must not be enough for a drop.
    foreign.setObject(QStringLiteral("ZAccountPboardType"), QVariant::fromValue(quintptr(1)));
    EXPECT_FALSE(model->canDropMimeData(&foreign, Qt::MoveAction, 0, 0, QModelIndex()));
    // The other direction: dragging row 2 to position 0 gives Third, First, Second again, the
    // order the rest of the test counts on.
    dragged = model->mimeData({model->index(2, 0)});
    ASSERT_TRUE(model->dropMimeData(dragged, Qt::MoveAction, 0, 0, QModelIndex()));
    delete dragged;
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Third"), QStringLiteral("First"), QStringLiteral("Second")}));
    // A rename with the move: the identifier and folder stay.
    const QString identifier = first->identifier();
    const QString folder = first->directoryPath();
    // After the drags First is in row 1, which the text of the name field confirms before it is
    // changed.
    table()->selectionModel()->setCurrentIndex(table()->model()->index(1, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    auto *name = find<QLineEdit>("nameField");
    EXPECT_EQ(name->text(), QStringLiteral("First"));
    name->setFocus();
    name->selectAll();
    QTest::keyClicks(name, QStringLiteral("Renamed"));
    // No button is pressed to save: closing the panes is what writes the typed name.
    closePanes();

    // Loads the list again from the settings, so the order and the new name seen here were stored
    // and not just held in memory.
    ZAccountManager::setSharedAccountManager(nullptr);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Third"), QStringLiteral("Renamed"), QStringLiteral("Second")}));
    const auto renamed = ZAccountManager::sharedAccountManager()->accountAtIndex(1);
    EXPECT_EQ(renamed->identifier(), identifier);
    EXPECT_EQ(renamed->directoryPath(), folder);

    // Remove asks, names the folder that stays, and the list loses it.
    ASSERT_NO_FATAL_FAILURE(open());
    table()->setFocus();
    table()->selectionModel()->setCurrentIndex(table()->model()->index(1, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    find<QPushButton>("removeButton")->click();
    // The question is an alert on the pane, so the click returns and the alert has to be waited
    // for. Nothing is removed until it is answered with true.
    QMessageBox *question = waitForAlert(view);
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->informativeText().contains(folder) || question->text().contains(folder))
        << question->informativeText().toStdString();
    answerAlert(question, true);
    EXPECT_EQ(names(), (QStringList{QStringLiteral("Third"), QStringLiteral("Second")}));
    // Collected from the settings as well, because the manager's list alone would not show that
    // the removal was saved.
    QStringList storedNames;
    for (const QVariant &entry : storedAccounts())
        storedNames << entry.toMap().value(QStringLiteral("Properties")).toMap().value(QStringLiteral("Name")).toString();
    EXPECT_EQ(storedNames, (QStringList{QStringLiteral("Third"), QStringLiteral("Second")}));
    EXPECT_TRUE(QFileInfo(folder).isDir()) << "the account's folder stays on disk";
    EXPECT_EQ(table()->model()->rowCount(), 2);
}

TEST_F(ZAccountsPaneTest, TheMainWindowsAccountsItemSelectsTheAccountAndOpensItsEditor)
{
    addLocalAccount(QStringLiteral("First"));
    const auto second = addLocalAccount(QStringLiteral("Second"));
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->saveChanges());
    ASSERT_NO_FATAL_FAILURE(open());
    table()->setFocus();
    // Opening the pane selects the first account, so the change to row 1 below comes from the call
    // and not from the start.
    ASSERT_EQ(selectedRow(), 0);
    // What the main window's "editAccount:" does: the pane by its
    // identifier, then selectAccount: and editClicked: by name.
    ZLogCapture log;
    ASSERT_TRUE(ostrel::editAccountInPane(second));
    // A pane that lacks one of the two names would leave this text in the log, so its absence
    // shows that both slots were found.
    EXPECT_FALSE(log.contains(QStringLiteral("does not answer"))) << "the pane answers both by name";
    EXPECT_EQ(selectedRow(), 1);
    auto *name = find<QLineEdit>("nameField");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), QStringLiteral("Second"));
    // Asks the window for its focus widget and not the application, so this does not depend on
    // which window is active.
    EXPECT_EQ(view->window()->focusWidget(), name) << "the editor is open with the keyboard in it";
    // An account the list does not hold leaves the selection as it was.
    const auto stranger = ZAccount::accountWithProperties<ZLocalAccount>({{QStringLiteral("Name"), QStringLiteral("Gone")}});
    // The call succeeds although the account is not in the list, so its result says nothing about
    // the account being found; the unchanged row is what counts.
    ASSERT_TRUE(ostrel::editAccountInPane(stranger));
    EXPECT_EQ(selectedRow(), 1);
}

TEST_F(ZAccountsPaneTest, RefusesBadInputInPlaceAndWritesNothing)
{
    const auto mail = ZAccount::accountWithProperties<ZIMAPAccount>(
        {{QStringLiteral("Name"), QStringLiteral("Mail")},
         {QStringLiteral("Receiving"), QVariantMap{{QStringLiteral("HostName"), QStringLiteral("imap.example.org")},
                                                   {QStringLiteral("UserName"), accountsUser}}}});
    ZAccountManager::sharedAccountManager()->addAccount(mail);
    addLocalAccount(QStringLiteral("Local"));
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->saveChanges());
    // Compared after each refusal and after each revert, so even a partly written edit would be
    // noticed.
    const QVariant before = defaults().objectForKey(QStringLiteral("Accounts"));
    ASSERT_NO_FATAL_FAILURE(open());
    table()->selectionModel()->setCurrentIndex(table()->model()->index(0, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);

    // Each row holds a field, the text put into it and the reason expected beside it. The fields
    // lie on more than one page of the editor.
    const struct {
        const char *field;
        QString typed;
        QString reason;
    } cases[] = {
        {"portField", QStringLiteral("99999"), QStringLiteral("The port must be a number from 1 to 65535.")},
        {"hostField", QStringLiteral("imap.example.org\nRCPT TO:<x@y>"), QStringLiteral("The host name contains a control character.")},
        {"addressesField", QStringLiteral("a@@b"), QStringLiteral("\"a@@b\" is not an address of the form name@example.org.")},
        {"userField", QStringLiteral("alice\r\n"), QStringLiteral("The user name contains a control character.")},
        {"nameField", QString(), QStringLiteral("Enter a name for the account.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.field);
        auto *field = find<QLineEdit>(c.field);
        ASSERT_NE(field, nullptr);
        // Kept to show that the revert at the end of the round restores the field. The next round
        // needs that too, since a leftover error would be reported in its place.
        const QString kept = field->text();
        // setText does not emit textEdited as typing does, so the signal is sent by hand for code
        // that listens to it.
        field->setText(c.typed);
        Q_EMIT field->textEdited(c.typed);
        // Leaving for another account is refused, with the reason beside the field.
        table()->selectionModel()->setCurrentIndex(table()->model()->index(1, 0),
                                                   QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The table had been told to go to row 1, so row 0 here means the pane moved the selection
        // back.
        EXPECT_EQ(selectedRow(), 0);
        EXPECT_EQ(error(c.field), c.reason);
        EXPECT_EQ(field->accessibleDescription(), c.reason);
        // A widget on a page that is not in front cannot have the focus, so this also shows that
        // the editor turned to the page with the refused field.
        EXPECT_EQ(QApplication::focusWidget(), field);
        EXPECT_EQ(defaults().objectForKey(QStringLiteral("Accounts")), before);
        // Leaving the pane is refused too; Cancel Changes restores the stored values.
        EXPECT_EQ(shownPane()->shouldUnselect(), ZPreferencePane::UnselectCancel);
        find<QPushButton>("revertButton")->click();
        EXPECT_EQ(field->text(), kept);
        EXPECT_TRUE(error(c.field).isEmpty());
    }
    // The account in memory is checked as well as the settings: a refused host must not have
    // reached its setter.
    EXPECT_EQ(mail->receivingProperty()->hostName(), QStringLiteral("imap.example.org"));
    // With the edits reverted, leaving is allowed, and it must not change the stored list.
    EXPECT_EQ(shownPane()->shouldUnselect(), ZPreferencePane::UnselectNow);
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("Accounts")), before);

    // A good edit is written on the way to the next account, which is then shown.
    find<QLineEdit>("portField")->setText(QStringLiteral("1143"));
    table()->selectionModel()->setCurrentIndex(table()->model()->index(1, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(selectedRow(), 1);
    EXPECT_EQ(find<QLineEdit>("nameField")->text(), QStringLiteral("Local"));
    // The value is checked in the account and in the settings, and once more in the field after
    // coming back to the row.
    EXPECT_EQ(mail->receivingProperty()->port(), 1143);
    const QVariantMap written = storedAccounts().first().toMap().value(QStringLiteral("Properties")).toMap();
    EXPECT_EQ(written.value(QStringLiteral("Receiving")).toMap().value(QStringLiteral("Port")).toInt(), 1143);
    table()->selectionModel()->setCurrentIndex(table()->model()->index(0, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_EQ(find<QLineEdit>("portField")->text(), QStringLiteral("1143"));
    const QVariant afterEdit = defaults().objectForKey(QStringLiteral("Accounts"));

    // A half-filled new account is refused, never saved, and dropped by Cancel Changes.
    ostrel::showAccountsPane(ostrel::ZAccountsPaneStart::AddAccount);
    EXPECT_TRUE(focusIs("kindPopUp"));
    // The new account has a row of its own at once, the third, though nothing of it is stored yet.
    EXPECT_EQ(table()->model()->rowCount(), 3);
    // A name alone is not enough: an IMAP account needs a host too, and that is the reason shown.
    // Reverting takes the row away instead of restoring values.
    find<QLineEdit>("nameField")->setText(QStringLiteral("Half"));
    EXPECT_EQ(shownPane()->shouldUnselect(), ZPreferencePane::UnselectCancel);
    EXPECT_EQ(error("hostField"), QStringLiteral("Enter the incoming server's host name."));
    find<QPushButton>("revertButton")->click();
    EXPECT_EQ(table()->model()->rowCount(), 2);
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("Accounts")), afterEdit);
}

TEST_F(ZAccountsPaneTest, AnAccountListThatIsNoListIsLeftAloneUntilAnAccountIsAdded)
{
    // A text where a list is expected stands for damaged settings. Opening and closing the pane
    // must not overwrite it.
    defaults().setObject(QStringLiteral("not a list"), QStringLiteral("Accounts"));
    ZLogCapture log;
    ASSERT_NO_FATAL_FAILURE(open());
    EXPECT_EQ(table()->model()->rowCount(), 0);
    // Exactly one line: the problem is reported, and not again by each part that asks for the
    // accounts.
    EXPECT_EQ(log.count(), 1) << log.lines().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("\"Accounts\" is not a list")));
    EXPECT_EQ(table()->model()->rowCount(), 0);
    closePanes();
    EXPECT_EQ(defaults().objectForKey(QStringLiteral("Accounts")).toString(), QStringLiteral("not a list"));

    // A local account added by keyboard replaces it with a list.
    ASSERT_NO_FATAL_FAILURE(open());
    find<QPushButton>("addButton")->setFocus();
    key(Qt::Key_Space);
    ASSERT_TRUE(focusIs("kindPopUp"));
    // Two steps down from IMAP reach Local, which needs no server, so a name is enough to make the
    // account complete.
    key(Qt::Key_Down);
    key(Qt::Key_Down);
    EXPECT_EQ(find<QComboBox>("kindPopUp")->currentText(), QStringLiteral("Local"));
    key(Qt::Key_Tab);
    typeAt("nameField", QStringLiteral("Archive"));
    // Asking whether the pane may be left is what writes the account, so the settings can be read
    // while the pane is still open.
    EXPECT_EQ(shownPane()->shouldUnselect(), ZPreferencePane::UnselectNow);
    const QVariantList stored = storedAccounts();
    ASSERT_EQ(stored.size(), 1);
    EXPECT_EQ(stored.first().toMap().value(QStringLiteral("AccountType")).toString(), QStringLiteral("ZLocalAccount"));
}

TEST_F(ZAccountsPaneTest, OutgoingServersAreAddedEditedAndChosen)
{
    const auto mail = ZAccount::accountWithProperties<ZIMAPAccount>(
        {{QStringLiteral("Name"), QStringLiteral("Mail")},
         {QStringLiteral("Receiving"), QVariantMap{{QStringLiteral("HostName"), QStringLiteral("imap.example.org")},
                                                   {QStringLiteral("UserName"), accountsUser}}}});
    ZAccountManager::sharedAccountManager()->addAccount(mail);
    ASSERT_TRUE(ZAccountManager::sharedAccountManager()->saveChanges());
    ASSERT_NO_FATAL_FAILURE(open());
    table()->selectionModel()->setCurrentIndex(table()->model()->index(0, 0),
                                               QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    find<QPushButton>("serversButton")->click();
    auto *sheet = find<QDialog>("serversSheet");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(zWaitUntil([&] { return sheet->isVisible(); }));
    // Adds a server with no host and selects it, so the fields filled in below belong to it.
    control<QPushButton>(sheet, "addServerButton")->click();
    auto *host = control<QLineEdit>(sheet, "serverHostField");
    // A bad port is refused in place; the sheet stays.
    host->setText(QStringLiteral("smtp.example.org"));
    // The first Done must fail on the port alone, as the host is already filled in. The edits stay
    // in the fields, so just the port has to be replaced.
    control<QLineEdit>(sheet, "serverPortField")->setText(QStringLiteral("99999"));
    control<QPushButton>(sheet, "doneButton")->click();
    EXPECT_TRUE(sheet->isVisible());
    EXPECT_EQ(control<QLabel>(sheet, "serverErrorLabel")->text(), QStringLiteral("The port must be a number from 1 to 65535."));
    control<QLineEdit>(sheet, "serverPortField")->setText(QStringLiteral("587"));
    control<QLineEdit>(sheet, "serverUserField")->setText(accountsUser);
    control<QLineEdit>(sheet, "serverPasswordField")->setText(QStringLiteral("smtp-secret"));
    control<QCheckBox>(sheet, "serverSavePasswordCheckBox")->setChecked(true);
    // Row 1 is STARTTLS, stored as type 2. The authentication row set next is stored as it is, so
    // its 2 is 2 again.
    control<QComboBox>(sheet, "serverSecurityPopUp")->setCurrentIndex(1);
    control<QComboBox>(sheet, "serverAuthenticationPopUp")->setCurrentIndex(2);
    // Row 0 means each account's own server, so the one server added is row 1. Its entry exists
    // already because adding a server rebuilds this pop-up.
    control<QComboBox>(sheet, "defaultServerPopUp")->setCurrentIndex(1);
    control<QPushButton>(sheet, "doneButton")->click();
    ASSERT_TRUE(zWaitUntil([&] { return !sheet->isVisible(); }));

    const auto servers = ZSMTPServerManager::sharedSMTPServerManager();
    ASSERT_EQ(servers->numberOfSMTPServers(), 1);
    const auto server = servers->SMTPServerAtIndex(0);
    EXPECT_EQ(server->hostName(), QStringLiteral("smtp.example.org"));
    EXPECT_EQ(server->port(), 587);
    EXPECT_EQ(server->SSLType(), 2);
    EXPECT_EQ(server->authType(), 2);
    ASSERT_TRUE(servers->defaultSMTPServer());
    EXPECT_EQ(servers->defaultSMTPServer()->identifier(), server->identifier());
    const QVariantList stored = defaults().objectForKey(QStringLiteral("SMTPServers")).toList();
    ASSERT_EQ(stored.size(), 1);
    // The stored entry has no password field; the keychain holds it under a URL with the server's
    // user, host and port.
    EXPECT_FALSE(stored.first().toMap().contains(QStringLiteral("Password")));
    EXPECT_EQ(m_keychain->internetPasswordForURL(ZURL::fromString(QStringLiteral("smtp://alice@smtp.example.org:587"))),
              QStringLiteral("smtp-secret"));

    // The account chooses it.
    auto *popUp = find<QComboBox>("outgoingServerPopUp");
    // One entry more than the single server. The editor was open before the server existed, so its
    // pop-up must have been filled again since.
    ASSERT_EQ(popUp->count(), 2);
    popUp->setCurrentIndex(1);
    EXPECT_EQ(shownPane()->shouldUnselect(), ZPreferencePane::UnselectNow);
    ASSERT_TRUE(mail->SMTPServer());
    EXPECT_EQ(mail->SMTPServer()->identifier(), server->identifier());
}

// A pop-up with the focus takes Ctrl+Tab for its own search unless the
// editor turns the page first; the sheet's Done is one stop of its own.
TEST_F(ZAccountsPaneTest, PagesTurnFromAPopUpAndTheSheetsDoneIsReachedAlone)
{
    ASSERT_NO_FATAL_FAILURE(openOnOneIMAPAccount());
    auto *tabs = find<QTabWidget>("editorTabs");
    struct Case {
        const char *focus;
        int key;
        Qt::KeyboardModifiers modifiers;
        int page;
    };
    // The editor has four pages, counted from 0. Going back from page 0 must land on page 3, by
    // either of the two key combinations for it.
    const Case cases[] = {
        {"outgoingServerPopUp", Qt::Key_Tab, Qt::ControlModifier, 1},
        {"securityPopUp", Qt::Key_Tab, Qt::ControlModifier, 2},
        {"nameField", Qt::Key_PageUp, Qt::ControlModifier, 3}, // round from the first page
        {"signaturePopUp", Qt::Key_Backtab, Qt::ControlModifier | Qt::ShiftModifier, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.focus);
        QWidget *control = find<QWidget>(c.focus);
        ASSERT_NE(control, nullptr);
        // Turns to the page that holds the control first, as a widget on a hidden page cannot take
        // the focus.
        for (int i = 0; i < tabs->count(); ++i)
            if (tabs->widget(i)->isAncestorOf(control)) tabs->setCurrentIndex(i);
        control->setFocus();
        ASSERT_TRUE(focusIs(c.focus));
        key(c.key, c.modifiers);
        EXPECT_EQ(tabs->currentIndex(), c.page);
    }

    find<QPushButton>("serversButton")->click();
    auto *sheet = find<QDialog>("serversSheet");
    ASSERT_NE(sheet, nullptr);
    ASSERT_TRUE(zWaitUntil([&] { return sheet->isVisible(); }));
    // Keys go to the active window's focus, so the sheet is activated before Tab is pressed.
    QApplication::setActiveWindow(sheet);
    control<QWidget>(sheet, "serversList")->setFocus();
    ZAccessibilityRecorder recorder;
    bool reached = false;
    // The bound ends the loop if Done cannot be reached by Tab, and the test then fails instead of
    // hanging.
    for (int i = 0; i < 20 && !reached; ++i) {
        key(Qt::Key_Tab);
        reached = focusIs("doneButton");
    }
    ASSERT_TRUE(reached) << "Tab reaches Done";
    auto *done = control<QPushButton>(sheet, "doneButton");
    EXPECT_TRUE(recorder.contains(done, QAccessible::Focus));
    // Only the button says it has the focus, not the box around it.
    for (QWidget *around = done->parentWidget(); around && around != sheet; around = around->parentWidget()) {
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(around);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->state().focused) << around->metaObject()->className();
    }
    key(Qt::Key_Space);
    EXPECT_TRUE(zWaitUntil([&] { return !sheet->isVisible(); }));

    // A new account offers its kind's folder names: an IMAP server's own
    // Sent and Drafts, a POP3 account's local Outbox and Draft.
    find<QPushButton>("addButton")->click();
    auto *kind = find<QComboBox>("kindPopUp");
    // IMAP comes twice so that switching back is tried too: the POP3 names must give way again and
    // not stay in the fields.
    const struct {
        const char *kind, *sent, *drafts;
    } kinds[] = {{"IMAP", "Sent", "Drafts"}, {"POP3", "Outbox", "Draft"}, {"IMAP", "Sent", "Drafts"}};
    for (const auto &k : kinds) {
        kind->setCurrentIndex(kind->findText(QLatin1String(k.kind)));
        EXPECT_EQ(find<QLineEdit>("sentFolderField")->text(), QLatin1String(k.sent)) << k.kind;
        EXPECT_EQ(find<QLineEdit>("draftsFolderField")->text(), QLatin1String(k.drafts)) << k.kind;
    }
    find<QPushButton>("revertButton")->click();
}

TEST_F(ZAccountsPaneTest, AScreenReaderHearsEachControlByNameInReadingOrder)
{
    ASSERT_NO_FATAL_FAILURE(openOnOneIMAPAccount());
    table()->setFocus();
    ZAccessibilityRecorder recorder;
    // One account: it cannot move, so the move buttons are left out of the
    // chain; the kind of a stored account is not editable.
    const char *order[] = {"addButton", "removeButton", "qt_tabwidget_tabbar", "nameField", "fullNameField",
                           "addressesField", "outgoingServerPopUp", "serversButton", "signaturePopUp",
                           "ccField", "bccField", "replyToField", "revertButton", "accountsTable"};
    for (const char *expected : order) {
        SCOPED_TRACE(expected);
        key(Qt::Key_Tab);
        QWidget *focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        EXPECT_EQ(focus->objectName(), QLatin1String(expected));
        // The recorder hears what assistive software is told, which is checked apart from the
        // focus itself. An empty name would leave the control announced without a label.
        EXPECT_TRUE(recorder.contains(focus, QAccessible::Focus)) << "the focus is announced";
        QAccessibleInterface *face = QAccessible::queryAccessibleInterface(focus);
        ASSERT_NE(face, nullptr);
        EXPECT_FALSE(face->text(QAccessible::Name).isEmpty());
    }
    // A refusal is read out with the field.
    auto *port = find<QLineEdit>("portField");
    port->setText(QStringLiteral("99999"));
    // Trying to leave is what runs the checks. The reason must then be the field's accessible
    // description, not just text in a label beside it.
    EXPECT_EQ(shownPane()->shouldUnselect(), ZPreferencePane::UnselectCancel);
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(port);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Description), QStringLiteral("The port must be a number from 1 to 65535."));
    // Restores the stored port, so no refused edit is left when TearDown closes the panes.
    find<QPushButton>("revertButton")->click();
}
