#pragma once
// ZRulePanel: the sheet that edits one mail rule: the shared sheet's name
// and criteria (ZAbstractRulePanel), the rule's four types, a stack of
// action rows (ZActionItem) and the stop-when-matched box. The sheet
// decides for each row position which actions its pop-up offers (nothing
// that touches the message after a move or a delete; redirect, flag, save
// attachments, extract and each notice at most once), picks the action of
// a new row and gives folder actions a default folder.
//
// OK is enabled only while every action row is complete, besides the
// shared conditions. A dock action that badges and bounces shows as two
// rows and is saved as two actions. Rows the user does not touch give back
// the stored actions themselves. Main thread only.

#include "Ostrel/mainwindow/rules/ZAbstractRulePanel.h"
#include "Ostrel/mainwindow/rules/ZActionItemDelegate.h"

class QCheckBox;
class ZAction;
class ZActionItem;
class ZRule;

class ZRulePanel : public ZAbstractRulePanel, public ZActionItemDelegate {
    Q_OBJECT
public:
    static ZRulePanel *sharedRulePanel();

    // A sheet for the rule (null: a new one) and the message (may be null).
    void beginSheetForRule(const std::shared_ptr<ZRule> &rule, const std::shared_ptr<ZMessage> &message,
                           QWidget *window, QObject *delegate, DidEnd didEnd, const QVariant &contextInfo = {});

    qint64 types() const;
    QList<std::shared_ptr<ZAction>> actions() const;
    // A new rule of the sheet's values.
    std::shared_ptr<ZRule> rule() const;
    bool canEditRule() const override { return true; }
    QString invalidReason() const override;

    int setupActionsForRule(const std::shared_ptr<ZAbstractRule> &rule) override;
    void rebuildKeyViewChains() override;
    void validateEditing() override;
    bool abortEditing() override;
    void cleanup() override;

    const QList<ZActionItem *> &actionItems() const { return _actionItems; }
    QCheckBox *incomingCheckBox() const { return _incomingCheckBox; }
    QCheckBox *outgoingCheckBox() const { return _outgoingCheckBox; }
    QCheckBox *manualAllCheckBox() const { return _manualAllCheckBox; }
    QCheckBox *manualMenuCheckBox() const { return _manualMenuCheckBox; }
    QCheckBox *stopApplyingRulesCheckBox() const { return _stopApplyingRulesCheckBox; }
    ZLineLayoutView *actionsLLView() const { return _actionsLLView; }

    // Whether the action of the tag may stand at the row position.
    bool validateActionItemWithTag(qint64 tag, qint64 index) const;
    // The first tag allowed at the position (-1 when none is).
    qint64 recommendedTagOfActionItemAtIndex(qint64 index) const;
    // The message's folder unless it is a POP3 server folder, else the
    // first such folder of a row; null when none.
    std::shared_ptr<ZFolder> defaultFolder() const;
    void insertNewActionItemAtIndex(qint64 index);

    // ZActionItemDelegate
    void actionItemChangedLayout(ZActionItem *item) override;
    void actionItemChangedAction(ZActionItem *item) override;
    void actionItemChangedValue(ZActionItem *item) override;
    void actionItemAddButtonClicked(ZActionItem *item) override;
    void actionItemDeleteButtonClicked(ZActionItem *item) override;
    ZCompletionController *actionItemWillReturnCompletionController(ZActionItem *item) override;
    bool actionItemValidateMenuItem(ZActionItem *item, qint64 tag) override;

protected:
    QString windowTitle() const override;
    void buildActionsArea(QFrame *box, QVBoxLayout *layout) override;
    void windowDidLoad() override;
    void dropActionRows() override;

private:
    ZRulePanel() = default;
    ZActionItem *newActionItem();
    void numberOfActionItemsChanged();

    QList<ZActionItem *> _actionItems;
    QCheckBox *_incomingCheckBox = nullptr;
    QCheckBox *_outgoingCheckBox = nullptr;
    QCheckBox *_manualAllCheckBox = nullptr;
    QCheckBox *_manualMenuCheckBox = nullptr;
    QFrame *_actionsLLBox = nullptr;
    ZLineLayoutView *_actionsLLView = nullptr;
    QCheckBox *_stopApplyingRulesCheckBox = nullptr;
};
