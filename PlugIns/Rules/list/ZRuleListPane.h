#pragma once
// ZRuleListPane: the Rules pane and the Filters pane of the preferences
// window (one class, two bundles): the list of the shared rule manager's
// rules or download filters with their active boxes, New, Edit (also a
// double click) and Delete (after a question), reordering by dragging a
// row. Rules are edited in the shared rule sheet (ZRulePanel), filters in
// the filter sheet (ZFilterPanel), both on the pane's window; every change
// goes through the manager and is written at once. A new rule or filter is
// put at the selected row (at the end without a selection) and selected.
//
// createNewRuleWithMessage / createNewFilterWithMessage, sent to the shown
// pane by the main window and viewer windows (QMetaObject::invokeMethod,
// see Ostrel/mainwindow/rules/ZRulePaneOpening.h), open the sheet for a new
// one made for the message.
//
// Main thread only. The preferences window owns the pane; the pane owns
// its main view.

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QWidget>
#include <memory>

#include "PlugIns/Rules/list/ZRuleListModel.h"
#include "ZAppKit/preferences/ZPreferencePane.h"

class QListView;
class QPushButton;
class ZMessage;

class ZRuleListPane : public QObject, public ZPreferencePane {
    Q_OBJECT
public:
    explicit ZRuleListPane(ZRuleListModel::Kind kind);
    ~ZRuleListPane() override;

    QWidget *mainView() const override { return m_mainView; }
    QWidget *loadMainView() override;
    QWidget *initialKeyView() const override;
    std::optional<bool> isResizable() const override { return true; }
    std::optional<QSize> minSize() const override { return QSize(420, 300); }
    // A sheet open on the pane keeps it shown.
    UnselectReply shouldUnselect() override;

    ZRuleListModel *model() const { return m_model; }

public Q_SLOTS:
    // The sheet for a new rule (filter) made for the message; nothing in a
    // pane of the other kind.
    void createNewRuleWithMessage(const std::shared_ptr<ZMessage> &message);
    void createNewFilterWithMessage(const std::shared_ptr<ZMessage> &message);
    void newButtonClicked();
    void editButtonClicked();
    void deleteButtonClicked();

private:
    int selectedRow() const;
    void selectRow(int row);
    void updateButtons();
    void beginSheet(const std::shared_ptr<ZAbstractRule> &rule, const std::shared_ptr<ZMessage> &message);
    void save();

    ZRuleListModel::Kind m_kind;
    QPointer<QWidget> m_mainView;
    ZRuleListModel *m_model = nullptr;
    QListView *_rulesTable = nullptr;
    QPushButton *_newButton = nullptr;
    QPushButton *_editButton = nullptr;
    QPushButton *_deleteButton = nullptr;
};
