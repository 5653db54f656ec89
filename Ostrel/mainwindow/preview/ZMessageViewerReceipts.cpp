// The preview pane's return-receipt bar: shown above the message view when
// the shown message asks for a receipt, its button sending the receipt or,
// with Alt alone held, ignoring the request.
#include "Ostrel/mainwindow/preview/ZMessageViewerController.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/core/ZSystemAlert.h"
#include "Ostrel/mainwindow/preview/ZMDNManager.h"
#include "Ostrel/viewer/view/ZOIndicatorView.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "Platform/core/ZFormat.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

#include <QApplication>
#include <QBoxLayout>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>

namespace {

// The one stored reader, shared by every controller. As a function-local static it is built on
// first use, and it stays empty until setModifiersReader() fills it.
std::function<Qt::KeyboardModifiers()> &modifiersReader()
{
    static std::function<Qt::KeyboardModifiers()> reader;
    return reader;
}

// Without a set reader the window system is asked for the keys held at this moment.
// QGuiApplication::keyboardModifiers() would give only the state known from the last event
// received.
Qt::KeyboardModifiers heldModifiers()
{
    const auto &reader = modifiersReader();
    return reader ? reader() : QGuiApplication::queryKeyboardModifiers();
}

bool hasDefaultMailAccount()
{
    const auto manager = ZAccountManager::sharedAccountManager();
    return manager && manager->defaultMailAccount();
}

// The addr-specs of the addresses (a group's members too), lower-cased.
QStringList addrSpecsOf(const ZInetAddressList &addresses)
{
    QStringList specs;
    for (const auto &address : addresses) {
        if (!address)
            continue;
        if (address->isGroup()) {
            for (const QString &spec : address->addrSpecs())
                specs << spec.toLower();
        } else if (const QString spec = address->addrSpec(); !spec.isEmpty()) {
            specs << spec.toLower();
        }
    }
    return specs;
}

} // namespace

void ZMessageViewerController::setModifiersReader(std::function<Qt::KeyboardModifiers()> reader)
{
    modifiersReader() = std::move(reader);
}

// A bar that was taken down still exists for the next use, so a non-null pointer is not enough:
// its parent tells whether it is up.
bool ZMessageViewerController::isMDNViewShown() const
{
    return m_MDNView && m_MDNView->parent() == m_box;
}

// Builds the bar on the first showing and reuses it afterwards; hiding only detaches it. Calls may
// be repeated: hiding a hidden bar does nothing, and showing a shown one refreshes its label and
// button without inserting it again.
void ZMessageViewerController::setShowsMDNView(bool shows)
{
    if (!m_box)
        return;
    auto *layout = qobject_cast<QBoxLayout *>(m_box->layout());
    if (!shows) {
        if (!isMDNViewShown())
            return;
        layout->removeWidget(m_MDNView);
        m_MDNView->hide();
        // Losing its parent is what makes isMDNViewShown() answer false; the label and button
        // pointers stay valid for the next showing.
        m_MDNView->setParent(nullptr);
        // Laid out now: the scroll area gets the bar's height back at once, not at a later request.
        layout->activate();
        return;
    }
    if (!m_MDNView) {
        const ZMDNManager::Bar bar = ZMDNManager::sharedMDNManager().makeMDNView();
        m_MDNView = bar.view;
        m_MDNLabel = bar.label;
        m_sendMDNButton = bar.sendButton;
        m_sendMDNButton->setToolTip(ZLocalizedString("Viewer", "Use Option key to ignore this request"));
        connect(m_sendMDNButton, &QPushButton::clicked, this, &ZMessageViewerController::sendMDN);
        // Installed on the application, because Alt may be pressed while any widget has the focus.
        // Being in the branch that builds the bar, this runs once however often the bar is shown.
        qApp->installEventFilter(this);
        m_filtersEvents = true;
    }
    // Refreshed before the test for a shown bar, so that a bar already up follows a change of
    // message.
    updateMDNLabel();
    updateMDNButton();
    if (isMDNViewShown())
        return;
    // Laid out above the scroll area, which gives up the bar's height once.
    layout->insertWidget(0, m_MDNView);
    m_MDNView->show();
}

void ZMessageViewerController::updateMDNLabel()
{
    if (!m_MDNLabel)
        return;
    const QString to = QString::fromUtf8(ZMDNManager::requestedRecipient(m_message));
    // Plain text: the address comes from the message.
    m_MDNLabel->setText(zFormat(ZLocalizedString("Viewer", "This message asks for a return receipt to %@."), to));
}

// Watches for whatever can change the button's caption: keys going down or up, and windows or the
// whole program gaining or losing activation. Events are only observed and then passed to the base
// class, so no widget loses its input.
bool ZMessageViewerController::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
    case QEvent::ApplicationStateChange:
        if (isMDNViewShown())
            updateMDNButton();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

// Switches the button between sending and ignoring. m_sendMDNStringChangedInUI is true while it
// reads "Ignore", and sendMDN() takes its decision from that flag, so caption and flag must change
// together. The texts are set only on a change, as one key press can bring several events here.
void ZMessageViewerController::updateMDNButton()
{
    if (!m_sendMDNButton || !m_box)
        return;
    const bool isKey = m_box->window()->isActiveWindow();
    // An equality, not a mask test: Alt with Shift leaves the button at "Send". An inactive window
    // does too, so Alt held in another window has no effect here.
    if (isKey && heldModifiers() == Qt::AltModifier) {
        if (!m_sendMDNStringChangedInUI) {
            m_sendMDNStringChangedInUI = true;
            m_sendMDNButton->setText(ZLocalizedString("Viewer", "Ignore"));
            m_sendMDNButton->setAccessibleName(ZLocalizedString("Viewer", "Ignore Return Receipt Request"));
        }
        m_sendMDNButton->setEnabled(true);
        return;
    }
    if (m_sendMDNStringChangedInUI) {
        m_sendMDNStringChangedInUI = false;
        m_sendMDNButton->setText(ZLocalizedString("Viewer", "Send"));
        m_sendMDNButton->setAccessibleName(ZLocalizedString("Viewer", "Send Return Receipt"));
    }
    // Refreshed even when the caption stays, since an account may have been added or removed since
    // the last event.
    m_sendMDNButton->setEnabled(hasDefaultMailAccount());
}

void ZMessageViewerController::sendMDN()
{
    if (!m_message || !hasDefaultMailAccount()) {
        QApplication::beep();
        return;
    }
    // Read now: the keys may be let go before the click is handled.
    const bool ignore = m_sendMDNStringChangedInUI;
    // Runs from the event loop once the click has been delivered, so the alerts do not open inside
    // the button's own signal. With this as context, the call is dropped if the controller is
    // destroyed first. ZException is caught inside the lambda, as Qt's event loop is not meant to
    // have exceptions pass through it.
    QTimer::singleShot(0, this, [this, ignore] {
        try {
            doSendMDN(ignore);
        } catch (const ZException &e) {
            // The message left its folder meanwhile: nothing to answer.
            if (!zb::isName(e, ZMessageRemovedException))
                ZSystemAlert::displayNotice(ZLocalizedString("Viewer", "Could not send the return receipt."), e.reason());
        }
    });
}

// Ignoring goes straight to postSendMDN(). Sending finds an account, settles its offline state,
// checks the receiving address, builds the receipt and hands it to the sender. Each early return
// on that way leaves the bar up and the message unmarked, so the user can press the button again.
void ZMessageViewerController::doSendMDN(bool ignore)
{
    if (!m_message)
        return;
    if (ignore) {
        postSendMDN();
        return;
    }
    // Held for the whole method: m_message may be replaced while an alert is open, and the
    // comparison before building needs the message the user answered for.
    const std::shared_ptr<ZMessage> message = m_message;
    // The account the message belongs to answers for it; the default account steps in only when
    // there is none.
    std::shared_ptr<ZMailAccount> account = ostrel::mailAccount(message);
    if (!account) {
        const auto manager = ZAccountManager::sharedAccountManager();
        account = manager ? manager->defaultMailAccount() : nullptr;
    }
    if (!account) {
        QApplication::beep();
        return;
    }
    if (!account->isOnline()) {
        const ZSystemAlert::Response response = ZSystemAlert::displayAlert(
            zFormat(ZLocalizedString("Viewer", "The account \"%@\" is currently offline."), account->name()),
            ZLocalizedString("Viewer",
                             "You can allow this, or you can take this account online from here, or you can cancel this."),
            ZLocalizedString("Viewer", "Allow this"), ZLocalizedString("Viewer", "Online"),
            ZLocalizedString("Common", "Cancel"));
        // "Online" switches the account and saves the settings if that modified it. "Allow this"
        // goes on with the account still offline, and any other response gives up.
        if (response == ZSystemAlert::Response::Alternate) {
            account->setOnline(true);
            if (account->isModified())
                if (const auto manager = ZAccountManager::sharedAccountManager())
                    manager->saveChanges();
        } else if (response != ZSystemAlert::Response::Default) {
            return;
        }
    }
    // A receipt going elsewhere than to the sender tells a third party that
    // this mail was read: ask once more, naming the address.
    const QString requested = QString::fromUtf8(ZMDNManager::requestedRecipient(message));
    const QStringList senders = addrSpecsOf(message->fromAddresses());
    const QStringList targets = addrSpecsOf(ZInetAddress::addressesWithString(requested));
    bool elsewhere = targets.isEmpty();
    for (const QString &target : targets)
        if (!senders.contains(target))
            elsewhere = true;
    if (elsewhere) {
        const ZSystemAlert::Response response = ZSystemAlert::displayAlert(
            zFormat(ZLocalizedString("Viewer", "Send a return receipt to \"%@\"?"), requested),
            zFormat(ZLocalizedString("Viewer", "The receipt would go to another address than the sender's (%@)."),
                    senders.join(QStringLiteral(", "))),
            ZLocalizedString("Viewer", "Send"), QString(), ZLocalizedString("Common", "Cancel"));
        if (response != ZSystemAlert::Response::Default)
            return;
    }
    // Another message came up during the alerts: sending now would let postSendMDN() mark that one
    // as answered.
    if (message != m_message)
        return;
    std::shared_ptr<ZMessage> receipt;
    try {
        receipt = ZMDNManager::sharedMDNManager().MDNWithMessage(message, account);
    } catch (const ZException &e) {
        ZSystemAlert::displayNotice(ZLocalizedString("Viewer", "Could not send the return receipt."), e.reason());
        return;
    }
    const MessageSender sender = messageSender();
    // Nothing built or the send not accepted: the bar stays for another try.
    if (!receipt || !sender || !sender({receipt}, account))
        return;
    postSendMDN();
}

// Reached for a sent receipt and for an ignored request alike, so both set "MDNSent". It works on
// m_message, which must still be the message the user answered for.
void ZMessageViewerController::postSendMDN()
{
    m_answeredMDN = m_message;
    setFlags(0, QStringLiteral("MDNSent"), true);
    setShowsMDNView(false);
}
