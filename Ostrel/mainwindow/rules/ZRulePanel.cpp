/*
 * Adds the types, the action rows and the stop box to the shared rule sheet. A stored rule is
 * spread over the controls by setupActionsForRule and read back from them by rule(). In between,
 * the rows report edits through the delegate methods, which refresh the pop-ups, the tab order and
 * the OK button. The order of _actionItems is the order of the saved actions and decides which
 * actions a row may offer, so a change to that list has to be followed by the refresh calls seen
 * in insertNewActionItemAtIndex.
 */
#include "Ostrel/mainwindow/rules/ZRulePanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFrame>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrel/accounts/ZFolderRoles.h"
#include "Ostrel/mainwindow/rules/ZActionItem.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Ostrel/rules/model/ZRuleActions.h"
#include "Platform/bundle/ZBundle.h"
#include "ZAppKit/views/ZLineLayoutView.h"
#include "ZMessage/store/ZFolder.h"

namespace {

constexpr const char *ruleTable = "RulePanel";

// After one of these two the message is no longer where it was, so validateActionItemWithTag
// refuses actions that need it in later rows.
bool isFinalActionTag(qint64 tag)
{
    return tag == ZActionItem::Move || tag == ZActionItem::Delete;
}

} // namespace

ZRulePanel *ZRulePanel::sharedRulePanel()
{
    // The QPointer turns null when the panel is deleted, so the next call builds a new one instead
    // of returning a dangling pointer.
    static QPointer<ZRulePanel> shared;
    if (!shared)
        shared = new ZRulePanel;
    return shared;
}

QString ZRulePanel::windowTitle() const
{
    return ZLocalizedString(ruleTable, "Rule");
}

void ZRulePanel::beginSheetForRule(const std::shared_ptr<ZRule> &rule, const std::shared_ptr<ZMessage> &message,
                                   QWidget *window, QObject *delegate, DidEnd didEnd, const QVariant &contextInfo)
{
    beginSheetForAbstractRule(rule, message, window, delegate, std::move(didEnd), contextInfo);
}

void ZRulePanel::buildActionsArea(QFrame *box, QVBoxLayout *layout)
{
    auto *typesLabel = new QLabel(ZLocalizedString(ruleTable, "Apply this rule to:"), box);
    layout->addWidget(typesLabel);
    auto *types = new QGridLayout;
    const auto checkBox = [box](const char *name, const char *title) {
        auto *check = new QCheckBox(ZLocalizedString(ruleTable, title), box);
        check->setObjectName(QString::fromLatin1(name));
        return check;
    };
    _incomingCheckBox = checkBox("incomingCheckBox", "Incoming messages");
    _outgoingCheckBox = checkBox("outgoingCheckBox", "Sent messages");
    _manualAllCheckBox = checkBox("manualAllCheckBox", "Apply Rules command");
    _manualMenuCheckBox = checkBox("manualMenuCheckBox", "Its own item in the Apply Rule menu");
    types->addWidget(_incomingCheckBox, 0, 0);
    types->addWidget(_outgoingCheckBox, 0, 1);
    types->addWidget(_manualAllCheckBox, 1, 0);
    types->addWidget(_manualMenuCheckBox, 1, 1);
    layout->addLayout(types);
    layout->addWidget(new QLabel(ZLocalizedString(ruleTable, "Perform the following actions:"), box));
    _actionsLLBox = new QFrame(box);
    _actionsLLBox->setObjectName(QStringLiteral("actionsLLBox"));
    _actionsLLBox->setFrameShape(QFrame::Box);
    auto *boxLayout = new QVBoxLayout(_actionsLLBox);
    boxLayout->setContentsMargins(1, 1, 1, 1);
    _actionsLLView = new ZLineLayoutView(_actionsLLBox);
    _actionsLLView->setObjectName(QStringLiteral("actionsLLView"));
    _actionsLLView->setAccessibleName(ZLocalizedString(ruleTable, "Actions"));
    _actionsLLView->setUsesAlternatingRowBackgroundColors(true);
    _actionsLLView->setDelegate(this);
    boxLayout->addWidget(_actionsLLView);
    layout->addWidget(_actionsLLBox);
    _stopApplyingRulesCheckBox = checkBox("stopApplyingRulesCheckBox", "Stop applying rules when this one matches");
    layout->addWidget(_stopApplyingRulesCheckBox);
    // Only user toggles arrive here: setupActionsForRule blocks these signals while it fills the
    // boxes.
    for (QCheckBox *check : {_incomingCheckBox, _outgoingCheckBox, _manualAllCheckBox, _manualMenuCheckBox})
        connect(check, &QCheckBox::toggled, this, &ZRulePanel::updateOKButton);
}

void ZRulePanel::windowDidLoad()
{
    // The panel starts with one row, so the sheet has an action row before the shared part of the
    // loading runs.
    insertNewActionItemAtIndex(0);
    _stopApplyingRulesCheckBox->setChecked(true);
    ZAbstractRulePanel::windowDidLoad();
}

void ZRulePanel::dropActionRows()
{
    // The member list is emptied before the first delete, so code reached while a row is being
    // destroyed can't find a dead row in it. Clearing the delegate keeps the dying row from
    // calling back into the panel.
    const QList<ZActionItem *> rows = std::exchange(_actionItems, {});
    for (ZActionItem *row : rows) {
        row->setDelegate(nullptr);
        delete row;
    }
}

qint64 ZRulePanel::types() const
{
    // The boxes are combined as bits: with the first and third checked the result is Incoming |
    // ManualAll, and with none checked it is 0.
    qint64 types = 0;
    if (_incomingCheckBox->isChecked())
        types |= ZRule::Incoming;
    if (_outgoingCheckBox->isChecked())
        types |= ZRule::Outgoing;
    if (_manualAllCheckBox->isChecked())
        types |= ZRule::ManualAll;
    if (_manualMenuCheckBox->isChecked())
        types |= ZRule::ManualMenu;
    return types;
}

QList<std::shared_ptr<ZAction>> ZRulePanel::actions() const
{
    QList<std::shared_ptr<ZAction>> actions;
    // A row that has no action to give is skipped, so the list can be shorter than the stack of
    // rows.
    for (const ZActionItem *row : _actionItems)
        if (auto action = row->action())
            actions << action;
    return actions;
}

std::shared_ptr<ZRule> ZRulePanel::rule() const
{
    // The values go into a fresh mutable rule and a copy of it is returned, so the rule the sheet
    // was opened with is not changed here.
    ZMutableRule rule;
    rule.setActive(isActive());
    rule.setName(description());
    rule.setCriteria(searchTerm());
    rule.setActions(actions());
    rule.setTypes(types());
    rule.setStopsWhenMatched(_stopApplyingRulesCheckBox->isChecked());
    return rule.copy();
}

QString ZRulePanel::invalidReason() const
{
    // An empty string means valid. The shared conditions come first, then the rows from top to
    // bottom, so the user is told about the topmost problem.
    QString reason = ZAbstractRulePanel::invalidReason();
    if (!reason.isEmpty())
        return reason;
    // Every row complete: a rule never loses an action the user meant.
    for (const ZActionItem *row : _actionItems)
        if (!row->isValid())
            return row->invalidReason();
    if (_actionItems.isEmpty())
        return ZLocalizedString(ruleTable, "Add an action.");
    return QString();
}

// Makes a row that is not yet in use: the caller has to put it in _actionItems and its view in
// _actionsLLView. The view gets its preferred height here, before it is stacked.
ZActionItem *ZRulePanel::newActionItem()
{
    auto *row = new ZActionItem(this);
    row->setDelegate(this);
    QWidget *view = row->mainView();
    view->resize(view->width(), view->sizeHint().height());
    return row;
}

// Fills the controls from the rule, reusing the rows that are there, and returns how much the
// action stack grew (negative when it shrank), or 0 when no row was added or removed. A null rule,
// or one that is not a ZRule, gives the values of a new rule: incoming, Apply Rules command, stop
// box checked and a single move row.
int ZRulePanel::setupActionsForRule(const std::shared_ptr<ZAbstractRule> &abstractRule)
{
    const int before = _actionsLLView->height();
    const auto rule = std::dynamic_pointer_cast<ZRule>(abstractRule);
    {
        // Without the blockers each setChecked that changes a box would run updateOKButton while
        // the rows still show the previous rule.
        const QSignalBlocker a(_incomingCheckBox), b(_outgoingCheckBox), c(_manualAllCheckBox), d(_manualMenuCheckBox);
        _incomingCheckBox->setChecked(rule ? rule->isTypeIncoming() : true);
        _outgoingCheckBox->setChecked(rule ? rule->isTypeOutgoing() : false);
        _manualAllCheckBox->setChecked(rule ? rule->isTypeManualAll() : true);
        _manualMenuCheckBox->setChecked(rule ? rule->isTypeManualMenu() : false);
    }
    bool changed = false;
    if (_actionItems.isEmpty()) {
        ZActionItem *row = newActionItem();
        _actionItems << row;
        _actionsLLView->addSubview(row->mainView());
        changed = true;
    }
    // A dock action that badges and bounces shows as a badge row and a
    // bounce row.
    QList<std::shared_ptr<ZAction>> shown;
    if (rule)
        for (const auto &action : rule->actions()) {
            const auto dock = std::dynamic_pointer_cast<ZDockAction>(action);
            // Badge and bounce are separate choices in the pop-up, so one row can't show both.
            // Badge | Bounce | KeepBouncing becomes Badge and Bounce | KeepBouncing; an action
            // with just one of the two goes through as the same object.
            if (dock && (dock->type() & ZDockAction::Badge) && (dock->type() & ZDockAction::Bounce)) {
                shown << std::make_shared<ZDockAction>(ZDockAction::Badge)
                      << std::make_shared<ZDockAction>(dock->type() & (ZDockAction::Bounce | ZDockAction::KeepBouncing));
            } else {
                shown << action;
            }
        }
    const qsizetype n = shown.size();
    // Surplus rows go from the end, but one stays even for a rule without actions: with 4 rows and
    // n = 0, three are removed. The view leaves the stack at once, while the row itself is deleted
    // later from the event loop.
    while (_actionItems.size() > std::max<qsizetype>(n, 1)) {
        ZActionItem *row = _actionItems.takeLast();
        row->mainView()->setParent(nullptr);
        row->setDelegate(nullptr);
        row->deleteLater();
        changed = true;
    }
    while (_actionItems.size() < n) {
        ZActionItem *row = newActionItem();
        _actionItems << row;
        _actionsLLView->addSubview(row->mainView());
        changed = true;
    }
    if (n > 0) {
        for (qsizetype i = 0; i < n; ++i) {
            // A reused row may still carry the options set for the rule shown before.
            _actionItems[i]->resetGrowlOptions();
            _actionItems[i]->setAction(shown[i]);
        }
    } else {
        ZActionItem *row = _actionItems.first();
        row->setAction(nullptr);
        row->setActionTag(ZActionItem::Move);
        const auto folder = this->folder();
        // With a single row there is no other row to borrow a folder from, so only the message's
        // own folder is considered, and not when it is remote.
        row->setFolder(folder && !ostrel::isRemote(*folder) ? folder : nullptr);
        row->resetGrowlOptions();
    }
    // This needs a loop of its own after all tags are set, because what a row may offer depends on
    // the rows before and after it.
    for (ZActionItem *row : std::as_const(_actionItems))
        row->updateActionPopUp();
    _stopApplyingRulesCheckBox->setChecked(rule ? rule->stopsWhenMatched() : true);
    if (!changed)
        return 0;
    numberOfActionItemsChanged();
    return _actionsLLView->height() - before;
}

// Tests the tag against the tags of the other rows; the row at the index itself is left out. An
// index of -1 (a row not in the list) has nothing before it and counts all rows as after it.
bool ZRulePanel::validateActionItemWithTag(qint64 tag, qint64 index) const
{
    const auto anyBefore = [&](auto test) {
        for (qint64 i = 0; i < index && i < _actionItems.size(); ++i)
            if (test(_actionItems[i]->actionTag()))
                return true;
        return false;
    };
    const auto anyAfter = [&](auto test) {
        for (qint64 i = index + 1; i < _actionItems.size(); ++i)
            if (test(_actionItems[i]->actionTag()))
                return true;
        return false;
    };
    const auto anyOther = [&](qint64 same) {
        for (qint64 i = 0; i < _actionItems.size(); ++i)
            if (i != index && _actionItems[i]->actionTag() == same)
                return true;
        return false;
    };
    switch (tag) {
    case ZActionItem::Copy:
    case ZActionItem::Mark:
    case ZActionItem::Label:
    case ZActionItem::Charset:
        // These need the message in place. With a move in row 0, a copy is refused in row 1 and
        // below, but still allowed if inserted above the move.
        return !anyBefore(isFinalActionTag);
    case ZActionItem::Move:
    case ZActionItem::Delete:
        // A move or a delete must be the only one and must not come before a row that still needs
        // the message. A later row with tag 21 bars it; one with tag 11, 12, 13, 14 or 51 does
        // not. A new tag that needs the message has to be added to this list too.
        return !anyBefore(isFinalActionTag) && !anyAfter([](qint64 t) {
            return t == 0 || t == 1 || t == 21 || t == 31 || t == 32 || t == 33 || t == 34 || t == 35 || t == 41 ||
                   t == 42;
        });
    case ZActionItem::Sound:
    case ZActionItem::DockBadge:
    case ZActionItem::Bounce:
    case ZActionItem::Notification:
        // Notices don't need the message, so they may follow a move or a delete, but a second row
        // of the same kind is refused.
        return !anyOther(tag);
    case ZActionItem::Redirect:
    case ZActionItem::Flag:
    case ZActionItem::SaveAttachments:
    case ZActionItem::Extract:
        return !anyBefore(isFinalActionTag) && !anyOther(tag);
    default:
        return true;
    }
}

qint64 ZRulePanel::recommendedTagOfActionItemAtIndex(qint64 index) const
{
    // The order of the list is the order of preference. The row must already be in _actionItems at
    // this index, or the rows below it would be counted one place off.
    for (qint64 tag : {0, 1, 11, 12, 13, 14, 21, 31, 32, 33, 34, 35, 41, 42, 51})
        if (validateActionItemWithTag(tag, index))
            return tag;
    return -1;
}

std::shared_ptr<ZFolder> ZRulePanel::defaultFolder() const
{
    if (const auto folder = this->folder(); folder && !ostrel::isRemote(*folder))
        return folder;
    // A new row without a folder is passed over, so it takes the folder of the topmost row that
    // has a usable one.
    for (const ZActionItem *row : _actionItems)
        if (const auto folder = row->folder(); folder && !ostrel::isRemote(*folder))
            return folder;
    return nullptr;
}

void ZRulePanel::insertNewActionItemAtIndex(qint64 index)
{
    index = std::clamp<qint64>(index, 0, _actionItems.size());
    ZActionItem *row = newActionItem();
    // The row joins the list before its tag is chosen: for rows A, B and index 1 the list becomes
    // A, new, B, so A is tested as before and B as after.
    _actionItems.insert(index, row);
    const qint64 tag = recommendedTagOfActionItemAtIndex(index);
    if (tag != -1) {
        row->setActionTag(tag);
        if ((tag == ZActionItem::Move || tag == ZActionItem::Copy || tag == ZActionItem::Extract) && !row->folder())
            row->setFolder(defaultFolder());
    }
    row->updateActionPopUp();
    // Takes the focus off any field in a row before the rows shift.
    if (QDialog *dialog = window())
        dialog->setFocus();
    insertView(_actionsLLView, row->mainView(), index > 0 ? _actionItems[index - 1]->mainView() : nullptr);
    fitHeightToRows();
    rebuildKeyViewChains();
    numberOfActionItemsChanged();
    updateOKButton();
}

// To be called after the number of rows changes. The last remaining row can't be deleted, and the
// pop-ups are refreshed because positions have moved.
void ZRulePanel::numberOfActionItemsChanged()
{
    const bool several = _actionItems.size() > 1;
    for (ZActionItem *row : std::as_const(_actionItems)) {
        row->setDeletable(several);
        row->updateActionPopUp();
    }
}

void ZRulePanel::rebuildKeyViewChains()
{
    ZAbstractRulePanel::rebuildKeyViewChains();
    // The shared sheet may ask for the chain before buildActionsArea has made the controls.
    if (!_incomingCheckBox)
        return;
    // After the criteria: the types, each action row's controls, the stop
    // box, then the buttons.
    QList<QWidget *> chain{lastCriteriaKeyView(), _incomingCheckBox, _outgoingCheckBox, _manualAllCheckBox,
                           _manualMenuCheckBox};
    for (ZActionItem *row : std::as_const(_actionItems)) {
        QWidget *view = row->mainView();
        chain << row->actionPopUp();
        // The row's other controls are taken as found; the pop-up and the two buttons are left out
        // here because they are placed by hand at the start and the end of the row.
        for (QWidget *w : view->findChildren<QWidget *>())
            if (w != row->actionPopUp() && (w->focusPolicy() & Qt::TabFocus) && w != row->deleteButton() &&
                w != row->addButton())
                chain << w;
        chain << row->deleteButton() << row->addButton();
    }
    chain << _stopApplyingRulesCheckBox << cancelButton() << OKButton();
    // Links neighbours pair by pair. A null entry is left unlinked on both sides, so the chain may
    // simply lack a control.
    for (qsizetype i = 1; i < chain.size(); ++i)
        if (chain[i - 1] && chain[i])
            QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void ZRulePanel::validateEditing()
{
    ZAbstractRulePanel::validateEditing();
    for (ZActionItem *row : std::as_const(_actionItems))
        row->validateEditing();
}

bool ZRulePanel::abortEditing()
{
    bool aborted = ZAbstractRulePanel::abortEditing();
    // The call stands before the || on purpose: the other way round, the first row that aborted
    // something would keep the rows after it from being asked.
    for (ZActionItem *row : std::as_const(_actionItems))
        aborted = row->abortEditing() || aborted;
    return aborted;
}

void ZRulePanel::cleanup()
{
    // The shared panel outlives the sheet, so the rows must let go of their folders. The delegate
    // is taken off meanwhile, or clearing a folder could report a change and run the panel's
    // updates; it is put back because the next sheet reuses the rows.
    for (ZActionItem *row : std::as_const(_actionItems)) {
        const QSignalBlocker blocker(row);
        row->setDelegate(nullptr);
        row->setFolder(nullptr);
        row->setDelegate(this);
    }
    ZAbstractRulePanel::cleanup();
}

void ZRulePanel::actionItemChangedLayout(ZActionItem *)
{
    rebuildKeyViewChains();
}

void ZRulePanel::actionItemChangedAction(ZActionItem *item)
{
    const qint64 tag = item->actionTag();
    // A row that still keeps its stored action is left without a folder, so that merely showing
    // the action doesn't alter it.
    if ((tag == ZActionItem::Move || tag == ZActionItem::Copy || tag == ZActionItem::Extract) && !item->folder() &&
        !item->keepsStoredAction())
        item->setFolder(defaultFolder());
    // All rows are refreshed, not just this one: choosing a move in row 0 also takes copy away
    // from row 1.
    for (ZActionItem *row : std::as_const(_actionItems))
        row->updateActionPopUp();
}

void ZRulePanel::actionItemChangedValue(ZActionItem *)
{
    updateOKButton();
}

void ZRulePanel::actionItemAddButtonClicked(ZActionItem *item)
{
    const qsizetype index = _actionItems.indexOf(item);
    // The new row goes right below the clicked one (row 0 gives index 1), or to the end if the row
    // is not in the list.
    insertNewActionItemAtIndex(index < 0 ? _actionItems.size() : index + 1);
}

void ZRulePanel::actionItemDeleteButtonClicked(ZActionItem *item)
{
    // Besides a row that is already gone, this refuses to remove the only row, in line with
    // numberOfActionItemsChanged.
    if (!_actionItems.contains(item) || _actionItems.size() < 2)
        return;
    if (QDialog *dialog = window())
        dialog->setFocus();
    // The view leaves the stack before fitHeightToRows so that it no longer takes up height. The
    // row is deleted later because this call comes from the row itself, which is still running.
    item->mainView()->setParent(nullptr);
    _actionItems.removeAll(item);
    item->setDelegate(nullptr);
    item->deleteLater();
    fitHeightToRows();
    rebuildKeyViewChains();
    numberOfActionItemsChanged();
    updateOKButton();
}

ZCompletionController *ZRulePanel::actionItemWillReturnCompletionController(ZActionItem *)
{
    return completionController();
}

bool ZRulePanel::actionItemValidateMenuItem(ZActionItem *item, qint64 tag)
{
    return validateActionItemWithTag(tag, _actionItems.indexOf(item));
}
