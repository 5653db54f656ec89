#pragma once
// ZFilterPanel: the sheet that edits one POP3 download filter: the shared
// sheet's name and criteria (filter rows, POP3 accounts only) and one
// pop-up choosing what a matching message gets: downloaded, left on the
// server, deleted from the server, or downloaded and deleted from the
// server (a filter stored so keeps it). Main thread only.

#include "Ostrel/mainwindow/rules/ZAbstractRulePanel.h"

class ZFilter;
class ZFilterAction;

class ZFilterPanel : public ZAbstractRulePanel {
    Q_OBJECT
public:
    static ZFilterPanel *sharedFilterPanel();

    void beginSheetForFilter(const std::shared_ptr<ZFilter> &filter, const std::shared_ptr<ZMessage> &message,
                             QWidget *window, QObject *delegate, DidEnd didEnd, const QVariant &contextInfo = {});

    // The filter action of the selected item.
    std::shared_ptr<ZFilterAction> action() const;
    // A new filter of the sheet's values.
    std::shared_ptr<ZFilter> filter() const;
    int setupActionsForRule(const std::shared_ptr<ZAbstractRule> &rule) override;
    void rebuildKeyViewChains() override;

    QComboBox *actionPopUp() const { return _actionPopUp; }

protected:
    QString windowTitle() const override;
    void buildActionsArea(QFrame *box, QVBoxLayout *layout) override;

private:
    ZFilterPanel() = default;

    QComboBox *_actionPopUp = nullptr;
};
