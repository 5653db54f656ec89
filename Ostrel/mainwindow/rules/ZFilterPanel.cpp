/*
 * Maps one pop-up to the action of a download filter and back, on top of the shared rule sheet.
 * setupActionsForRule picks the item for a stored filter, and action turns the selected index into
 * a type through filterItemTypes. filter gathers the sheet's current values into a new filter. The
 * item order is the link between these steps: the table, the pop-up and the indexes in
 * setupActionsForRule have to agree.
 */
#include "Ostrel/mainwindow/rules/ZFilterPanel.h"

#include <QComboBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrel/rules/model/ZAction.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Platform/bundle/ZBundle.h"

namespace {

constexpr const char *filterTable = "FilterPanel";

// The pop-up's items in order and the filter action types they stand for.
constexpr qint64 filterItemTypes[] = {ZFilterAction::Download, 0, ZFilterAction::Delete,
                                ZFilterAction::Download | ZFilterAction::Delete};

} // namespace

ZFilterPanel *ZFilterPanel::sharedFilterPanel()
{
    // QPointer turns null when the panel is deleted, so the next call makes a new one instead of
    // returning a dangling pointer.
    static QPointer<ZFilterPanel> shared;
    if (!shared)
        shared = new ZFilterPanel;
    return shared;
}

QString ZFilterPanel::windowTitle() const
{
    return ZLocalizedString(filterTable, "Download filter");
}

void ZFilterPanel::beginSheetForFilter(const std::shared_ptr<ZFilter> &filter, const std::shared_ptr<ZMessage> &message,
                                       QWidget *window, QObject *delegate, DidEnd didEnd, const QVariant &contextInfo)
{
    beginSheetForAbstractRule(filter, message, window, delegate, std::move(didEnd), contextInfo);
}

void ZFilterPanel::buildActionsArea(QFrame *box, QVBoxLayout *layout)
{
    auto *row = new QHBoxLayout;
    auto *label = new QLabel(ZLocalizedString(filterTable, "Then:"), box);
    _actionPopUp = new QComboBox(box);
    _actionPopUp->setObjectName(QStringLiteral("actionPopUp"));
    _actionPopUp->setAccessibleName(ZLocalizedString(filterTable, "What a matching message gets"));
    // Items carry no tag or data, so their order alone gives them meaning; a new or moved item
    // needs the same change in filterItemTypes and setupActionsForRule.
    _actionPopUp->addItem(ZLocalizedString(filterTable, "Download the message"));
    _actionPopUp->addItem(ZLocalizedString(filterTable, "Leave it on the server"));
    _actionPopUp->addItem(ZLocalizedString(filterTable, "Delete it from the server"));
    _actionPopUp->addItem(ZLocalizedString(filterTable, "Download it and delete it from the server"));
    label->setBuddy(_actionPopUp);
    row->addWidget(label);
    row->addWidget(_actionPopUp);
    row->addStretch(1);
    layout->addLayout(row);
}

std::shared_ptr<ZFilterAction> ZFilterPanel::action() const
{
    const int index = _actionPopUp->currentIndex();
    // With nothing selected the index is -1 and the type 0, the same as leaving the message on the
    // server. Index 3 gives Download and Delete together.
    const qint64 type = index >= 0 && index < int(std::size(filterItemTypes)) ? filterItemTypes[index] : 0;
    return ZFilterAction::actionWithType(type);
}

std::shared_ptr<ZFilter> ZFilterPanel::filter() const
{
    ZMutableFilter filter;
    filter.setActive(isActive());
    filter.setName(description());
    filter.setCriteria(searchTerm());
    filter.setAction(action());
    return filter.copy();
}

int ZFilterPanel::setupActionsForRule(const std::shared_ptr<ZAbstractRule> &rule)
{
    const auto filter = std::dynamic_pointer_cast<ZFilter>(rule);
    const auto action = filter ? filter->action() : nullptr;
    int index = 0;
    // Both flags are tested first, since the download test below would also match such an action
    // and drop its delete part. A missing action, or a rule that is not a ZFilter, selects
    // download.
    if (action && action->isTypeDownload() && action->isTypeDelete())
        index = 3; // kept: a filter stored so still downloads and deletes
    else if (!action || action->isTypeDownload())
        index = 0;
    else if (action->isTypeDelete())
        index = 2;
    else
        index = 1;
    _actionPopUp->setCurrentIndex(index);
    return 0;
}

void ZFilterPanel::rebuildKeyViewChains()
{
    ZAbstractRulePanel::rebuildKeyViewChains();
    // The pop-up is null until buildActionsArea has run.
    if (!_actionPopUp)
        return;
    // Runs from the last criteria field through the pop-up to Cancel and OK. A null entry drops
    // only the links that touch it.
    const QList<QWidget *> chain{lastCriteriaKeyView(), _actionPopUp, cancelButton(), OKButton()};
    for (qsizetype i = 1; i < chain.size(); ++i)
        if (chain[i - 1] && chain[i])
            QWidget::setTabOrder(chain[i - 1], chain[i]);
}
