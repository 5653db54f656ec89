/*
 * Builds the view for one list of rules or filters and takes New, Edit and Delete through the same
 * steps: change the manager's list, reset the model, select the affected row, write the file. New
 * and Edit meet in beginSheet, whose callback does this when the shared sheet closes with OK;
 * Delete does it in the alert's callback. A switched box or a dragged row has already been changed
 * by the model, which signals the pane to save. Selecting has to follow the reset, since a reset
 * drops the selection.
 */
#include "PlugIns/Rules/list/ZRuleListPane.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include "Ostrel/mainwindow/rules/ZFilterPanel.h"
#include "Ostrel/mainwindow/rules/ZRulePanel.h"
#include "Ostrel/rules/manager/ZRuleManager.h"
#include "Ostrel/rules/model/ZRule.h"
#include "Platform/bundle/ZBundle.h"
#include "Platform/core/ZFormat.h"
#include "PlugIns/PaneSupport/ZPaneAlerts.h"

namespace {

constexpr const char *paneTable = "RulesPane";

QString paneText(const char *text)
{
    return ZLocalizedString(paneTable, text);
}

} // namespace

ZRuleListPane::ZRuleListPane(ZRuleListModel::Kind kind)
    : m_kind(kind)
{
}

// The model, table and buttons are children of the view and go with it. If the view was destroyed
// elsewhere, the QPointer is null and the delete does nothing.
ZRuleListPane::~ZRuleListPane()
{
    delete m_mainView.data();
}

QWidget *ZRuleListPane::loadMainView()
{
    if (m_mainView)
        return m_mainView;
    const bool rules = m_kind == ZRuleListModel::Kind::Rules;
    auto *view = new QWidget;
    view->setObjectName(rules ? QStringLiteral("RulesPane") : QStringLiteral("FiltersPane"));
    auto *layout = new QVBoxLayout(view);
    auto *title = new QLabel(rules ? paneText("Rules, applied from the top:")
                                   : paneText("Download filters of POP3 accounts, asked from the top:"),
                             view);
    layout->addWidget(title);
    m_model = new ZRuleListModel(m_kind, view);
    _rulesTable = new QListView(view);
    _rulesTable->setObjectName(QStringLiteral("rulesTable"));
    _rulesTable->setAccessibleName(rules ? paneText("Rules") : paneText("Download filters"));
    _rulesTable->setModel(m_model);
    _rulesTable->setSelectionMode(QAbstractItemView::SingleSelection);
    _rulesTable->setDragDropMode(QAbstractItemView::InternalMove);
    _rulesTable->setDefaultDropAction(Qt::MoveAction);
    _rulesTable->setDragEnabled(true);
    // A double click opens the sheet, so no editor may start in the list. The check box still
    // works, as the delegate handles it apart from the edit triggers.
    _rulesTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    title->setBuddy(_rulesTable);
    layout->addWidget(_rulesTable, 1);
    auto *buttons = new QHBoxLayout;
    const auto button = [view](const char *name, const char *text) {
        auto *b = new QPushButton(paneText(text), view);
        b->setObjectName(QString::fromLatin1(name));
        // Inside a QDialog a push button is autoDefault and can take the Return key; this prevents
        // it.
        b->setAutoDefault(false);
        return b;
    };
    _newButton = button("newButton", "New\u2026");
    _editButton = button("editButton", "Edit\u2026");
    _deleteButton = button("deleteButton", "Delete");
    buttons->addWidget(_newButton);
    buttons->addWidget(_editButton);
    buttons->addWidget(_deleteButton);
    buttons->addStretch(1);
    layout->addLayout(buttons);
    QWidget::setTabOrder(_rulesTable, _newButton);
    QWidget::setTabOrder(_newButton, _editButton);
    QWidget::setTabOrder(_editButton, _deleteButton);

    connect(_newButton, &QPushButton::clicked, this, &ZRuleListPane::newButtonClicked);
    connect(_editButton, &QPushButton::clicked, this, &ZRuleListPane::editButtonClicked);
    connect(_deleteButton, &QPushButton::clicked, this, &ZRuleListPane::deleteButtonClicked);
    connect(_rulesTable, &QListView::doubleClicked, this, &ZRuleListPane::editButtonClicked);
    connect(_rulesTable, &QListView::activated, this, &ZRuleListPane::editButtonClicked);
    // setModel gives the view a new selection model, so this connection has to come after it.
    connect(_rulesTable->selectionModel(), &QItemSelectionModel::selectionChanged, this, &ZRuleListPane::updateButtons);
    // A model reset clears the selection without emitting selectionChanged, so the buttons need
    // this second trigger.
    connect(m_model, &QAbstractItemModel::modelReset, this, &ZRuleListPane::updateButtons);
    connect(m_model, &ZRuleListModel::activeChanged, this, &ZRuleListPane::save);
    // The model has reset itself before it signals a move, so the row can be selected at its final
    // index.
    connect(m_model, &ZRuleListModel::rowMoved, this, [this](int, int to) {
        save();
        selectRow(to);
    });
    m_mainView = view;
    updateButtons();
    return view;
}

QWidget *ZRuleListPane::initialKeyView() const
{
    return _rulesTable;
}

// Asks the shared sheet of this kind, not a state kept in the pane. The cast gives both branches
// of the choice one type.
ZPreferencePane::UnselectReply ZRuleListPane::shouldUnselect()
{
    ZAbstractRulePanel *sheet = m_kind == ZRuleListModel::Kind::Rules
                                    ? static_cast<ZAbstractRulePanel *>(ZRulePanel::sharedRulePanel())
                                    : ZFilterPanel::sharedFilterPanel();
    return sheet->isSheetOpen() ? UnselectCancel : UnselectNow;
}

int ZRuleListPane::selectedRow() const
{
    if (!_rulesTable)
        return -1;
    const QModelIndexList rows = _rulesTable->selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.first().row();
}

// A row outside the list clears the selection, so callers may pass -1 for an emptied list. The
// view has to be loaded.
void ZRuleListPane::selectRow(int row)
{
    if (row < 0 || row >= m_model->rowCount())
        _rulesTable->clearSelection();
    else
        _rulesTable->setCurrentIndex(m_model->index(row, 0));
    updateButtons();
}

void ZRuleListPane::updateButtons()
{
    if (!_editButton)
        return;
    const bool selected = selectedRow() >= 0;
    _editButton->setEnabled(selected);
    _deleteButton->setEnabled(selected);
}

void ZRuleListPane::save()
{
    const auto rules = m_model->manager();
    if (!rules)
        return;
    // Nothing is undone here when the write fails: the change stays in the manager's list and the
    // user is told.
    const bool saved = m_kind == ZRuleListModel::Kind::Rules ? rules->synchronizeRules() : rules->synchronizeFilters();
    if (!saved)
        zpane::beginAlertSheet(m_mainView, zpane::ZAlertStyle::Critical,
                               m_kind == ZRuleListModel::Kind::Rules ? paneText("Your rules could not be saved.")
                                                                     : paneText("Your filters could not be saved."),
                               paneText("The reason is in the program's log."), zpane::ZAlertButtons::OK);
}

// A null rule means a new one. The view is loaded first, because the sheet is attached to it and
// the selection is read from its table. The list is changed only in didEnd, after OK.
void ZRuleListPane::beginSheet(const std::shared_ptr<ZAbstractRule> &rule, const std::shared_ptr<ZMessage> &message)
{
    if (!loadMainView() || !m_model->manager())
        return;
    // The callback can outlive the pane, so it holds a QPointer. Its shared_ptr keeps the edited
    // rule alive for the lookup by identity.
    const QPointer<ZRuleListPane> self(this);
    const bool isNew = rule == nullptr;
    // The row given for a new one; the rule edited is found again by
    // identity, so a list changed meanwhile does not take the wrong row.
    const int selected = selectedRow();
    auto didEnd = [self, rule, isNew, selected](ZAbstractRulePanel *panel, int code, const QVariant &) {
        if (!self || code != ZAbstractRulePanel::OK)
            return;
        const auto rules = self->m_model->manager();
        int row = -1;
        if (self->m_kind == ZRuleListModel::Kind::Rules) {
            const auto made = static_cast<ZRulePanel *>(panel)->rule();
            // Negative for a new rule and for an edited one no longer in the list; both are then
            // inserted.
            const qint64 at = isNew ? -1 : rules->indexOfRule(std::static_pointer_cast<ZRule>(rule));
            if (at >= 0) {
                rules->replaceRuleAtIndex(at, made);
                row = int(at);
            } else {
                // The count is read again, as the list may have shrunk. With two rules and row 1
                // selected, the new one takes row 1 and the old row 1 moves to 2; without a
                // selection it goes to index 2, the end.
                row = selected >= 0 && selected <= rules->numberOfRules() ? selected : int(rules->numberOfRules());
                rules->insertRule(made, row);
            }
        } else {
            const auto made = static_cast<ZFilterPanel *>(panel)->filter();
            const qint64 at = isNew ? -1 : rules->indexOfFilter(std::static_pointer_cast<ZFilter>(rule));
            if (at >= 0) {
                rules->replaceFilterAtIndex(at, made);
                row = int(at);
            } else {
                row = selected >= 0 && selected <= rules->numberOfFilters() ? selected : int(rules->numberOfFilters());
                rules->insertFilter(made, row);
            }
        }
        self->m_model->reload();
        self->selectRow(row);
        self->save();
    };
    if (m_kind == ZRuleListModel::Kind::Rules)
        ZRulePanel::sharedRulePanel()->beginSheetForRule(std::static_pointer_cast<ZRule>(rule), message, m_mainView,
                                                         this, didEnd);
    else
        ZFilterPanel::sharedFilterPanel()->beginSheetForFilter(std::static_pointer_cast<ZFilter>(rule), message,
                                                               m_mainView, this, didEnd);
}

void ZRuleListPane::createNewRuleWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (m_kind == ZRuleListModel::Kind::Rules)
        beginSheet(nullptr, message);
}

void ZRuleListPane::createNewFilterWithMessage(const std::shared_ptr<ZMessage> &message)
{
    if (m_kind == ZRuleListModel::Kind::Filters)
        beginSheet(nullptr, message);
}

void ZRuleListPane::newButtonClicked()
{
    beginSheet(nullptr, nullptr);
}

// Reached from the button, a double click and activation. With nothing selected, ruleAtRow(-1) is
// null and no sheet opens.
void ZRuleListPane::editButtonClicked()
{
    if (const auto rule = m_model->ruleAtRow(selectedRow()))
        beginSheet(rule, nullptr);
}

void ZRuleListPane::deleteButtonClicked()
{
    const auto rule = m_model->ruleAtRow(selectedRow());
    if (!rule)
        return;
    const QPointer<ZRuleListPane> self(this);
    const bool rules = m_kind == ZRuleListModel::Kind::Rules;
    zpane::beginAlertSheet(
        m_mainView, zpane::ZAlertStyle::Warning,
        zFormat(rules ? paneText("Delete the rule \"%@\"?") : paneText("Delete the filter \"%@\"?"), rule->name()),
        paneText("This cannot be undone."), zpane::ZAlertButtons::OKCancel, [self, rule, rules](bool ok) {
            if (!ok || !self)
                return;
            const auto manager = self->m_model->manager();
            // Read before the reset, which clears the selection.
            const int row = self->selectedRow();
            // Removes the rule named in the question, whatever is selected by now.
            if (rules)
                manager->removeRule(std::static_pointer_cast<ZRule>(rule));
            else
                manager->removeFilter(std::static_pointer_cast<ZFilter>(rule));
            self->m_model->reload();
            // Selects the row that moved up, or the new last one: after deleting row 2 of three,
            // min(2, 1) gives 1. An emptied list gives -1, which clears the selection.
            self->selectRow(std::min(row, self->m_model->rowCount() - 1));
            self->save();
        });
}
