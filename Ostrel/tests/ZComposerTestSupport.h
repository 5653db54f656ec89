#pragma once
// What the composer tests open composers in: the application controller
// made without a main window, document controller, account manager or rules
// of its own (the tests bring what they need), jobs on the main thread, no
// progress window of its own accord, and an application that stays when its
// last window closes. startComposerApplication() goes in a fixture's SetUp,
// closeComposers() and stopComposerApplication() in its TearDown. Also the
// small pieces several of those tests use: a POP3 account that is never
// connected, messages put into its local Inbox, a shown dialog by name.

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZPOP3Account.h"
#include "Ostrel/app/ZApplicationLaunchPieces.h"
#include "Ostrel/core/ZAppController.h"
#include "Ostrel/core/ZMiscProperty.h"
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"
#include "Platform/core/ZNotificationQueue.h"
#include "TestSupport/ZTestWait.h"
#include "ZBasic/jobs/ZJobCenter.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolder.h"
#include "ZMessage/store/ZStore.h"

#include <QApplication>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

class ZComposerTestPieces : public ZApplicationLaunchPieces {
public:
    void makeDocumentController() override {}
    void makeAccountManager() override {}
    void makeRuleManager() override {}
    void registerNoticeFolders() override {}
    QWidget *showNewMainWindow() override { return nullptr; }
};

inline std::shared_ptr<ZAppController> startComposerApplication()
{
    QApplication::setQuitOnLastWindowClosed(false);
    ZJobCenter::mainThreadCenter();
    ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(false);
    return ZAppController::create(std::make_shared<ZComposerTestPieces>());
}

// Every composer closed and its window gone.
inline void closeComposers()
{
    for (ZOEditorDocument *composer : ZOEditorDocument::documents())
        composer->close();
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

inline void waitForComposerJobs(int milliseconds)
{
    zServeUntil([] { return !ZJobCenter::defaultCenter()->hasRunningJobs(); }, milliseconds);
}

// Posted notices delivered, the settings and the application as they were.
inline void stopComposerApplication(std::shared_ptr<ZAppController> &application)
{
    ZNotificationQueue::defaultQueue().flush();
    ZMiscProperty::sharedProperty()->setDisplaysProgressAutomatically(true);
    application.reset();
    QApplication::setQuitOnLastWindowClosed(true);
}

// A POP3 account, never connected, sending as the address (more sending
// settings beside it), in the account manager.
inline std::shared_ptr<ZPOP3Account> addComposerAccount(const QString &name, const QString &address,
                                                        const QVariantMap &sending = {})
{
    QVariantMap settings = sending;
    settings.insert(QStringLiteral("EmailAddress"), address);
    auto account =
        std::make_shared<ZPOP3Account>(QVariantMap{{QStringLiteral("Name"), name}, {QStringLiteral("Sending"), settings}});
    ZAccountManager::sharedAccountManager()->addAccount(account);
    return account;
}

// A message of these header lines (and a date) and body.
inline QByteArray composerMail(const QByteArray &headers, const QByteArray &body = "Hello\r\n")
{
    return headers + "Date: Mon, 1 Jan 2007 09:00:00 +0000\r\n\r\n" + body;
}

// The account's local Inbox (made when missing, opened when closed) with the
// messages appended.
inline std::shared_ptr<ZFolder> inboxAppending(const std::shared_ptr<ZAccount> &account, const QList<QByteArray> &messages)
{
    auto folder = account->localStore()->folderForName(QStringLiteral("Inbox"));
    if (!folder->exists()) {
        EXPECT_TRUE(folder->createWithType(ZFolder::HoldsMessages));
    }
    if (!folder->isOpened()) folder->openWithMode(ZFolder::ReadWrite);
    ZMessageList list;
    for (const QByteArray &bytes : messages)
        list << std::make_shared<ZMessage>(nullptr, bytes);
    folder->appendMessages(list);
    return folder;
}

// The visible widget of this class and object name, or none.
template <typename Widget> Widget *shownWidget(const QString &name)
{
    for (QWidget *widget : QApplication::allWidgets())
        if (auto *found = qobject_cast<Widget *>(widget); found && found->objectName() == name && found->isVisible())
            return found;
    return nullptr;
}
