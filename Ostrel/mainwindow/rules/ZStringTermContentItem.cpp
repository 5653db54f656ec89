/*
 * Edits a text criterion: a comparison chosen from a fixed table and a pattern typed in a field.
 * The kind of term is not held here; searchTerm and updateValueWithMessage ask the owning row for
 * its target each time, so the same controls yield a different term once the target changes.
 * Negative comparisons are expressed as a NOT around the positive term, which setSearchTerm takes
 * off again. buildView and then awakeFromNib must run before the other methods, which use the
 * controls unchecked.
 */
#include "Ostrel/mainwindow/rules/ZStringTermContentItem.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMimeData>

#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "Ostrel/rules/terms/ZCompoundTerms.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "ZAppKit/extensions/ZControlExtensions.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZAppKit/text/ZFindPasteboard.h"
#include "ZMessage/addresses/ZInetAddress.h"
#include "ZMessage/mime/ZAttachmentHandler.h"
#include "ZMessage/mime/ZHeader.h"
#include "ZMessage/mime/ZHeaders.h"
#include "ZMessage/mime/ZMessage.h"
#include "ZMessage/search/ZAddressStringTerm.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZBodyTerm.h"
#include "ZMessage/search/ZHeaderTerm.h"
#include "ZMessage/search/ZSubjectTerm.h"

namespace {

constexpr const char *stringTable = "StringTermView";

struct ZStringPredicate {
    qint64 tag;
    const char *title;
    qint64 matchStyle;
    bool negated;
};
// The order here is the order in the pop-up. The tags are also written out in tagOfMatchStyle,
// isStringItemSelected and isNegativeItemSelected, so a new or renumbered row must be carried over
// to those three.
constexpr ZStringPredicate stringPredicates[] = {
    {0, "contains", ZStringTerm::Contains, false},
    {1, "does not contain", ZStringTerm::Contains, true},
    {2, "is", ZStringTerm::Equals, false},
    {3, "is not", ZStringTerm::Equals, true},
    {4, "begins with", ZStringTerm::BeginsWith, false},
    {5, "ends with", ZStringTerm::EndsWith, false},
    {6, "matches the pattern", ZStringTerm::RegularExpression, false},
    {7, "does not match the pattern", ZStringTerm::RegularExpression, true},
};

// A null string stands for an empty list or a null first entry; callers test the result with
// isEmpty.
QString firstAddress(const ZInetAddressList &addresses)
{
    return addresses.isEmpty() || !addresses.first() ? QString() : addresses.first()->string();
}

// The first value of the header that is not empty once decoded in the
// message's charset.
QString firstHeaderValue(const std::shared_ptr<ZMessage> &message, const QString &name)
{
    // The name is empty when the row's header-name field is blank or not shown.
    if (name.isEmpty())
        return QString();
    const auto headers = message->matchingHeadersEnumeratorForNames({name});
    if (!headers)
        return QString();
    const QString charset = message->correctedCharset();
    while (const auto header = headers->nextHeader()) {
        const QString value = header->decodedValueUsingMimeCharset(charset);
        if (!value.isEmpty())
            return value;
    }
    return QString();
}

// Parts without a file name are passed over, so the result may come from a later part; null when
// no part has a name.
QString firstAttachmentName(const std::shared_ptr<ZMessage> &message)
{
    const auto handler = ZAttachmentHandler::handlerWithPart(message);
    for (qint64 i = 0; i < handler->numberOfParts(); ++i) {
        const QString name = handler->fileNameAtIndex(i);
        if (!name.isEmpty())
            return name;
    }
    return QString();
}

} // namespace

QString ZStringTermContentItem::nibName() const
{
    return QStringLiteral("StringTermView");
}

void ZStringTermContentItem::buildView()
{
    QWidget *view = makeView();
    _predicatePopUp = new QComboBox(view);
    _predicatePopUp->setObjectName(QStringLiteral("predicatePopUp"));
    _predicatePopUp->setAccessibleName(ZLocalizedString(stringTable, "Comparison"));
    addStringPredicates();
    view->layout()->addWidget(_predicatePopUp);
    _valueField = new QLineEdit(view);
    _valueField->setObjectName(QStringLiteral("valueField"));
    _valueField->setAccessibleName(ZLocalizedString(stringTable, "Value"));
    // Room for an address or a subject even where the row is narrow.
    _valueField->setMinimumWidth(_valueField->fontMetrics().horizontalAdvance(QLatin1Char('M')) * 12);
    // The stretch of 1 hands the field the width the pop-up leaves. The cast relies on makeView
    // giving the view a horizontal layout.
    static_cast<QHBoxLayout *>(view->layout())->addWidget(_valueField, 1);
    _firstKeyView = _valueField;
    _lastKeyView = _valueField;
    // activated fires for the user's choices only, whereas textChanged below also fires when code
    // sets the text.
    connect(_predicatePopUp, &QComboBox::activated, this, [this] { predicatePopUpClicked(_predicatePopUp); });
    connect(_valueField, &QLineEdit::textChanged, this, &ZStringTermContentItem::controlTextDidChange);
}

void ZStringTermContentItem::addStringPredicates()
{
    for (const ZStringPredicate &predicate : stringPredicates)
        ostrel::addTaggedItem(_predicatePopUp, stringTable, predicate.title, predicate.tag);
}

void ZStringTermContentItem::awakeFromNib()
{
    // Measured before sizePredicatePopUpToFit, which uses it as the lower limit of the width.
    _origPredicatePopUpWidth = ostrel::widestItemWidth(_predicatePopUp);
    zak::ZAK_selectItemWithTag(_predicatePopUp, 0);
    sizePredicatePopUpToFit();
    const QMimeData *find = zak::findPasteboard();
    if (find && find->hasText()) {
        // A new row starts with the text last searched for. That is a default and no edit, so the
        // field's signals are blocked while it is set.
        const QSignalBlocker blocker(_valueField);
        setStringValue(find->text());
    }
}

QWidget *ZStringTermContentItem::firstKeyView() const
{
    // isHidden is true only for a field hidden itself, not for one whose window is still closed,
    // so the key view is right before the window opens.
    return _valueField->isHidden() ? nullptr : _valueField;
}

QWidget *ZStringTermContentItem::lastKeyView() const
{
    return firstKeyView();
}

// Gives an empty string rather than a null one, so callers need not tell the two apart.
QString ZStringTermContentItem::stringValue() const
{
    return _valueField->text().isNull() ? QStringLiteral("") : _valueField->text();
}

void ZStringTermContentItem::setStringValue(const QString &text)
{
    zak::setStringValue(_valueField, text.isNull() ? QStringLiteral("") : text);
}

bool ZStringTermContentItem::isStringItemSelected() const
{
    const qint64 tag = ostrel::selectedTag(_predicatePopUp);
    return tag >= 0 && tag <= 7;
}

// These are the tags whose table rows have negated set.
bool ZStringTermContentItem::isNegativeItemSelected() const
{
    const qint64 tag = ostrel::selectedTag(_predicatePopUp);
    return tag == 1 || tag == 3 || tag == 7;
}

// Looks the selected tag up in stringPredicates. Either pointer may be null when the caller does
// not need that answer. With no matching row the outputs become 0 and false, so the return value,
// not the style, tells whether a comparison was found.
bool ZStringTermContentItem::getMatchStyle(qint64 *matchStyle, bool *negation) const
{
    const qint64 tag = ostrel::selectedTag(_predicatePopUp);
    for (const ZStringPredicate &predicate : stringPredicates) {
        if (predicate.tag == tag) {
            if (matchStyle)
                *matchStyle = predicate.matchStyle;
            if (negation)
                *negation = predicate.negated;
            return true;
        }
    }
    if (matchStyle)
        *matchStyle = 0;
    if (negation)
        *negation = false;
    return false;
}

// Contains, Equals and RegularExpression have two rows each, and negation picks between them:
// Equals gives 2 ("is"), or 3 ("is not") with negation.
qint64 ZStringTermContentItem::tagOfMatchStyle(qint64 matchStyle, bool negation)
{
    switch (matchStyle) {
    case ZStringTerm::Contains:
        return negation ? 1 : 0;
    case ZStringTerm::BeginsWith:
        return 4;
    case ZStringTerm::EndsWith:
        return 5;
    case ZStringTerm::Equals:
        return negation ? 3 : 2;
    case ZStringTerm::RegularExpression:
        return negation ? 7 : 6;
    default:
        return 0;
    }
}

// Edits need no committing, because searchTerm reads the field's current text directly.
void ZStringTermContentItem::validateEditing() {}

bool ZStringTermContentItem::abortEditing()
{
    return false;
}

QString ZStringTermContentItem::invalidReason() const
{
    // Text is asked for only while the user can see the field. It is not trimmed, so a single
    // space counts as a pattern.
    if (!_valueField->isHidden() && _valueField->text().isEmpty())
        return ZLocalizedString(stringTable, "Enter the text to look for.");
    return QString();
}

std::shared_ptr<ZSearchTerm> ZStringTermContentItem::searchTerm() const
{
    qint64 style = 0;
    bool negated = false;
    const QString pattern = _valueField->text();
    // An empty pattern ends here, before the target is looked at; the raise for an unsuitable
    // target below can therefore happen only once there is text.
    if (pattern.isEmpty() || !getMatchStyle(&style, &negated))
        return nullptr;
    // Without an owner the tag is -1, which falls to the default case and raises.
    const qint64 tag = _owner ? _owner->targetTag() : -1;
    std::shared_ptr<ZSearchTerm> term;
    switch (tag) {
    case ZSearchTermItem::From:
        term = ZFromStringTerm::termWithPattern(pattern, style);
        break;
    case ZSearchTermItem::To:
    case ZSearchTermItem::Cc:
    case ZSearchTermItem::Bcc:
        // The recipient type is worked out from the target tag: To 1 gives 0, Cc 2 gives 1, Bcc 3
        // gives 2. The three tags must stay consecutive and in step with the recipient types.
        term = ZRecipientStringTerm::termWithPattern(pattern, style, tag - 1);
        break;
    case ZSearchTermItem::AnyRecipient:
        term = ostrel::anyRecipientStringTermWithPattern(pattern, style);
        break;
    case ZSearchTermItem::Subject:
        term = ZSubjectTerm::termWithPattern(pattern, style);
        break;
    case ZSearchTermItem::ListId:
        term = ZHeaderTerm::termWithPattern(pattern, style, QStringLiteral("List-Id"));
        break;
    case ZSearchTermItem::XBeenThere:
        term = ZHeaderTerm::termWithPattern(pattern, style, QStringLiteral("X-BeenThere"));
        break;
    case ZSearchTermItem::XMLName:
        term = ZHeaderTerm::termWithPattern(pattern, style, QStringLiteral("X-ML-Name"));
        break;
    case ZSearchTermItem::NamedHeader:
        // _owner cannot be null here, since this tag came from it.
        term = ZHeaderTerm::termWithPattern(pattern, style, _owner->headerName());
        break;
    case ZSearchTermItem::AnyHeader:
        term = ZHeaderTerm::termWithPattern(pattern, style, QStringLiteral("*"));
        break;
    case ZSearchTermItem::Body:
        term = ZBodyTerm::termWithPattern(pattern, style);
        break;
    case ZSearchTermItem::Anywhere:
        term = ZTextTerm::termWithPattern(pattern, style);
        break;
    case ZSearchTermItem::Source:
        term = ZSourceTerm::termWithPattern(pattern, style);
        break;
    case ZSearchTermItem::Attachment:
        term = ZAttachmentNameTerm::termWithPattern(pattern, style);
        break;
    default:
        ostrel::raiseIllegalTag("-[ZStringTermContentItem searchTerm]");
    }
    // The NOT goes round the finished term, not its parts. For any recipient, "does not contain"
    // thus means that no recipient contains the pattern, rather than that some recipient lacks it.
    return negated && term ? ZNotTerm::termWithTerm(term) : term;
}

// Shows only the comparison and the pattern; the target is the row's to choose. The term is
// reduced to one ZStringTerm by taking off a NOT and then a recognised OR, and anything else
// raises before a control is changed.
void ZStringTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    std::shared_ptr<ZSearchTerm> inner = term;
    bool negated = false;
    if (const auto notTerm = std::dynamic_pointer_cast<ZNotTerm>(term)) {
        inner = notTerm->term();
        negated = true;
    }
    // The any-recipient and anywhere targets are stored as an OR over several places, and its
    // first branch supplies the pattern and style to show. An OR of another shape is left whole
    // and fails the cast below.
    if (const auto orTerm = std::dynamic_pointer_cast<ZOrTerm>(inner)) {
        if (ostrel::isAnywhereTerm(*orTerm) || ostrel::isAnyRecipientStringTerm(*orTerm))
            inner = orTerm->terms()->first();
    }
    const auto stringTerm = std::dynamic_pointer_cast<ZStringTerm>(inner);
    if (!stringTerm)
        ostrel::raiseIllegalArgument("-[ZStringTermContentItem setSearchTerm:]");
    zak::ZAK_selectItemWithTag(_predicatePopUp, tagOfMatchStyle(stringTerm->matchStyle(), negated));
    setStringValue(stringTerm->pattern());
    // Needed here because selecting an item in code does not emit activated, so
    // predicatePopUpClicked does not run.
    sizePredicatePopUpToFit();
}

// Proposes a value from the message for the row's current target. Targets without a case here,
// such as Body or Source, propose nothing and leave the field alone.
void ZStringTermContentItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!message || !_owner)
        return;
    QString value;
    switch (_owner->targetTag()) {
    case ZSearchTermItem::From:
        value = firstAddress(message->fromAddresses());
        break;
    case ZSearchTermItem::To:
        value = firstAddress(message->recipientsForType(ZMessage::To));
        break;
    case ZSearchTermItem::Cc:
        value = firstAddress(message->recipientsForType(ZMessage::Cc));
        break;
    case ZSearchTermItem::Bcc:
        value = firstAddress(message->recipientsForType(ZMessage::Bcc));
        break;
    case ZSearchTermItem::AnyRecipient:
        // Takes the first address found in the order To, Cc, Bcc: a message with an empty To list
        // and one Cc address proposes the Cc address.
        for (const ZMessage::RecipientType type : {ZMessage::To, ZMessage::Cc, ZMessage::Bcc}) {
            value = firstAddress(message->recipientsForType(type));
            if (!value.isEmpty())
                break;
        }
        break;
    case ZSearchTermItem::Subject:
        value = message->subject();
        break;
    // Each header target reads its own header: a List-Id row proposes no
    // X-ML-Name value.
    case ZSearchTermItem::ListId:
        value = firstHeaderValue(message, QStringLiteral("List-Id"));
        break;
    case ZSearchTermItem::XBeenThere:
        value = firstHeaderValue(message, QStringLiteral("X-BeenThere"));
        break;
    case ZSearchTermItem::XMLName:
        value = firstHeaderValue(message, QStringLiteral("X-ML-Name"));
        break;
    case ZSearchTermItem::NamedHeader:
        value = firstHeaderValue(message, _owner->headerName());
        break;
    case ZSearchTermItem::Attachment:
        value = firstAttachmentName(message);
        break;
    default:
        break;
    }
    // A message that lacks the value does not wipe out text already in the field.
    if (value.isEmpty())
        return;
    setStringValue(value);
    didChangeValue();
}

QString ZStringTermContentItem::description() const
{
    return zFormat("%@ \"%@\"", _predicatePopUp->currentText(), _valueField->text());
}

// The pop-up grows for a wide selection but never goes below the width measured in awakeFromNib:
// with 120 measured, a natural width of 150 gives 150 and one of 90 gives 120. Both limits are
// compared because setFixedWidth sets both, and an unchanged width causes no new layout.
void ZStringTermContentItem::sizePredicatePopUpToFit()
{
    const int width = std::max(_origPredicatePopUpWidth, ostrel::naturalWidth(_predicatePopUp));
    if (width != _predicatePopUp->minimumWidth() || width != _predicatePopUp->maximumWidth()) {
        _predicatePopUp->setFixedWidth(width);
        if (_view)
            _view->update();
    }
}

// Returns whether the visibility changed. isHidden differing from shown means the field is already
// as asked: shown true with isHidden false returns false.
bool ZStringTermContentItem::showValueField(bool shown)
{
    if (_valueField->isHidden() != shown)
        return false;
    _valueField->setVisible(shown);
    return true;
}

// Focus and the change notice are for a choice made in the pop-up itself; a call with another
// sender only refits the width.
void ZStringTermContentItem::predicatePopUpClicked(QObject *sender)
{
    if (sender == _predicatePopUp && !_valueField->isHidden())
        _valueField->setFocus(Qt::OtherFocusReason);
    sizePredicatePopUpToFit();
    if (sender == _predicatePopUp)
        didChangeValue();
}

// Runs for text set by code as well as typed text, unless the field's signals are blocked as in
// awakeFromNib.
void ZStringTermContentItem::controlTextDidChange()
{
    didChangeValue();
}
