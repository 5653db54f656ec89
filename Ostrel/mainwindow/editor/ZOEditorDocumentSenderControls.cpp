// ZOEditorDocument, continued: the sender address pop-up (From and the
// receipt headers follow it), address completion in the header fields, and
// the line breaks taken out of what is typed or pasted there.
#include "Ostrel/mainwindow/editor/ZOEditorDocument.h"

#include "Ostrel/accounts/ZMailAccount.h"
#include "Ostrel/composer/addressing/ZAddressCompletionDataSource.h"
#include "Ostrel/composer/views/OSTHeaderView.h"
#include "Ostrel/core/ZComposeProperty.h"
#include "Platform/core/ZException.h"
#include "ZAppKit/text/ZCompletionController.h"
#include "ZBasic/support/ZExceptionExtensions.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/store/ZFolderNames.h"

#include <QComboBox>
#include <QLineEdit>

// Keeps the From and receipt headers in step with the pop-up of the account's addresses. Filling
// the pop-up picks a row, and where that row is a new choice, as after a click, the selected
// sender goes to applySender(), which rewrites the composer's header set. The recipient fields
// also get address completion, and line breaks are taken out of any header field as its text
// changes.
std::shared_ptr<ZInetAddress> ZOEditorDocument::selectedSender() const
{
    if (!_addressPopUp || _addressPopUp->currentIndex() < 0) return nullptr;
    return zObject<ZInetAddress>(_addressPopUp->currentData());
}

void ZOEditorDocument::installSenderControls()
{
    // The signal comes from a user's choice and not from setCurrentIndex(), so code that selects a
    // row has to call applySender() itself. Connecting twice would deliver each notice twice.
    connect(_addressPopUp, &QComboBox::activated, this, [this] {
        if (!m_updatingPopUps) addressPopUpClicked();
    });
    connect(_headerView, &OSTHeaderView::textDidBeginEditing, this, &ZOEditorDocument::headerFieldDidBeginEditing);
    connect(_headerView, &OSTHeaderView::textDidChange, this, &ZOEditorDocument::cleanLineBreaks);
}

void ZOEditorDocument::updateAddressPopUp()
{
    if (!_addressPopUp) return;
    m_updatingPopUps = true;
    const ZInetAddressList addresses = _account ? _account->addresses() : ZInetAddressList();
    _addressPopUp->clear();
    for (const auto &address : addresses)
        _addressPopUp->addItem(address->string(), zVariant(address));
    // Without addresses a blank row is added, so that row 0 exists for the selections below.
    if (addresses.isEmpty()) _addressPopUp->addItem(QString());
    m_updatingPopUps = false;

    ZInetAddressList from;
    try {
        from = ZMessage(_account, headerSet(), QByteArray()).fromAddresses();
    } catch (const ZException &e) {
        // A removed message counts as having no From, and the search below goes on. Other
        // exceptions pass to the caller.
        if (!zb::isName(e, ZMessageRemovedException)) throw;
    }
    if (!from.isEmpty()) {
        const int row = _addressPopUp->findText(from.first()->string(), Qt::MatchExactly);
        if (row >= 0) {
            // The headers already name this address, so only the row is set and the document does
            // not become edited.
            _addressPopUp->setCurrentIndex(row);
            return;
        }
        // The From is none of the account's addresses any more.
        _addressPopUp->setCurrentIndex(0);
        // Here a From that was already set gets replaced, so this counts as an edit. The first
        // choice of a sender at the end does not.
        applySender(selectedSender());
        updateChangeCount(ChangeDone);
        return;
    }
    // No From yet: the account's own address the source was sent to, else
    // the one it came from, else the first.
    std::shared_ptr<ZInetAddress> own;
    if (_account && !_originalMessages.isEmpty()) {
        try {
            const auto &source = _originalMessages.first();
            const auto asAddresses = [](const ZInetAddressList &list) {
                // A list of ZInetAddress pointers does not convert to a list of ZAddress pointers
                // as a whole; the range constructor converts them one by one.
                return QList<std::shared_ptr<ZAddress>>(list.begin(), list.end());
            };
            own = _account->firstAddressCommonWithAddresses(asAddresses(source->allRecipients()));
            if (!own) own = _account->firstAddressCommonWithAddresses(asAddresses(source->fromAddresses()));
        } catch (const ZException &e) {
            if (!zb::isName(e, ZMessageRemovedException)) throw;
        }
    }
    const int row = own ? _addressPopUp->findText(own->string(), Qt::MatchExactly) : -1;
    // No match gives -1, which becomes row 0; a match in row 2 stays 2.
    _addressPopUp->setCurrentIndex(qMax(row, 0));
    applySender(selectedSender());
}

void ZOEditorDocument::applySender(const std::shared_ptr<ZInetAddress> &sender)
{
    // A scratch message does the header editing, and a copy of its headers then becomes the
    // composer's own set.
    auto scratch = std::make_shared<ZMessage>(_account, headerSet(), QByteArray());
    if (sender)
        scratch->setFromAddress(sender);
    else
        scratch->removeHeaderForName(ZStrFrom);
    if (requestsMDN() && sender) {
        scratch->setHeader(sender->encodedAddrSpec(), QStringLiteral("Disposition-Notification-To"));
        scratch->setHeader(sender->encodedAddrSpec(), QStringLiteral("X-Confirm-Reading-To"));
    }
    _headers = scratch->headers()->copy();
}

void ZOEditorDocument::addressPopUpClicked()
{
    const QString title = _addressPopUp->currentText();
    const ZInetAddressList from = ZMessage(_account, headerSet(), QByteArray()).fromAddresses();
    // Choosing the row that is already selected also arrives here and must not mark the document
    // as edited. A From with two addresses never matches and is replaced by the chosen one.
    if (from.size() == 1 && from.first()->string() == title) return;
    applySender(selectedSender());
    updateChangeCount(ChangeDone);
}

void ZOEditorDocument::headerFieldDidBeginEditing(QLineEdit *field)
{
    if (!field || field->property("tag").toLongLong() == OSTHeaderView::SubjectTag) return;
    if (!ZComposeProperty::sharedProperty()->completesAddressAutomatically()) return;
    // One controller, made on first use, serves all address fields and moves to whichever is being
    // edited.
    if (!_completionController) {
        _completionController = new ZCompletionController(this);
        _completionController->setDataSource(ZAddressCompletionDataSource::sharedDataSource());
    }
    _completionController->setControl(field);
}

void ZOEditorDocument::cleanLineBreaks(QLineEdit *field)
{
    if (!field) return;
    const QChar replacement =
        field->property("tag").toLongLong() == OSTHeaderView::SubjectTag ? QLatin1Char(' ') : QLatin1Char(',');
    QString text = field->text();
    bool changed = false;
    for (QChar &c : text)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar::LineSeparator
            || c == QChar::ParagraphSeparator) {
            // One character replaces one, so the length and the caret position stay valid. A
            // pasted "a\r\nb" becomes "a,,b" in an address field.
            c = replacement;
            changed = true;
        }
    // Leaving clean text alone also ends the round if setText() below brings a new change notice:
    // the second pass finds nothing to replace.
    if (!changed) return;
    // setText() moves the caret to the end, so its place is kept and restored.
    const int caret = field->cursorPosition();
    field->setText(text);
    field->setCursorPosition(caret);
}
