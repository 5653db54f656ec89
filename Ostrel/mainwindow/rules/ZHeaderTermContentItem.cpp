/*
 * Adds two presence predicates to the text editor and routes each call by the selected tag. With
 * tag 11 or 12 the presence class answers itself and the text value plays no part; with other tags
 * it hands over to ZStringTermContentItem. The subclasses supply the term to build and the test
 * that recognizes it when stored. predicatePopUpClicked keeps the value field's visibility in step
 * with the tag, so it has to run after a selection made in code.
 */
#include "Ostrel/mainwindow/rules/ZHeaderTermContentItem.h"

#include <QComboBox>
#include <QLineEdit>

#include "Ostrel/mainwindow/rules/ZSearchTermItem.h"
#include "ZAppKit/extensions/ZPopUpExtensions.h"
#include "ZMessage/search/ZAndTerm.h"
#include "ZMessage/search/ZHeadersTerm.h"

namespace {
// These share the pop-up with the text predicates, so they must differ from all tags used there.
constexpr qint64 presentTag = 11;
constexpr qint64 absentTag = 12;
} // namespace

void ZPresenceTermContentItem::buildView()
{
    // The base goes first, as the lines below append to the pop-up.
    ZStringTermContentItem::buildView();
    _predicatePopUp->insertSeparator(_predicatePopUp->count());
    ostrel::addTaggedItem(_predicatePopUp, table(), presentTitle(), presentTag);
    ostrel::addTaggedItem(_predicatePopUp, table(), absentTitle(), absentTag);
}

void ZPresenceTermContentItem::awakeFromNib()
{
    ZStringTermContentItem::awakeFromNib();
    // Brings the value field in line with the predicate the base has set up.
    predicatePopUpClicked(nullptr);
}

bool ZPresenceTermContentItem::isPresenceItemSelected() const
{
    const qint64 tag = ostrel::selectedTag(_predicatePopUp);
    return tag == presentTag || tag == absentTag;
}

bool ZPresenceTermContentItem::isNegativeItemSelected() const
{
    return ostrel::selectedTag(_predicatePopUp) == absentTag || ZStringTermContentItem::isNegativeItemSelected();
}

QWidget *ZPresenceTermContentItem::firstKeyView() const
{
    // Null under a presence predicate, as the only value field is hidden then.
    return isPresenceItemSelected() ? nullptr : ZStringTermContentItem::firstKeyView();
}

QWidget *ZPresenceTermContentItem::lastKeyView() const
{
    return firstKeyView();
}

void ZPresenceTermContentItem::validateEditing()
{
    if (!isPresenceItemSelected())
        ZStringTermContentItem::validateEditing();
}

bool ZPresenceTermContentItem::abortEditing()
{
    return !isPresenceItemSelected() && ZStringTermContentItem::abortEditing();
}

QString ZPresenceTermContentItem::invalidReason() const
{
    // Text left in the hidden field cannot make a presence row invalid.
    return isPresenceItemSelected() ? QString() : ZStringTermContentItem::invalidReason();
}

std::shared_ptr<ZSearchTerm> ZPresenceTermContentItem::searchTerm() const
{
    if (!isPresenceItemSelected())
        return ZStringTermContentItem::searchTerm();
    const std::shared_ptr<ZSearchTerm> term = presenceTerm();
    if (!term)
        return nullptr;
    // Absence has no term of its own: tag 12 gives the presence term wrapped in a NOT.
    return isNegativeItemSelected() ? ZNotTerm::termWithTerm(term) : term;
}

// The NOT is taken off only to recognize a presence term: NOT of a ZHeadersTerm selects tag 12, a
// bare one tag 11. Any other term goes to the base whole, its NOT included.
void ZPresenceTermContentItem::setSearchTerm(const std::shared_ptr<ZSearchTerm> &term)
{
    if (!term)
        return;
    std::shared_ptr<ZSearchTerm> inner = term;
    bool negated = false;
    if (const auto notTerm = std::dynamic_pointer_cast<ZNotTerm>(term)) {
        inner = notTerm->term();
        negated = true;
    }
    if (isPresenceTerm(inner))
        zak::ZAK_selectItemWithTag(_predicatePopUp, negated ? absentTag : presentTag);
    else
        ZStringTermContentItem::setSearchTerm(term);
    predicatePopUpClicked(nullptr);
}

void ZPresenceTermContentItem::updateValueWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (!isPresenceItemSelected())
        ZStringTermContentItem::updateValueWithMessage(message);
}

QString ZPresenceTermContentItem::description() const
{
    return isPresenceItemSelected() ? _predicatePopUp->currentText() : ZStringTermContentItem::description();
}

void ZPresenceTermContentItem::predicatePopUpClicked(QObject *sender)
{
    if (isPresenceItemSelected()) {
        // The result tells whether the visibility changed, so moving between tags 11 and 12 skips
        // the layout, while a choice by the user is still reported as a change.
        const bool changed = showValueField(false);
        sizePredicatePopUpToFit();
        if (changed) {
            _view->update();
            didChangeLayout();
        }
        if (changed || sender == _predicatePopUp)
            didChangeValue();
        return;
    }
    // The field is brought back before the base handles the click, so the base finds it showing.
    const bool changed = showValueField(true);
    ZStringTermContentItem::predicatePopUpClicked(sender);
    if (changed) {
        _view->update();
        didChangeLayout();
        didChangeValue();
    }
}

QString ZHeaderTermContentItem::nibName() const
{
    return QStringLiteral("HeaderTermView");
}

// The header comes from the row's target, not from this editor. Targets without a fixed name use
// the owner's headerName; with no owner or an empty name the result is null, and so is
// searchTerm's.
std::shared_ptr<ZSearchTerm> ZHeaderTermContentItem::presenceTerm() const
{
    QString name;
    switch (_owner ? _owner->targetTag() : -1) {
    case ZSearchTermItem::Subject:
        name = QStringLiteral("Subject");
        break;
    case ZSearchTermItem::ListId:
        name = QStringLiteral("List-Id");
        break;
    case ZSearchTermItem::XBeenThere:
        name = QStringLiteral("X-BeenThere");
        break;
    case ZSearchTermItem::XMLName:
        name = QStringLiteral("X-ML-Name");
        break;
    default:
        name = _owner ? _owner->headerName() : QString();
        break;
    }
    return name.isEmpty() ? nullptr : ZHeadersTerm::termWithHeaderName(name);
}

bool ZHeaderTermContentItem::isPresenceTerm(const std::shared_ptr<ZSearchTerm> &term) const
{
    // Matches whatever header the term names, so the row's target has to be set to that header for
    // presenceTerm to rebuild the same term.
    return std::dynamic_pointer_cast<ZHeadersTerm>(term) != nullptr;
}

QString ZAttachmentTermContentItem::nibName() const
{
    return QStringLiteral("AttachmentTermView");
}

std::shared_ptr<ZSearchTerm> ZAttachmentTermContentItem::presenceTerm() const
{
    // Needs nothing from the row, unlike the header editor.
    return ZAttachmentTerm::term();
}

bool ZAttachmentTermContentItem::isPresenceTerm(const std::shared_ptr<ZSearchTerm> &term) const
{
    return std::dynamic_pointer_cast<ZAttachmentTerm>(term) != nullptr;
}
