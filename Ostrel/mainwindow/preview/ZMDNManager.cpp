/*
 * Builds a return receipt for a message that asks for one, and makes the bar of a label and a Send
 * button that goes with it. carriesReceiptRequest only tells whether a request header is there,
 * while requestedRecipient gets the value to answer to, and MDNWithMessage starts from that value
 * to put together a report with a readable part and a part of status fields. Nothing is sent here:
 * the finished receipt goes back to the caller, and none of the methods keeps state in the shared
 * manager.
 */
#include "Ostrel/mainwindow/preview/ZMDNManager.h"

#include "Ostrel/accounts/ZAccountManager.h"
#include "Ostrel/accounts/ZAccountTerm.h"
#include "Ostrel/accounts/ZMailAccount.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZException.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/codecs/ZCharacterWidth.h"
#include "ZMessage/codecs/ZLineWrapping.h"
#include "ZMessage/mime/ZBodyPart.h"
#include "ZMessage/mime/ZFlags.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/mime/ZMultipart.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace {

constexpr qint64 receiptLineWidth = 72;

const QString dispositionNotificationTo = QStringLiteral("Disposition-Notification-To");
const QString confirmReadingTo = QStringLiteral("X-Confirm-Reading-To");

// The first value counts when a header is repeated. value(0) on an empty list gives an empty
// array, so a missing header and a blank one look the same to callers.
QByteArray firstField(const std::shared_ptr<ZMessage> &message, const QString &name)
{
    return message->headersForName(name).value(0).trimmed();
}

// A header value written on its own line: no line break of the requesting
// message's (nor a bare CR or LF) may open a field of our own.
QByteArray oneLine(QByteArray value)
{
    // Each break becomes a space instead of vanishing, so the words of a folded value stay apart;
    // trimming comes last to drop the spaces made at either end.
    value.replace('\r', ' ');
    value.replace('\n', ' ');
    return value.trimmed();
}

// One matching character is enough to have the whole text wrapped by East Asian widths.
bool isEastAsianText(const QString &text)
{
    for (const QChar c : text)
        if (ZIsCJKCharacter(wchar_t(c.unicode()), ZWidthContext::EastAsian))
            return true;
    return false;
}

} // namespace

ZMDNManager &ZMDNManager::sharedMDNManager()
{
    static ZMDNManager manager;
    return manager;
}

ZMDNManager::Bar ZMDNManager::makeMDNView() const
{
    Bar bar;
    // The view has no parent, so whoever receives the bar must take it over. The label and button
    // are its children and are deleted with it.
    auto *view = new QFrame;
    view->setObjectName(QStringLiteral("MDNView"));
    view->setFrameShape(QFrame::StyledPanel);
    view->setAutoFillBackground(true);
    view->setBackgroundRole(QPalette::AlternateBase);
    view->setAccessibleName(ZLocalizedString("Viewer", "Return Receipt"));
    auto *layout = new QHBoxLayout(view);
    layout->setContentsMargins(8, 4, 8, 4);
    bar.label = new QLabel(view);
    bar.label->setObjectName(QStringLiteral("MDNLabel"));
    bar.label->setTextFormat(Qt::PlainText);
    bar.label->setWordWrap(true);
    bar.sendButton = new QPushButton(ZLocalizedString("Viewer", "Send"), view);
    bar.sendButton->setObjectName(QStringLiteral("MDNSendButton"));
    bar.sendButton->setAccessibleName(ZLocalizedString("Viewer", "Send Return Receipt"));
    // Inside a dialog an auto-default button could be pressed by Enter, which would send a receipt
    // unasked.
    bar.sendButton->setAutoDefault(false);
    bar.label->setBuddy(bar.sendButton);
    layout->addWidget(bar.label, 1);
    layout->addWidget(bar.sendButton);
    bar.view = view;
    return bar;
}

QByteArray ZMDNManager::requestedRecipient(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return {};
    // The order is the preference: X-Confirm-Reading-To is read only when the first header is
    // missing or blank.
    for (const QString &name : {dispositionNotificationTo, confirmReadingTo}) {
        const QByteArray value = message->headerForName(name, QStringLiteral(", ")).trimmed();
        if (!value.isEmpty())
            return value;
    }
    return {};
}

// Tests for the header, not its value, so a yes here doesn't promise that MDNWithMessage returns a
// receipt. A ZException while reading the headers counts as no request.
bool ZMDNManager::carriesReceiptRequest(const std::shared_ptr<ZMessage> &message)
{
    if (!message)
        return false;
    try {
        return !message->headersForName(dispositionNotificationTo).isEmpty() ||
               !message->headersForName(confirmReadingTo).isEmpty();
    } catch (const ZException &) {
        return false;
    }
}

std::shared_ptr<ZMessage> ZMDNManager::MDNWithMessage(const std::shared_ptr<ZMessage> &message,
                                                      std::shared_ptr<ZMailAccount> account) const
{
    // A null message also ends here, since requestedRecipient gives nothing for it; the code below
    // can then use message unchecked.
    const QByteArray requested = oneLine(requestedRecipient(message));
    if (requested.isEmpty())
        return nullptr;
    if (!account) {
        const auto manager = ZAccountManager::sharedAccountManager();
        account = manager ? manager->defaultMailAccount() : nullptr;
        if (!account)
            throw ZException(NSInternalInconsistencyException, QStringLiteral("Default mail account not found"));
    }
    QList<std::shared_ptr<ZAddress>> recipients;
    for (const auto &address : message->allRecipients())
        recipients << address;
    // Prefers the account's address that the message was sent to. When none is among the
    // recipients, as with a blind copy, the account's own address stands in; it may still be null,
    // hence the checks below.
    std::shared_ptr<ZInetAddress> receiptAddress = account->firstAddressCommonWithAddresses(recipients);
    if (!receiptAddress)
        receiptAddress = account->address();
    const QString addrSpec = receiptAddress ? receiptAddress->addrSpec() : QString();

    const auto receipt = std::make_shared<ZMessage>(account);
    receipt->addSystemFlags(ZFlags::Seen);
    receipt->setMDN(true);
    receipt->setSentDate(ZDate::now());
    receipt->setFromAddress(receiptAddress);
    receipt->setHeader(requested, QStringLiteral("To"), ZHeaderFolding::Fold);
    receipt->setMessageID(QStringLiteral("<%1>").arg(ostrel::uniqueStringWithAddrSpec(addrSpec)));

    const QByteArray messageID = oneLine(firstField(message, QStringLiteral("Message-ID")));
    const QByteArray references = oneLine(firstField(message, QStringLiteral("References")));
    if (!messageID.isEmpty())
        receipt->setHeader(messageID, QStringLiteral("In-Reply-To"), ZHeaderFolding::Fold);
    // With references "<a> <b>" and the ID "<c>" the receipt carries "<a> <b> <c>". Without an ID
    // the old chain is kept as it is, and with neither no header is written.
    QByteArray newReferences = references;
    if (!messageID.isEmpty())
        newReferences = references.isEmpty() ? messageID : references + ' ' + messageID;
    if (!newReferences.isEmpty())
        receipt->setHeader(newReferences, QStringLiteral("References"), ZHeaderFolding::Fold);
    receipt->setSubject(QStringLiteral("Return Receipt"));

    const auto report = ZMultipart::multipartWithSubType(
        QStringLiteral("report"), {{QStringLiteral("report-type"), QStringLiteral("disposition-notification")}});

    const QByteArray date = oneLine(firstField(message, QStringLiteral("Date")));
    const QString at = date.isEmpty() ? QString() : QStringLiteral("at ") + QString::fromLatin1(date) + u' ';
    // The date text brings its own trailing space, so without a date the sentence reads "you sent
    // to" with a single space. Both values go into one arg call, so a "%2" inside the date is not
    // taken for a placeholder.
    QString text = QStringLiteral("This is a return receipt for the mail you sent %1to <%2>.\n\n"
                                  "This return receipt verifies that the message has been displayed.\n"
                                  "This is no guarantee that the message has been read or understood.\n\n")
                       .arg(at, addrSpec);
    text = zm::stringByWrappingWithLineWidth(text, receiptLineWidth,
                                             isEastAsianText(text) ? ZWidthContext::EastAsian : ZWidthContext::Normal,
                                             nullptr, nullptr, nullptr);
    const auto human = std::make_shared<ZBodyPart>();
    human->setText(text);
    report->addBodyPart(human);

    QByteArray fields;
    const QByteArray originalRecipient = oneLine(firstField(message, QStringLiteral("Original-Recipient")));
    if (!originalRecipient.isEmpty())
        fields += "Original-Recipient: " + originalRecipient + "\r\n";
    fields += "Final-Recipient: rfc822;" + (receiptAddress ? receiptAddress->encodedAddrSpec() : QByteArray()) + "\r\n";
    if (!messageID.isEmpty())
        fields += "Original-Message-ID: " + messageID + "\r\n";
    // States that the user sent the receipt by hand after the message was shown, whatever the
    // caller did, so it holds only for receipts sent that way.
    fields += "Disposition: manual-action/MDN-sent-manually; displayed\r\n";
    // The blank line ends the part's own headers; without it the status fields would be read as
    // headers instead of body.
    report->addBodyPart(ZBodyPart::bodyPartWithMessageData(
        "Content-Type: message/disposition-notification\r\n\r\n" + fields));

    receipt->setMultipart(report);
    receipt->saveChanges();
    return receipt;
}
