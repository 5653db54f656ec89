// Composers as menus, the toolbar and scripts see them: one validation for
// menu and toolbar items (Send without recipients, the header rows, word
// wrap with its two-state toolbar item, paste as quotation), the toolbar's
// priority and attachment items, and composers filled in and sent over the
// scripting service on a private bus, with a recording sender in place of
// the send road. Windows offscreen.
#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/app/ZAccountActions.h"
#include "Ostrel/app/ZMenuModel.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/editor/ZODocumentController.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Ostrel/mainwindow/editor/ZOEditorScripting.h"
#include "Ostrel/mainwindow/toolbar/ZToolbarController.h"
#include "Ostrel/mainwindow/window/ZProgramActions.h"
#include "Ostrel/scripting/service/ZScriptingFacade.h"
#include "Ostrel/scripting/service/ZScriptingService.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZPrivateBus.h"
#include "TestSupport/ZTestWait.h"
#include "ZAccountsTestSupport.h"
#include "ZComposerTestSupport.h"
#include "ZAppKit/application/ZActions.h"
#include "ZAppKit/controls/ZToolbarItems.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZMessage.h"

#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QMimeData>
#include <QTextEdit>
#include <QToolBar>
#include <QToolButton>
#include <QWidgetAction>
#include <QDir>
#include <QtTest/QTest>

namespace {

// Gives each test a running composer application, a document controller and one account called
// Home. Composers are opened through m_controller, and whatever they send lands in m_sent instead
// of leaving the program. The bus fixture further down builds on this one, so its tests have the
// same pieces and the same recorder.
class ZComposerScriptingTest : public ZAccountsTest {
protected:
    void SetUp() override
    {
        ZAccountsTest::SetUp();
        // The program's actions, as the wiring registers them for toolbars.
        ZActionRegistry::registerActions(ostrel::programActionNames());
        m_application = startComposerApplication();
        m_controller = ZODocumentController::sharedDocumentController();
        m_account = addComposerAccount(QStringLiteral("Home"), QStringLiteral("me@a.example"));
        // Sending is recorded, not done.
        ZOEditorDocument::setSender([this](ZOEditorDocument *composer) { m_sent << composer; });
    }
    void TearDown() override
    {
        // The recording lambda holds this fixture's address, so it is taken out before anything
        // else is pulled down. A send after that can't write into a fixture that is gone.
        ZOEditorDocument::setSender(nullptr);
        // Set-up undone in reverse: composers close while the application is still there, then the
        // application stops, and the accounts support goes last.
        closeComposers();
        stopComposerApplication(m_application);
        ZAccountsTest::TearDown();
    }

    // Looks only at the actions placed on the window's toolbar and matches on object name. Gives
    // null when there is no toolbar or the item was not let onto it, so callers assert the result
    // before using it.
    static QAction *toolbarItem(ZOEditorDocument *composer, const QString &identifier)
    {
        QToolBar *toolbar = composer->window()->findChild<QToolBar *>();
        if (!toolbar) return nullptr;
        for (QAction *item : toolbar->actions())
            if (item->objectName() == identifier) return item;
        return nullptr;
    }
    // Fills in only what a menu would send. Validation writes the title and the check mark back
    // into the item, so tests keep it in a variable and read it afterwards.
    static ZMenuItem menuItem(const char *action, qint64 tag = 0)
    {
        ZMenuItem item;
        item.action = QString::fromLatin1(action);
        item.tag = tag;
        return item;
    }

    std::shared_ptr<ZAppController> m_application;
    std::shared_ptr<ZODocumentController> m_controller;
    std::shared_ptr<ZPOP3Account> m_account;
    // Composers in the order they were sent. The pointers are not owned and serve only for
    // comparing identity.
    QList<ZOEditorDocument *> m_sent;
};

} // namespace

TEST_F(ZComposerScriptingTest, MenuItemsSayWhatTheyDoAndAreOffWhenTheyCannot)
{
    ZOEditorDocument *composer = m_controller->newMessage(m_account);
    ASSERT_TRUE(composer);
    OSTHeaderView *header = composer->headerView();
    header->setCcHeaderHidden(true);

    ZMenuItem send = menuItem("sendMessage:");
    ZMenuItem later = menuItem("sendMessageLater:");
    EXPECT_FALSE(composer->validateMenuItem(send)) << "no recipient";
    EXPECT_FALSE(composer->validateMenuItem(later));
    // The only address goes into Bcc, so this also shows that sending is allowed with To and Cc
    // empty.
    header->setValue(QStringLiteral("ann@example.org"), OSTHeaderView::BccTag);
    // Run by hand because the header was filled from code; it comes before the validations and the
    // toolbar's Send are tried.
    composer->checkSendable();
    EXPECT_TRUE(composer->validateMenuItem(send));
    EXPECT_TRUE(composer->validateMenuItem(later));
    // The toolbar's Send reaches the composer's own slot.
    QAction *sendItem = nullptr;
    // Searches every action below the window, not just those on the toolbar, and keeps the last
    // one named Send.
    for (QAction *action : composer->window()->findChildren<QAction *>())
        if (action->objectName() == QLatin1String("Send")) sendItem = action;
    ASSERT_TRUE(sendItem);
    sendItem->trigger();
    // Comparing whole lists means exactly one send, of this composer: a second send or none would
    // both fail.
    EXPECT_EQ(m_sent, QList<ZOEditorDocument *>{composer});

    // The Cc row: added, removed, and not removed while it holds text.
    struct Step {
        const char *name;
        bool hidden;
        QString text;
        QString title;
        bool enabled;
    } steps[] = {
        {"hidden", true, QString(), QStringLiteral("Add Cc Header"), true},
        {"shown, empty", false, QString(), QStringLiteral("Remove Cc Header"), true},
        {"shown, holding text", false, QStringLiteral("bob@example.org"), QStringLiteral("Remove Cc Header"), false},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        header->setCcHeaderHidden(step.hidden);
        header->setValue(step.text, OSTHeaderView::CcTag);
        ZMenuItem cc = menuItem("toggleCcHeaderShown:");
        EXPECT_EQ(composer->validateMenuItem(cc), step.enabled);
        EXPECT_EQ(cc.title, step.title);
    }

    ZMenuItem saveAs = menuItem("saveDocumentAs:");
    EXPECT_FALSE(composer->validateMenuItem(saveAs));
    ZMenuItem online = menuItem("toggleAccountsOnline:");
    EXPECT_TRUE(composer->validateMenuItem(online));
    // Home is the name given to the account in SetUp. Only the quoted name is checked, so the
    // wording around it is free to change.
    EXPECT_TRUE(online.title.contains(QStringLiteral("\"Home\""))) << qPrintable(online.title);

    // The clipboard belongs to the whole application and may hold something from elsewhere, so it
    // is emptied rather than assumed empty.
    QGuiApplication::clipboard()->clear();
    ZMenuItem paste = menuItem("pasteAsQuotation:");
    EXPECT_FALSE(composer->validateMenuItem(paste)) << "nothing to paste";
    QGuiApplication::clipboard()->setText(QStringLiteral("quote me"));
    EXPECT_TRUE(composer->validateMenuItem(paste));
}

TEST_F(ZComposerScriptingTest, WordWrapsMenuCheckAndToolbarItemFollowTheSetting)
{
    ZOEditorDocument *composer = m_controller->newMessage(m_account);
    ASSERT_TRUE(composer);
    // Fixes the starting state for the loop. The first pass then finds wrapping already on and
    // toggles nothing; the second wants it off and toggles once.
    composer->setWraps(true);
    QAction *item = toolbarItem(composer, QStringLiteral("WordWrap"));
    ASSERT_TRUE(item) << "the default toolbar has the word-wrap item";
    const QVariantMap definition = composer->toolbarController()->definitionWithIdentifier(QStringLiteral("WordWrap"));
    // A missing key would read as an empty string, and the comparisons for the unwrapped state
    // could then pass with nothing on either side.
    ASSERT_FALSE(definition.value(QStringLiteral("alternate title")).toString().isEmpty());

    for (bool wraps : {true, false}) {
        SCOPED_TRACE(wraps ? "wrapping" : "not wrapping");
        if (wraps != composer->wraps()) composer->toggleWordWrap(nullptr);
        ZMenuItem menu = menuItem("toggleWordWrap:");
        EXPECT_TRUE(composer->validateMenuItem(menu));
        EXPECT_EQ(menu.on, wraps);
        EXPECT_TRUE(composer->validateToolbarItem(item));
        // Picks the set of definition keys to compare with: "title", "help" and "image" while
        // wrapping, "alternate title", "alternate help" and "alternate image" when not. The texts
        // are read after validateToolbarItem has run.
        const QString prefix = wraps ? QString() : QStringLiteral("alternate ");
        EXPECT_EQ(item->text(), definition.value(prefix + QStringLiteral("title")).toString());
        EXPECT_EQ(item->toolTip(), definition.value(prefix + QStringLiteral("help")).toString());
        // The picture is compared by the name kept in the action's property, not by its pixels.
        EXPECT_EQ(item->property("zImageName").toString(), definition.value(prefix + QStringLiteral("image")).toString());
    }
    EXPECT_TRUE(composer->isDocumentEdited()) << "turning wrapping off is a change";
}

TEST_F(ZComposerScriptingTest, ThePriorityItemShowsTheMessagesPriorityAndTheAttachItemTakesSeveralFiles)
{
    auto message = std::make_shared<ZMessage>();
    // Set on the message before the composer exists, so the toolbar and menu can only show 1 if
    // the composer takes it over from the message.
    message->setXPriority(1);
    ZOEditorDocument *composer = m_controller->edit(message, m_account);
    ASSERT_TRUE(composer);
    // Delivers events already queued, so updates the composer has posted are done before the
    // toolbar is read.
    QApplication::sendPostedEvents();
    auto *priority = qobject_cast<QWidgetAction *>(toolbarItem(composer, QStringLiteral("SetPriority")));
    ASSERT_TRUE(priority);
    // The pop-up is a widget action, so its state sits on the button inside it and not on the
    // action.
    auto *button = qobject_cast<QToolButton *>(priority->defaultWidget());
    ASSERT_TRUE(button);
    // The button carries the chosen priority in its "tag" property, in the same numbers as the
    // tags of the setPriority: menu items below.
    EXPECT_EQ(button->property("tag").toLongLong(), 1);
    ZMenuItem highest = menuItem("setPriority:", 1);
    ZMenuItem normal = menuItem("setPriority:", 3);
    // The return values are left aside here; the calls are made for the check mark they write into
    // each item. With priority 1, tag 1 is checked and tag 3 is not.
    composer->validateMenuItem(highest);
    composer->validateMenuItem(normal);
    EXPECT_TRUE(highest.on);
    EXPECT_FALSE(normal.on);

    auto *attach = qobject_cast<PWLFileDroppableToolbarItem *>(toolbarItem(composer, QStringLiteral("AddAttachments")));
    ASSERT_TRUE(attach);
    ASSERT_TRUE(attach->button());
    EXPECT_TRUE(attach->button()->allowsMultipleDrops());
    EXPECT_TRUE(attach->button()->canDropFiles());
    // Plain files may be dropped, several at a time, but directories may not; the next flag has
    // file packages count as directories.
    EXPECT_FALSE(attach->button()->canDropDirectories());
    EXPECT_TRUE(attach->button()->treatsFilePackagesAsDirectories());
}

TEST_F(ZComposerScriptingTest, TheDefaultToolbarShowsEveryItemWithAPictureAndATitle)
{
    ZOEditorDocument *composer = m_controller->newMessage(m_account);
    ASSERT_TRUE(composer);
    composer->headerView()->setToHeaderValue(QStringLiteral("ann@example.org"));
    composer->headerView()->setSubjectHeaderValue(QStringLiteral("Figures"));
    // The loop below expects every item enabled, Send included, and Send needs a recipient. That
    // is why To is filled in and checked first.
    composer->checkSendable();
    // A toolbar moves items that don't fit into its extension menu and hides their widgets, which
    // would fail the visibility check. The window is made wide enough for all six.
    composer->window()->resize(720, 480);
    // Visibility and heights mean something only once the window has been shown and laid out.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(composer->window()));
    QApplication::sendPostedEvents();
    QToolBar *toolbar = composer->window()->findChild<QToolBar *>();
    ASSERT_TRUE(toolbar);
    // Each default item shows, enabled, with a picture of the toolbar's size
    // and its title under it, reached by Tab and named for a screen reader;
    // the droppable Attach item as much as the buttons and pop-ups.
    for (const char *identifier : {"Send", "AddAttachments", "Encoding", "SetPriority", "WordWrap", "Print"}) {
        SCOPED_TRACE(identifier);
        QAction *item = toolbarItem(composer, QString::fromLatin1(identifier));
        ASSERT_TRUE(item) << "the program's actions let it in";
        // For a plain action this is the button the toolbar made itself; for a widget action it is
        // the widget the action supplied. The checks below treat both alike.
        QWidget *shown = toolbar->widgetForAction(item);
        ASSERT_TRUE(shown && shown->isVisible());
        EXPECT_TRUE(shown->isEnabled());
        // Cast to the common button base, since the items do not all have to be tool buttons.
        auto *button = qobject_cast<QAbstractButton *>(shown);
        ASSERT_TRUE(button);
        EXPECT_FALSE(button->icon().isNull());
        EXPECT_FALSE(button->text().isEmpty());
        EXPECT_EQ(button->iconSize(), toolbar->iconSize());
        // With a 32-pixel icon and a 15-pixel line of text, for instance, the button must be at
        // least 47 pixels high.
        EXPECT_GE(button->height(), button->iconSize().height() + button->fontMetrics().height())
            << "room for the title under the picture";
        // Tests the Tab bit alone: a button with strong focus passes, one that takes focus only by
        // click does not.
        EXPECT_TRUE(button->focusPolicy() & Qt::TabFocus);
        QAccessibleInterface *heard = QAccessible::queryAccessibleInterface(button);
        ASSERT_TRUE(heard);
        EXPECT_FALSE(heard->text(QAccessible::Name).isEmpty());
        // The button style exists only on tool buttons, so another kind of button skips this check
        // and still has to pass the ones above.
        if (auto *tool = qobject_cast<QToolButton *>(button)) {
            EXPECT_EQ(tool->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
        }
    }
    // Clicked, Attach asks for files.
    auto *attach = qobject_cast<PWLFileDroppableToolbarItem *>(toolbarItem(composer, QStringLiteral("AddAttachments")));
    ASSERT_TRUE(attach && attach->button());
    attach->button()->click();
    // The panel is looked up by object name again on each try, so it may appear some time after
    // the click has returned.
    EXPECT_TRUE(zServeUntil([&] { return composer->window()->findChild<QWidget *>(QStringLiteral("attachFilesPanel")); },
                            20000));

    // With OSTREL_GRAB_DIR set, a picture of the window is also saved in that directory for
    // looking at by eye. Unset or empty, nothing is written.
    const QString grabs = qEnvironmentVariable("OSTREL_GRAB_DIR");
    if (!grabs.isEmpty()) {
        EXPECT_TRUE(composer->window()->grab().save(QDir(grabs).filePath(QStringLiteral("composer-toolbar.png"))));
    }
}

namespace {

// The scripting service on a private bus with the composers' side in place.
class ZComposerBusTest : public ZComposerScriptingTest {
protected:
    void SetUp() override
    {
        ZComposerScriptingTest::SetUp();
        // The pieces are given by position, and empty braces leave one unset. The facade gets the
        // addresses of m_actions and m_composers and lambdas that use this fixture, so it must not
        // outlive them.
        m_facade = std::make_unique<ZScriptingFacade>(ZScriptingFacade::Pieces{
            &m_actions,
            [this] { return std::static_pointer_cast<ZMailAccount>(m_account); },
            {},
            [this] { return m_controller->messageEditors(); },
            {},
            {},
            &m_composers});
        m_bus = std::make_unique<ZPrivateBus>(QStringLiteral("composer-scripting-test"));
        // A fatal failure in SetUp skips the test body but still runs TearDown, where resetting a
        // pointer that was never filled does nothing.
        ASSERT_TRUE(m_bus->isValid());
        m_service = std::make_unique<ZScriptingService>(*m_facade);
        ASSERT_TRUE(m_service->registerOn(m_bus->listener()));
    }
    void TearDown() override
    {
        // The service was built on a reference to the facade and registered on the bus, so it goes
        // first, then the bus, then the facade.
        m_service.reset();
        m_bus.reset();
        m_facade.reset();
        ZComposerScriptingTest::TearDown();
    }
    // Makes one method call from the bus's peer side and returns the reply, be it an answer or an
    // error. If the wait runs out, the message has neither type, so the type checks in the tests
    // fail.
    QDBusMessage call(const QString &method, const QVariantList &arguments)
    {
        QDBusMessage message = QDBusMessage::createMethodCall(ZScriptingService::serviceName, ZScriptingService::objectPath,
                                                              ZScriptingService::serviceName, method);
        message.setArguments(arguments);
        // The service answers from this same process, so a blocking call would wait for a reply
        // that could not be produced meanwhile. The call goes out asynchronously and events are
        // served until it finishes.
        QDBusPendingCall pending = m_bus->peer().asyncCall(message);
        zServeUntil([&pending] { return pending.isFinished(); }, 20000);
        return pending.reply();
    }
    // Sends a value as a D-Bus variant, so one method can take strings, lists and booleans alike.
    // A bare value would go out under its own type and change the method's signature.
    static QVariant wrapped(const QVariant &value) { return QVariant::fromValue(QDBusVariant(value)); }

    ZAccountActions m_actions;
    ZOEditorScripting m_composers;
    // Declared in the order facade, bus, service, so that destruction, which runs backwards, also
    // takes the service first.
    std::unique_ptr<ZScriptingFacade> m_facade;
    std::unique_ptr<ZPrivateBus> m_bus;
    std::unique_ptr<ZScriptingService> m_service;
};

} // namespace

TEST_F(ZComposerBusTest, AScriptFillsInAnOpenComposerAndReadsItBack)
{
    ZOEditorDocument *composer = m_controller->newMessage(m_account);
    ASSERT_TRUE(composer);
    composer->headerView()->setCcHeaderHidden(true);
    const QStringList two{QStringLiteral("a@x.org"), QStringLiteral("b@y.org")};

    // The arguments are the composer's index, the property's name and the wrapped value. Only one
    // composer is open, so its index is 0.
    QDBusMessage reply = call(QStringLiteral("SetMessageEditorProperty"),
                              {0, QStringLiteral("toRecipients"), wrapped(two)});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    // The list is joined with a comma and a space in the header, and reading the property splits
    // it into the same two addresses again.
    EXPECT_EQ(composer->headerView()->toHeaderValue(), QStringLiteral("a@x.org, b@y.org"));
    reply = call(QStringLiteral("MessageEditorProperty"), {0, QStringLiteral("toRecipients")});
    // The answer comes back as a variant too and has to be unwrapped before it can be read as a
    // list.
    EXPECT_EQ(reply.arguments().value(0).value<QDBusVariant>().variant().toStringList(), two);

    call(QStringLiteral("SetMessageEditorProperty"), {0, QStringLiteral("ccRecipients"), wrapped(QString())});
    EXPECT_TRUE(composer->headerView()->isCcHeaderHidden()) << "an empty value leaves a hidden row hidden";
    // A value with text in it brings the hidden row back, unlike the empty one just before.
    call(QStringLiteral("SetMessageEditorProperty"), {0, QStringLiteral("ccRecipients"), wrapped(QStringLiteral("c@z.org"))});
    EXPECT_FALSE(composer->headerView()->isCcHeaderHidden());
    call(QStringLiteral("SetMessageEditorProperty"), {0, QStringLiteral("subject"), wrapped(QStringLiteral("Plans"))});
    EXPECT_TRUE(composer->window()->windowTitle().startsWith(QStringLiteral("Plans")))
        << qPrintable(composer->window()->windowTitle());
    call(QStringLiteral("SetMessageEditorProperty"), {0, QStringLiteral("content"), wrapped(QStringLiteral("Hi all"))});
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("Hi all"));
    EXPECT_TRUE(composer->isDocumentEdited());

    // Bad calls answer an error and change nothing.
    struct Case {
        const char *name;
        QVariantList arguments;
        QString error;
    } cases[] = {
        {"an unknown property", {0, QStringLiteral("colour"), wrapped(QStringLiteral("red"))},
         ZScriptingFacade::noSuchPropertyError},
        {"a wrong kind of value", {0, QStringLiteral("subject"), wrapped(true)}, ZScriptingFacade::invalidValueError},
        {"a list for a boolean", {0, QStringLiteral("wordWraps"), wrapped(two)}, ZScriptingFacade::invalidValueError},
        {"an index out of range", {1, QStringLiteral("subject"), wrapped(QStringLiteral("Other"))},
         ZScriptingFacade::noSuchMessageEditorError},
        {"a signature that is not there", {0, QStringLiteral("signature"), wrapped(QStringLiteral("nope"))},
         ZScriptingFacade::invalidValueError},
    };
    // Index 1 is already out of range with a single composer open. The signature case has the
    // right type but names none that exists, and gets the same error as a value of the wrong type.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reply = call(QStringLiteral("SetMessageEditorProperty"), c.arguments);
        EXPECT_EQ(reply.type(), QDBusMessage::ErrorMessage);
        EXPECT_EQ(reply.errorName(), c.error);
    }
    // Two of the cases aimed at the subject, with true and with "Other"; it must still be the
    // value set before the loop.
    EXPECT_EQ(composer->headerView()->subjectHeaderValue(), QStringLiteral("Plans"));
    EXPECT_EQ(composer->headerView()->toHeaderValue(), QStringLiteral("a@x.org, b@y.org"));
    // Reading checks the index as well and gives the same error as writing.
    reply = call(QStringLiteral("MessageEditorProperty"), {3, QStringLiteral("subject")});
    EXPECT_EQ(reply.errorName(), ZScriptingFacade::noSuchMessageEditorError);
}

TEST_F(ZComposerBusTest, AComposerMadeByScriptIsFilledBeforeItsWindowAndSentOnlyWithRecipients)
{
    QDBusMessage reply = call(QStringLiteral("MakeMessageEditor"), {QString()});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    // The reply carries the new composer's index, which later calls use to address it.
    EXPECT_EQ(reply.arguments().value(0).toInt(), 0);
    ASSERT_EQ(ZOEditorDocument::documents().size(), 1);
    ZOEditorDocument *composer = ZOEditorDocument::documents().first();
    // Making a composer by script does not load its window, so the next steps can tell what a send
    // or a property does to it.
    EXPECT_FALSE(composer->isWindowsLoaded());

    // Without recipients: no send, the window shows.
    call(QStringLiteral("SendMessageEditor"), {0, false});
    EXPECT_TRUE(m_sent.isEmpty());
    EXPECT_TRUE(composer->isVisible());
    composer->close();
    // Closing may leave the deletion for later, and deferred deletes are not delivered by an
    // ordinary flush outside the event loop. Asking for them by type clears the first composer
    // away, so that the next one is again the only document and has index 0. The old pointer is
    // not used after this.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

    reply = call(QStringLiteral("MakeMessageEditor"), {m_account->identifier()});
    ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << qPrintable(reply.errorMessage());
    ASSERT_EQ(ZOEditorDocument::documents().size(), 1);
    composer = ZOEditorDocument::documents().first();
    for (const auto &[key, value] : {std::pair{"toRecipients", QVariant(QStringList{"a@x.org", "b@y.org"})},
                                     std::pair{"subject", QVariant(QStringLiteral("From a script"))},
                                     std::pair{"content", QVariant(QStringLiteral("Body text"))}}) {
        reply = call(QStringLiteral("SetMessageEditorProperty"), {0, QString::fromLatin1(key), wrapped(value)});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << key << ": " << qPrintable(reply.errorMessage());
    }
    EXPECT_FALSE(composer->isWindowsLoaded()) << "the values went into the message";
    // Read from the message, because with no window loaded there is no header row to ask yet.
    EXPECT_EQ(composer->message()->subject(), QStringLiteral("From a script"));

    call(QStringLiteral("SendMessageEditor"), {0, false});
    // The refused send earlier left the list empty, so this one entry comes from the call just
    // made.
    ASSERT_EQ(m_sent, QList<ZOEditorDocument *>{composer});
    // Sending loaded the window after all. The checks below read its views, so they show that the
    // values kept in the message reached the header and the text.
    ASSERT_TRUE(composer->isWindowsLoaded());
    EXPECT_EQ(composer->headerView()->toHeaderValue(), QStringLiteral("a@x.org, b@y.org"));
    EXPECT_EQ(composer->headerView()->subjectHeaderValue(), QStringLiteral("From a script"));
    EXPECT_EQ(composer->textView()->toPlainText(), QStringLiteral("Body text"));

    // An empty account name was accepted at the start of this test; a name that matches no account
    // is an error.
    reply = call(QStringLiteral("MakeMessageEditor"), {QStringLiteral("no-such-account")});
    EXPECT_EQ(reply.errorName(), ZScriptingFacade::noSuchAccountError);
}
